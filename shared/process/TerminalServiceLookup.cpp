// Where a tool's executable may be, and shell-like splitting of command texts.

#include "shared/process/TerminalService.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/config/LaunchEnvironment.h"

#include <QDir>
#include <QTextBoundaryFinder>

#include <mutex>

#include <unistd.h>

namespace quorvel {

namespace {

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString environmentValue(const QString &name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

void appendIfPresent(QStringList &list, const std::optional<QString> &entry)
{
    if (entry)
        list.append(*entry);
}

bool wantsDevelopmentPaths(const QStringList &launchArguments)
{
    return launchArguments.contains(QStringLiteral("--development"))
        && !launchArguments.contains(QStringLiteral("--production"));
}

} // namespace

bool TerminalService::isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QStringList TerminalService::ExecutableResolution::candidatePaths() const
{
    return candidatePaths(LaunchEnvironment::arguments());
}

QStringList TerminalService::ExecutableResolution::candidatePaths(const QStringList &launchArguments) const
{
    QStringList paths;
    appendIfPresent(paths, customPath);
    appendIfPresent(paths, environmentPath);
    appendIfPresent(paths, appResourcesPath);
    appendIfPresent(paths, bundlePath);
    paths += managedCandidatePaths;
    if (!developmentCandidatePaths.isEmpty() && wantsDevelopmentPaths(launchArguments))
        paths += developmentCandidatePaths;
    return paths;
}

QStringList TerminalService::ExecutableResolution::applicationCandidatePaths() const
{
    QStringList paths;
    appendIfPresent(paths, appResourcesPath);
    appendIfPresent(paths, bundlePath);
    paths += managedCandidatePaths;
    return paths;
}

namespace {
std::mutex g_systemToolDirectoryMutex;
std::optional<QString> g_systemToolDirectoryOverride;
} // namespace

QString TerminalService::systemToolDirectory()
{
    std::lock_guard lock(g_systemToolDirectoryMutex);
    return g_systemToolDirectoryOverride.value_or(QStringLiteral("/usr/bin"));
}

void TerminalService::setSystemToolDirectoryForTesting(const std::optional<QString> &directory)
{
    std::lock_guard lock(g_systemToolDirectoryMutex);
    g_systemToolDirectoryOverride = directory;
}

TerminalService::ExecutableResolution TerminalService::resolveExecutable(const ExecutableDescriptor &descriptor,
                                                                         const std::optional<QString> &customPath)
{
    ExecutableResolution resolution;
    if (customPath)
        resolution.customPath = nonEmpty(*customPath);
    if (!descriptor.environmentVariable.isEmpty())
        resolution.environmentPath = nonEmpty(environmentValue(descriptor.environmentVariable));
    if (const QString resources = PlatformPaths::appResourcesDirectoryOverride(); !resources.isEmpty()) {
        resolution.appResourcesPath =
            resources + QLatin1Char('/') + descriptor.bundleSubdirectory + QLatin1Char('/') + descriptor.executableName;
    }
    resolution.bundlePath = bundleExecutablePath(descriptor);
    resolution.managedCandidatePaths = descriptor.managedCandidatePaths;
    resolution.developmentCandidatePaths = descriptor.developmentCandidatePaths;
    return resolution;
}

std::optional<QString> TerminalService::bundleExecutablePath(const ExecutableDescriptor &descriptor)
{
    // The bundle's own resources, not the QUORVEL_APP_RESOURCES_DIR override (that one has its
    // own place in the candidate list).
    if (auto inBundle = bundleExecutablePath(descriptor, PlatformPaths::bundleContentsDirectory()))
        return inBundle;
    if (descriptor.systemExecutableName.isEmpty())
        return std::nullopt;
    const QString packaged = systemToolDirectory() + QLatin1Char('/') + descriptor.systemExecutableName;
    return isExecutableFile(packaged) ? std::optional<QString>(packaged) : std::nullopt;
}

std::optional<QString> TerminalService::bundleExecutablePath(const ExecutableDescriptor &descriptor,
                                                             const QString &contents)
{
    if (contents.isEmpty() || descriptor.executableName.isEmpty())
        return std::nullopt;
    const QDir resources(contents + QStringLiteral("/Resources"));
    const QString inSubfolder =
        resources.filePath(descriptor.bundleSubdirectory + QLatin1Char('/') + descriptor.executableName);
    if (!descriptor.bundleSubdirectory.isEmpty() && isExecutableFile(inSubfolder))
        return QDir::cleanPath(inSubfolder);
    const QString atTop = resources.filePath(descriptor.executableName);
    if (isExecutableFile(atTop))
        return QDir::cleanPath(atTop);
    return std::nullopt;
}

QStringList TerminalService::managedRuntimeCandidatePaths(const QString &tool, const QString &executable)
{
    // "~/Library/Application Support/Quorvel" is the application's support folder here.
    const QString support = PlatformPaths::quorvelSupportDirectory();
    return {
        support + QStringLiteral("/runtimes/") + tool.toLower() + QLatin1Char('/') + executable,
        support + QLatin1Char('/') + tool + QLatin1Char('/') + executable,
    };
}

QStringList TerminalService::splitArguments(const QString &text)
{
    enum class Quote { none, single, doubled };
    QStringList result;
    QString token;
    Quote open = Quote::none;
    bool escaping = false;

    // Characters are whole graphemes: a quote or backslash with a combining mark is neither.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;

        if (escaping) {
            token += character;
            escaping = false;
        } else if (character == u"\\" && open != Quote::single) {
            escaping = true;
        } else if (character == u"\"" || character == u"'") {
            const Quote kind = character == u"'" ? Quote::single : Quote::doubled;
            if (open == Quote::none)
                open = kind;
            else if (open == kind)
                open = Quote::none;
            else
                token += character;
        } else if (open == Quote::none && character.front().isSpace()) {
            if (!token.isEmpty()) {
                result.append(token);
                token.clear();
            }
        } else {
            token += character;
        }
    }
    if (!token.isEmpty())
        result.append(token);
    return result;
}

} // namespace quorvel
