#include "platform/desktop/DesktopWorkspace.h"

#include "platform/desktop/DesktopSession.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/LogSink.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"
#include "platform/process/ProcessError.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace quorvel::DesktopWorkspace {

namespace {

constexpr auto kOpenerWait = std::chrono::seconds(5);
constexpr auto kQueryWait = std::chrono::seconds(2);
constexpr int kRevealWaitMilliseconds = 5000;

std::unique_ptr<ChildProcess> spawnQuietly(const QString &program, const QStringList &arguments, StdioMode output)
{
    SpawnOptions options;
    options.program = program;
    options.arguments = arguments;
    options.standardOutput = output;
    options.standardError = StdioMode::null;
    // An opener may become the browser or the file manager it opens (or start it in its group).
    options.outlivesThisProcess = true;
    try {
        return ChildProcess::spawn(options);
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Why the system would not start a program, in its own words: a program missing from the search
// path is the "No such file or directory" its exec would have met.
QString spawnFailureReason(const ProcessError &error)
{
    if (error.errorNumber() != 0)
        return QString::fromLocal8Bit(std::strerror(error.errorNumber()));
    if (error.kind() == ProcessError::Case::programNotFound)
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    return error.description();
}

std::optional<QString> launchDesktopEntry(const QStringList &arguments)
{
    // The application inherits the launcher's streams: a pipe would stay open for its whole run.
    SpawnOptions options;
    options.program = QStringLiteral("gio");
    options.arguments = arguments;
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    options.outlivesThisProcess = true;
    std::unique_ptr<ChildProcess> launcher;
    try {
        launcher = ChildProcess::spawn(options);
    } catch (const std::exception &error) {
        const auto *processError = dynamic_cast<const ProcessError *>(&error);
        return QStringLiteral("The application launcher (gio) could not be started: ") +
               (processError ? spawnFailureReason(*processError) : QString::fromLocal8Bit(error.what()));
    }
    const auto status = launcher->waitForExit(kOpenerWait);
    if (!status) {
        launcher->terminateTree(std::chrono::milliseconds(200));
        return QStringLiteral("The application did not start within %1 seconds.").arg(kOpenerWait.count());
    }
    if (!status->succeeded())
        return QStringLiteral("The application could not be started.");
    return std::nullopt;
}

// A process without a display connection owns no clipboard, so the session's own clipboard tool
// takes the text: wl-copy on Wayland, xclip on X11. Each leaves a copy of itself behind that
// serves the text once its first process has read it and exited.
std::optional<QStringList> clipboardToolCommand()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("wl-copy")); !tool.isEmpty())
            return QStringList{tool};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("xclip")); !tool.isEmpty())
            return QStringList{tool, QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-in")};
    return std::nullopt;
}

bool copyWithClipboardTool(const QString &text)
{
    const auto command = clipboardToolCommand();
    if (!command)
        return false;
    SpawnOptions options;
    options.program = command->first();
    options.arguments = command->mid(1);
    options.standardInput = StdioMode::pipe;
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    // A clipboard tool of X11 stays behind to hand the text to the programs that paste it.
    options.outlivesThisProcess = true;
    std::unique_ptr<ChildProcess> tool;
    try {
        tool = ChildProcess::spawn(options);
    } catch (const std::exception &) {
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    bool written = true;
    for (qsizetype sent = 0; written && sent < bytes.size();) {
        const ssize_t count = writeWithoutSigpipe(tool->stdinFd(), bytes.constData() + sent, size_t(bytes.size() - sent));
        written = count > 0;
        sent += written ? count : 0;
    }
    tool->closeStdin();
    const auto status = tool->waitForExit(kOpenerWait);
    if (!status) {
        tool->terminateTree(std::chrono::milliseconds(200));
        return false;
    }
    return written && status->succeeded();
}

} // namespace

bool openURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    std::shared_ptr<ChildProcess> opener =
        spawnQuietly(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}, StdioMode::null);
    if (!opener)
        return false;
    if (const auto status = opener->waitForExit(kOpenerWait))
        return status->succeeded();
    // Some openers stay in the foreground while the browser runs. Dropping the handle would end
    // its process group, browser included, so a blocking thread keeps it until it exits.
    BlockingExecutor::shared().post([opener] { opener->waitForExit(); });
    return true;
}

std::optional<QString> defaultApplicationName(const QString &scheme)
{
    auto query = spawnQuietly(QStringLiteral("xdg-mime"),
                              {QStringLiteral("query"), QStringLiteral("default"),
                               QStringLiteral("x-scheme-handler/") + scheme},
                              StdioMode::pipe);
    if (!query)
        return std::nullopt;
    const auto output = query->communicate({}, ChildProcess::Clock::now() + kQueryWait);
    if (output.timedOut) {
        query->terminateTree(std::chrono::milliseconds(200));
        return std::nullopt;
    }
    QString entry = QString::fromUtf8(output.standardOutput).trimmed();
    if (entry.endsWith(QLatin1String(".desktop")))
        entry.chop(8);
    if (entry.isEmpty())
        return std::nullopt;
    return entry;
}

bool openPath(const QString &path)
{
    return !path.isEmpty() && openURL(QUrl::fromLocalFile(path));
}

namespace {

bool revealWaiting(const QString &path, int waitMilliseconds)
{
    if (path.isEmpty())
        return false;
    try {
        return DesktopSession::module().revealPath(path, waitMilliseconds);
    } catch (const LoadableModuleError &error) {
        LogSink::warning(QStringLiteral("DesktopWorkspace"), error.description());
        return false;
    }
}

} // namespace

bool revealPath(const QString &path)
{
    return revealWaiting(path, kRevealWaitMilliseconds);
}

bool requestReveal(const QString &path)
{
    return revealWaiting(path, 0);
}

bool copyToClipboard(const QString &text)
{
    // Asked by class name, so that a process without a graphical application object never loads
    // Qt's GUI library only to learn that it has no clipboard.
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || !application->inherits("QGuiApplication"))
        return copyWithClipboardTool(text);
    try {
        return DesktopSession::module().copyToClipboard(text);
    } catch (const LoadableModuleError &error) {
        LogSink::warning(QStringLiteral("DesktopWorkspace"), error.description());
        return false;
    }
}

std::optional<QString> applicationForIdentifier(const QString &identifier)
{
    // An identifier is a name, never a path: "a/../b" must not reach another folder.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString entry =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identifier + QStringLiteral(".desktop"));
    if (entry.isEmpty())
        return std::nullopt;
    return entry;
}

std::optional<QString> openWithApplication(const QString &path, const QString &desktopEntry)
{
    return launchDesktopEntry({QStringLiteral("launch"), desktopEntry, path});
}

std::optional<QString> launchApplication(const QString &desktopEntry)
{
    return launchDesktopEntry({QStringLiteral("launch"), desktopEntry});
}

} // namespace quorvel::DesktopWorkspace
