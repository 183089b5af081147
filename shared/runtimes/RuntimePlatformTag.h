#pragma once

#include <QString>

// The one place that names this machine for runtime archives and npm packages. The archives
// were laid out per "<os>-<arch>" folder on the system this design came from (macOS names);
// here the operating system is Linux and the architecture is the running machine's.
namespace quorvel::RuntimePlatformTag {

// "linux" (npm's process.platform) and "x64" or "arm64" (npm's process.arch).
QString npmPlatform();
QString npmArchitecture();
// "linux-x64" or "linux-arm64": the folder of the Python and Node.js archives.
QString archiveFolder();

} // namespace quorvel::RuntimePlatformTag
