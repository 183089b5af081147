#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

const QString QuorvelCommandPostRuntimeCoordinator::runtimeFolderName = QStringLiteral("CommandPostRuntime");
const QString QuorvelCommandPostRuntimeCoordinator::accessibilityModule = QStringLiteral("hs/libaxuielement.dylib");

namespace {

QString trimmedEnvironment(const char *name)
{
    return Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable(name));
}

QString inFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// Keeps the first of candidates whose standardized paths are equal, as it was given.
QStringList withoutDuplicates(const QStringList &candidates)
{
    QStringList kept;
    QStringList seen;
    for (const QString &candidate : candidates) {
        const QString standardized = QDir::cleanPath(candidate);
        if (seen.contains(standardized))
            continue;
        seen << standardized;
        kept << candidate;
    }
    return kept;
}

} // namespace

QuorvelCommandPostRuntimeCoordinator::RuntimeError::RuntimeError(QStringList searchedPaths)
    : m_searched(std::move(searchedPaths)), m_what(description().toStdString())
{
}

QString QuorvelCommandPostRuntimeCoordinator::RuntimeError::description() const
{
    return QStringLiteral("Embedded CommandPost runtime was not found. Searched: ") + m_searched.join(QStringLiteral(", "));
}

QuorvelCommandPostRuntimeCoordinator::Location QuorvelCommandPostRuntimeCoordinator::Location::ofThisProcess()
{
    const QString executable = PlatformPaths::executablePath();
    return {QDir::cleanPath(executable), PlatformPaths::bundleContentsDirectory(executable)};
}

QuorvelCommandPostRuntimeCoordinator &QuorvelCommandPostRuntimeCoordinator::shared()
{
    // Lives for the life of the process: one Lua state per process.
    static auto *coordinator = new QuorvelCommandPostRuntimeCoordinator();
    return *coordinator;
}

QuorvelCommandPostRuntimeCoordinator::QuorvelCommandPostRuntimeCoordinator(Location location, LuaLimits limits)
    : m_location(std::move(location)), m_host(limits)
{
}

QVariantMap QuorvelCommandPostRuntimeCoordinator::startIfNeeded()
{
    if (m_host.isStarted())
        return m_host.startupReport();
    const std::lock_guard lock(m_startLock);
    if (m_host.isStarted())
        return m_host.startupReport();
    try {
        const RuntimePaths paths = resolveRuntimePaths();
        m_host.start(paths.bootstrapPath, paths.extensionsPath, paths.nativeModulesPath);
    } catch (const std::exception &error) {
        if (m_startObserver) {
            const QString failure = QString::fromUtf8(error.what());
            m_startObserver(nullptr, &failure);
        }
        throw;
    }
    const QVariantMap report = m_host.startupReport();
    if (m_startObserver)
        m_startObserver(&report, nullptr);
    return report;
}

void QuorvelCommandPostRuntimeCoordinator::setStartObserver(StartObserver observer)
{
    const std::lock_guard lock(m_startLock);
    m_startObserver = std::move(observer);
}

QVariant QuorvelCommandPostRuntimeCoordinator::evaluateLua(const QString &source)
{
    if (!m_host.isStarted())
        startIfNeeded();
    QVariant result = m_host.evaluateLua(source);
    if (!result.isValid())
        throw QuorvelCommandPostRuntimeError(4, QStringLiteral("Embedded CommandPost Lua returned no value."));
    return result;
}

QuorvelCommandPostRuntimeCoordinator::RuntimePaths QuorvelCommandPostRuntimeCoordinator::resolveRuntimePaths() const
{
    const QString runtimeOverride = trimmedEnvironment("QUORVEL_COMMANDPOST_RUNTIME_DIR");
    const QString nativeOverride = trimmedEnvironment("QUORVEL_COMMANDPOST_NATIVE_DIR");
    const QString executableFolder = m_location.executablePath.isEmpty() ? QString()
                                                                         : QFileInfo(m_location.executablePath).path();
    const QString twoUp = executableFolder.isEmpty() ? QString() : QDir::cleanPath(executableFolder + QStringLiteral("/../.."));

    QStringList runtimeCandidates;
    QStringList nativeCandidates;
    if (!runtimeOverride.isEmpty())
        runtimeCandidates << runtimeOverride;
    if (!nativeOverride.isEmpty())
        nativeCandidates << nativeOverride;
    if (!m_location.bundleContentsPath.isEmpty()) {
        runtimeCandidates << inFolder(m_location.bundleContentsPath + QStringLiteral("/Resources"), runtimeFolderName);
        nativeCandidates << inFolder(m_location.bundleContentsPath + QStringLiteral("/Frameworks"), runtimeFolderName);
    }
    if (!executableFolder.isEmpty()) {
        runtimeCandidates << inFolder(executableFolder, runtimeFolderName)
                          << inFolder(twoUp + QStringLiteral("/Resources"), runtimeFolderName);
        nativeCandidates << inFolder(executableFolder, runtimeFolderName)
                         << inFolder(twoUp + QStringLiteral("/Frameworks"), runtimeFolderName);
    }
    runtimeCandidates = withoutDuplicates(runtimeCandidates);
    nativeCandidates = withoutDuplicates(nativeCandidates);

    for (const QString &runtime : runtimeCandidates) {
        const QString bootstrap = inFolder(runtime, QStringLiteral("bootstrap.lua"));
        const QString extensions = inFolder(runtime, QStringLiteral("extensions"));
        if (!QFileInfo(bootstrap).isFile() || !QFileInfo(extensions).isDir())
            continue;
        for (const QString &native : nativeCandidates)
            if (QFileInfo::exists(inFolder(native, accessibilityModule)))
                return {bootstrap, extensions, native};
    }
    throw RuntimeError(withoutDuplicates(runtimeCandidates + nativeCandidates));
}

} // namespace quorvel
