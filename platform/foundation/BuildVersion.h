#pragma once

#include <QString>

// The project's one version number, as the build was configured with it: every application's
// information list, its QCoreApplication::applicationVersion() and the updater's comparison
// read it from here.
namespace quorvel::BuildVersion {

// "0.1.0": the marketing version (CFBundleShortVersionString).
QString shortVersion();
// The build number (CFBundleVersion).
QString bundleVersion();
// Names this process's version for Qt; each executable's main() calls it first.
void applyToApplication();

} // namespace quorvel::BuildVersion
