#include "shared/opencode/OpenCodeRemotionHydration.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/process/TerminalServiceError.h"
#include "shared/runtimes/RuntimePlatformTag.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace quorvel::OpenCodeRemotionHydration {

namespace {

constexpr qint64 manifestLimit = 4 * 1024 * 1024;

QString path(const QString &folder, const QString &relative)
{
    return QDir(folder).filePath(relative);
}

// The reader's warnings; the background agent writes none of the hydration's lines.
void manifestWarning(const QString &message)
{
    if (!OpenCodeAuthService::isBackgroundAgentProcess())
        LoggingService::warn(QStringLiteral("OpenCode"), message);
}

// A JSON object read through the bounded reader; none (with a warn line) when unreadable.
std::optional<nlohmann::json> readObject(const QString &file)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(file, manifestLimit);
    } catch (const std::exception &error) {
        manifestWarning(QStringLiteral("Failed to read/parse package.json at %1: ").arg(file) + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    nlohmann::json parsed = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        manifestWarning(QStringLiteral("Failed to read/parse package.json at %1: invalid JSON").arg(file));
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        manifestWarning(QStringLiteral("package.json is not a JSON object at ") + file);
        return std::nullopt;
    }
    return parsed;
}

struct ArchitecturePackages {
    QString esbuild;
    QString compositor;
};

ArchitecturePackages packagesFor(const QString &platform, const QString &architecture)
{
    // Linux compositors are published per C library; the application runs on glibc.
    const QString suffix = platform == QLatin1String("linux") ? QStringLiteral("-gnu") : QString();
    return {platform + u'-' + architecture, QStringLiteral("compositor-") + platform + u'-' + architecture + suffix};
}

struct Hydration {
    const HydrationSettings &settings;
    QString remotion;
    QString npm;
    QMap<QString, QString> environment;

    void info(const QString &message) const
    {
        if (settings.writesLog)
            OpenCodeLogLine::info(message);
    }
    void warn(const QString &message) const
    {
        if (settings.writesLog)
            LoggingService::warn(QStringLiteral("RemotionHydration"), message);
    }
    void error(const QString &message) const
    {
        if (settings.writesLog)
            LoggingService::error(QStringLiteral("RemotionHydration"), message);
    }

    // One npm run; a failure is logged with "; starting OpenCode anyway" and the hydration goes on.
    void runNpm(const QStringList &arguments, const QString &label) const
    {
        TerminalRunOptions options;
        options.arguments = arguments;
        options.environment = environment;
        options.workingDirectory = remotion;
        options.timeout = std::chrono::duration<double>(settings.npmTimeout).count();
        try {
            TerminalService::runExecutablePath(npm, options);
        } catch (const TerminalServiceError &failure) {
            error(OpenCodeError::configurationError(QStringLiteral("Failed to %1 in %2: ").arg(label, remotion) + failure.description())
                      .description()
                  + QStringLiteral("; starting OpenCode anyway"));
        } catch (const std::exception &failure) {
            error(OpenCodeError::configurationError(QStringLiteral("Failed to %1 in %2: ").arg(label, remotion)
                                                    + QString::fromUtf8(failure.what()))
                      .description()
                  + QStringLiteral("; starting OpenCode anyway"));
        }
    }
};

QString joined(const QStringList &items)
{
    return items.join(QStringLiteral(", "));
}

QStringList descriptions(const QList<RemotionVersionMismatch> &mismatches)
{
    QStringList texts;
    for (const auto &mismatch : mismatches)
        texts += mismatch.description();
    return texts;
}

} // namespace

QString RemotionVersionMismatch::description() const
{
    return packageName + u'=' + installedVersion + QStringLiteral(" (expected ") + expectedVersion + u')';
}

QString projectDirectory(const QString &workspace)
{
    return path(workspace, QStringLiteral(".quorvel/remotion"));
}

void copyBundledRemotionTemplate(const QString &workspace, const OpenCodeLog &log)
{
    log(QStringLiteral("[OpenCodeManager] 🎬 copyBundledRemotionTemplate called for: ") + workspace);
    OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".quorvel"), QStringLiteral("Quorvel workspace directory"));
    const QString destination = projectDirectory(workspace);
    // Old files are removed and npm runs in the project: a link planted in its place goes (the
    // link only), and a fresh copy is made.
    if (FileOps::isSymbolicLink(destination)) {
        try {
            FileOps::removeItem(destination);
        } catch (const FileSystemError &error) {
            throw OpenCodeError::configurationError(QStringLiteral("Failed to remove the link in place of the Remotion template: ")
                                                    + error.description());
        }
    }
    if (FileOps::itemExists(destination)) {
        if (!QFileInfo(path(destination, QStringLiteral("package.json"))).isFile())
            throw OpenCodeError::configurationError(QStringLiteral("Existing Remotion template directory is invalid: ") + destination);
        removeLegacyRemotionFiles(destination, log);
        log(QStringLiteral("[OpenCodeManager] ✅ Remotion template already exists, skipping full copy"));
        return;
    }
    // The background agent takes the template as its resources hold it; a template without a
    // manifest is then reported by the hydration.
    const bool broker = OpenCodeAuthService::isFinalCutAgentBroker();
    const auto resources = OpenCodeAuthService::appResourcesDirectory();
    if (!resources)
        throw OpenCodeError::configurationError(broker ? QStringLiteral("Extension resources are unavailable.")
                                                       : QStringLiteral("BundledRuntimePaths: Could not locate app bundle Resources directory"));
    const QString source = path(*resources, QStringLiteral("RemotionTemplate"));
    if (!broker && !QFileInfo(path(source, QStringLiteral("package.json"))).isFile())
        throw OpenCodeError::configurationError(QStringLiteral("BundledRuntimePaths: Bundled Remotion template missing package.json at ")
                                                + path(source, QStringLiteral("package.json")));
    try {
        FileOps::copyItem(source, destination);
    } catch (const std::exception &error) {
        throw OpenCodeError::configurationError(QStringLiteral("Failed to copy Remotion template: ") + QString::fromUtf8(error.what()));
    }
    removeLegacyRemotionFiles(destination, log);
    log(QStringLiteral("[OpenCodeManager] ✅ Copied Remotion template to ") + destination);
}

void removeLegacyRemotionFiles(const QString &remotionDirectory, const OpenCodeLog &log)
{
    for (const char *file : {"src/transition-index.ts", "src/TransitionRoot.tsx", "src/compositions/TransitionComposition.tsx",
                             "src/transitions/registry.ts", "src/transitions/pull-in.tsx", "src/transitions/pull-out.tsx"})
        FileOps::removeItem(path(remotionDirectory, QLatin1String(file)), true);
    for (const char *folder : {"src/transitions", "src/compositions"}) {
        const QString full = path(remotionDirectory, QLatin1String(folder));
        if (QFileInfo(full).isDir() && QDir(full).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            FileOps::removeItem(full);
    }
    log(QStringLiteral("[OpenCodeManager] ✅ Removed legacy Remotion transition support files"));
}

std::optional<QString> installedPackageVersion(const QString &remotionDirectory, const QStringList &pathParts)
{
    // A manifest that is missing cannot be read either: the warning names it like any other.
    const QString manifest = path(remotionDirectory, QStringLiteral("node_modules/") + pathParts.join(u'/') + QStringLiteral("/package.json"));
    const auto object = readObject(manifest);
    if (!object || !object->contains("version") || !(*object)["version"].is_string())
        return std::nullopt;
    const QString version = QString::fromStdString((*object)["version"].get<std::string>()).trimmed();
    return version.isEmpty() ? std::nullopt : std::optional(version);
}

QList<RemotionVersionMismatch> versionMismatches(const QString &remotionDirectory)
{
    const auto expected = installedPackageVersion(remotionDirectory, {QStringLiteral("remotion")});
    if (!expected)
        return {{QStringLiteral("remotion"), QStringLiteral("missing"), QStringLiteral("unknown")}};
    const QString scope = path(remotionDirectory, QStringLiteral("node_modules/@remotion"));
    if (!FileOps::itemExists(scope))
        return {};
    QDir folder(scope);
    if (!folder.isReadable())
        return {{QStringLiteral("@remotion/*"), QStringLiteral("unreadable"), *expected}};
    QList<RemotionVersionMismatch> mismatches;
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        const auto version = installedPackageVersion(remotionDirectory, {QStringLiteral("@remotion"), name});
        if (version && *version != *expected)
            mismatches.append({QStringLiteral("@remotion/") + name, *version, *expected});
    }
    std::sort(mismatches.begin(), mismatches.end(), [](const auto &a, const auto &b) { return a.description() < b.description(); });
    return mismatches;
}

QStringList architectureProblems(const QString &remotionDirectory, const QString &platform, const QString &architecture)
{
    const QString other = architecture == QLatin1String("arm64") ? QStringLiteral("x64") : QStringLiteral("arm64");
    const ArchitecturePackages required = packagesFor(platform, architecture);
    const ArchitecturePackages wrong = packagesFor(platform, other);
    QStringList problems;
    const auto check = [&](const QString &scope, const QString &requiredName, const QString &wrongName) {
        if (installedPackageVersion(remotionDirectory, {scope, requiredName}))
            return;
        if (const auto version = installedPackageVersion(remotionDirectory, {scope, wrongName}))
            problems += QStringLiteral("%1/%2=%3 installed but %1/%4 is required on %5").arg(scope, wrongName, *version, requiredName, architecture);
        else
            problems += QStringLiteral("%1/%2 missing for %3").arg(scope, requiredName, architecture);
    };
    check(QStringLiteral("@esbuild"), required.esbuild, wrong.esbuild);
    check(QStringLiteral("@remotion"), required.compositor, wrong.compositor);
    problems.sort();
    return problems;
}

QSet<QString> declaredPackages(const QString &manifestPath)
{
    QSet<QString> declared;
    const auto object = readObject(manifestPath);
    if (!object)
        return declared;
    for (const char *section : {"dependencies", "devDependencies", "optionalDependencies", "peerDependencies"}) {
        if (!object->contains(section) || !(*object)[section].is_object())
            continue;
        for (const auto &[name, value] : (*object)[section].items())
            if (QString::fromStdString(name).startsWith(QLatin1String("@remotion/")))
                declared.insert(QString::fromStdString(name));
    }
    return declared;
}

bool isPlainVersion(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9][0-9A-Za-z.+-]{0,63}$"));
    return plain.match(text).hasMatch();
}

QStringList repairSpecs(const QList<RemotionVersionMismatch> &mismatches, const QSet<QString> &declared)
{
    QStringList specs;
    for (const RemotionVersionMismatch &mismatch : mismatches)
        if (declared.contains(mismatch.packageName) && isPlainVersion(mismatch.expectedVersion))
            specs += mismatch.packageName + u'@' + mismatch.expectedVersion;
    specs.removeDuplicates();
    specs.sort();
    return specs;
}

void hydrate(const HydrationSettings &settings)
{
    Hydration run{settings, projectDirectory(settings.workspace), path(settings.nodeBinDirectory, QStringLiteral("npm")), {}};
    const QString manifest = path(run.remotion, QStringLiteral("package.json"));
    if (!QFileInfo(manifest).isFile()) {
        run.error(QStringLiteral("Remotion template package.json missing at %1; starting OpenCode anyway").arg(manifest));
        return;
    }
    // A lock file that cannot be made (a read-only project) leaves the hydration to run alone.
    std::optional<FileLock> lock;
    try {
        lock.emplace(manifest, FileLock::untilReleased);
    } catch (const std::exception &) {
    }
    const QString platform = RuntimePlatformTag::npmPlatform();
    const QString architecture = RuntimePlatformTag::npmArchitecture();
    const QString nodeModules = path(run.remotion, QStringLiteral("node_modules"));
    const QString cliEntry = path(nodeModules, QStringLiteral(".bin/remotion"));
    const QString mediaPackage = path(nodeModules, QStringLiteral("@remotion/media"));
    QList<RemotionVersionMismatch> mismatches;
    QStringList problems;
    if (FileOps::itemExists(nodeModules)) {
        mismatches = versionMismatches(run.remotion);
        problems = architectureProblems(run.remotion, platform, architecture);
        if (FileOps::itemExists(cliEntry) && FileOps::itemExists(mediaPackage) && mismatches.isEmpty() && problems.isEmpty()) {
            run.info(QStringLiteral("[OpenCodeManager] ✅ Remotion dependencies already hydrated"));
            return;
        }
    }
    const QFileInfo npmInfo(run.npm);
    if (!npmInfo.isFile() || !npmInfo.isExecutable()) {
        run.error(QStringLiteral("Bundled npm executable not found at %1; skipping Remotion repair and starting OpenCode anyway").arg(run.npm));
        return;
    }
    const QString inheritedPath = qEnvironmentVariable("PATH");
    run.environment = {{QStringLiteral("PATH"), inheritedPath.isEmpty() ? settings.nodeBinDirectory
                                                                        : settings.nodeBinDirectory + u':' + inheritedPath},
                       {QStringLiteral("HOME"), settings.homeDirectory},
                       {QStringLiteral("npm_config_cache"), settings.npmCacheDirectory},
                       {QStringLiteral("npm_config_audit"), QStringLiteral("false")},
                       {QStringLiteral("npm_config_fund"), QStringLiteral("false")},
                       {QStringLiteral("npm_config_update_notifier"), QStringLiteral("false")},
                       {QStringLiteral("npm_config_platform"), platform},
                       {QStringLiteral("npm_config_arch"), architecture}};
    if (!mismatches.isEmpty())
        run.warn(QStringLiteral("Remotion dependency version mismatch detected: ") + joined(descriptions(mismatches)));
    if (!problems.isEmpty())
        run.warn(QStringLiteral("Remotion dependency architecture mismatch detected: ") + joined(problems));
    const bool foundProblems = !mismatches.isEmpty() || !problems.isEmpty();

    const bool repairInPlace = FileOps::itemExists(nodeModules) && FileOps::itemExists(cliEntry) && problems.isEmpty();
    if (!repairInPlace) {
        if (FileOps::itemExists(nodeModules) && !problems.isEmpty()) {
            run.info(QStringLiteral("[OpenCodeManager] Removing wrong-architecture Remotion node_modules before reinstall..."));
            try {
                FileOps::removeItem(nodeModules);
            } catch (const std::exception &error) {
                run.error(QStringLiteral("Failed to remove wrong-architecture Remotion node_modules at %1: %2; attempting npm install anyway")
                              .arg(nodeModules, QString::fromUtf8(error.what())));
            }
        }
        run.info(QStringLiteral("[OpenCodeManager] 📦 Installing Remotion template dependencies..."));
        run.runNpm({QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")},
                   QStringLiteral("install Remotion template dependencies"));
    }

    const auto expected = installedPackageVersion(run.remotion, {QStringLiteral("remotion")});
    if (!expected) {
        run.error(QStringLiteral("remotion package missing after dependency hydration in %1; starting OpenCode anyway").arg(run.remotion));
        return;
    }
    const QStringList specs = repairSpecs(versionMismatches(run.remotion), declaredPackages(manifest));
    const bool mediaMatches = installedPackageVersion(run.remotion, {QStringLiteral("@remotion"), QStringLiteral("media")}) == expected;
    if (!specs.isEmpty()) {
        run.warn(QStringLiteral("Attempting Remotion dependency repair with ") + joined(specs));
        run.runNpm(QStringList{QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                               QStringLiteral("--save-exact")}
                       + specs,
                   QStringLiteral("repair Remotion dependency versions"));
    }
    if (!mediaMatches) {
        if (isPlainVersion(*expected)) {
            run.warn(QStringLiteral("Attempting supplemental @remotion/media repair with @remotion/media@") + *expected);
            run.runNpm({QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"), QStringLiteral("--no-save"),
                        QStringLiteral("@remotion/media@") + *expected},
                       QStringLiteral("install supplemental @remotion/media"));
        } else {
            run.error(QStringLiteral("Installed remotion version is not a plain version: %1; skipping @remotion/media repair").arg(*expected));
        }
    }

    bool clear = true;
    if (!FileOps::itemExists(cliEntry)) {
        run.error(QStringLiteral("Remotion CLI missing after hydration at %1; starting OpenCode anyway").arg(cliEntry));
        clear = false;
    }
    if (!FileOps::itemExists(mediaPackage)) {
        run.error(QStringLiteral("@remotion/media missing after hydration at %1; starting OpenCode anyway").arg(mediaPackage));
        clear = false;
    }
    if (const auto remaining = versionMismatches(run.remotion); !remaining.isEmpty()) {
        run.error(QStringLiteral("Remotion dependency version mismatch after hydration: %1; starting OpenCode anyway").arg(joined(descriptions(remaining))));
        clear = false;
    }
    if (const QStringList remaining = architectureProblems(run.remotion, platform, architecture); !remaining.isEmpty()) {
        run.error(QStringLiteral("Remotion dependency architecture mismatch after hydration: %1; starting OpenCode anyway").arg(joined(remaining)));
        clear = false;
    }
    if (!clear)
        return;
    if (foundProblems || !specs.isEmpty() || !mediaMatches)
        run.warn(QStringLiteral("Remotion dependency repair succeeded; starting OpenCode"));
    run.info(QStringLiteral("[OpenCodeManager] ✅ Remotion dependency hydration complete"));
}

QCoro::Task<> hydrateInBackground(HydrationSettings settings)
{
    // A thread of its own per hydration: an install of one workspace never waits for another's.
    std::function<TerminalProcessResult()> operation = [settings] {
        hydrate(settings);
        return TerminalProcessResult{};
    };
    const qint64 requestedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch()).count();
    QCoro::Task<TerminalProcessResult> running = TerminalService::runBlockingOperationOnDedicatedThread(
        QStringLiteral("remotion-hydration"), requestedAt, std::move(operation));
    co_await std::move(running);
}

} // namespace quorvel::OpenCodeRemotionHydration
