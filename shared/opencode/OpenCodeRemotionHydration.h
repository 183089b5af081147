#pragma once

#include "shared/opencode/OpenCodeLaunchSupport.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace quorvel {

// The Remotion project of an OpenCode workspace (.quorvel/remotion): the template copied from the
// resources once, files of older templates removed, and its npm dependencies installed and
// repaired with the npm of the managed Node.js runtime. Copying can fail a launch; installing
// never does (every problem is one log line and the server starts anyway). Two hydrations of one
// project never overlap: each holds a lock on the project's manifest.
namespace OpenCodeRemotionHydration {

struct RemotionVersionMismatch {
    QString packageName;
    QString installedVersion;
    QString expectedVersion;

    // "<package>=<installed> (expected <expected>)"
    QString description() const;
};

// <workspace>/.quorvel/remotion
QString projectDirectory(const QString &workspace);

// Copies Resources/RemotionTemplate unless the project has its package.json; a project folder
// without one fails (OpenCodeError::configurationError), as does a template without one.
void copyBundledRemotionTemplate(const QString &workspace, const OpenCodeLog &log);
void removeLegacyRemotionFiles(const QString &remotionDirectory, const OpenCodeLog &log);

// The trimmed "version" of node_modules/<path parts>/package.json; none when missing or blank.
std::optional<QString> installedPackageVersion(const QString &remotionDirectory, const QStringList &pathParts);
// Every @remotion package whose version differs from the installed "remotion", sorted.
QList<RemotionVersionMismatch> versionMismatches(const QString &remotionDirectory);
// The esbuild and compositor packages of the other processor, or missing, sorted.
QStringList architectureProblems(const QString &remotionDirectory, const QString &platform, const QString &architecture);
// The "@remotion/" names the manifest's dependency sections declare.
QSet<QString> declaredPackages(const QString &manifestPath);
// "<package>@<expected>" for every declared mismatch, once each, sorted. A version text that is
// not a plain version (digits, letters, ".", "-", "+") is left out: it came from a workspace file
// and must never become an npm argument of another meaning.
QStringList repairSpecs(const QList<RemotionVersionMismatch> &mismatches, const QSet<QString> &declared);
bool isPlainVersion(const QString &text);

struct HydrationSettings {
    QString workspace;
    QString nodeBinDirectory;
    QString npmCacheDirectory;
    QString homeDirectory;
    std::chrono::milliseconds npmTimeout{std::chrono::minutes(10)};
    bool writesLog = true;
};
// The whole hydration, blocking, under the project's lock: two npm runs in one folder at once
// tear node_modules and the manifest apart, so a second hydration waits for as long as the
// first holds the project. Never throws.
void hydrate(const HydrationSettings &settings);
// The same on a background thread; completes when it has finished.
QCoro::Task<> hydrateInBackground(HydrationSettings settings);

} // namespace OpenCodeRemotionHydration

} // namespace quorvel
