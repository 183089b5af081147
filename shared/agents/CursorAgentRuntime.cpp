#include "shared/agents/CursorAgentRuntime.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/TerminalService.h"
#include "shared/toolkit/BoundedSubprocess.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/PosixIO.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <thread>

namespace quorvel::CursorAgentRuntime {

namespace {

QString pinned()
{
    return QString::fromLatin1(pinnedVersion);
}

QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

QByteArray readToEnd(int fd)
{
    QByteArray data;
    char chunk[4096];
    for (;;) {
        const ssize_t count = PosixIO::read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return data;
        data.append(chunk, count);
    }
}

struct ProbeResult {
    std::optional<QString> launchError;
    int status = -1;
    bool timedOut = false;
    QByteArray out;
    QByteArray err;
};

// Blocking: the probe, its two pipes read to their end, and a deadline that ends the probe's
// whole tree, so a descendant holding the pipes cannot keep the readers waiting either.
ProbeResult runVersionProbe(const SpawnOptions &options, std::chrono::milliseconds limit)
{
    ProbeResult probe;
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(options);
    } catch (const std::exception &error) {
        probe.launchError = QString::fromUtf8(error.what());
        return probe;
    }
    std::thread errReader([&probe, fd = child->stderrFd()] { probe.err = readToEnd(fd); });
    std::thread watchdog([&probe, &child, limit] {
        probe.timedOut = BoundedSubprocess::waitForExit(*child, QStringLiteral("cursor-agent --version"), double(limit.count()) / 1000.0);
    });
    probe.out = readToEnd(child->stdoutFd());
    watchdog.join();
    errReader.join();
    const std::optional<ExitStatus> status = child->exitStatus();
    probe.status = status && status->isExit() ? status->code : -1;
    return probe;
}

} // namespace

QString caseName(BinarySource source)
{
    switch (source) {
    case BinarySource::developerOverride: return QStringLiteral("developerOverride");
    case BinarySource::managedInstall: return QStringLiteral("managedInstall");
    case BinarySource::bundledResource: return QStringLiteral("bundledResource");
    case BinarySource::bundledExecutableSibling: return QStringLiteral("bundledExecutableSibling");
    case BinarySource::userLocalBin: return QStringLiteral("userLocalBin");
    case BinarySource::homebrewArm64: return QStringLiteral("homebrewArm64");
    case BinarySource::homebrewIntel: return QStringLiteral("homebrewIntel");
    }
    return QString();
}

QList<LocatedBinary> candidates(const QString &managedExecutable)
{
    QList<LocatedBinary> list;
    const QString override = Text::trimmingWhitespaceAndNewlines(
        StandardDefaults::stringValue(QStringLiteral("dev.cursorAgentBinaryPath")).value_or(QString()));
    if (!override.isEmpty())
        list.append({override, BinarySource::developerOverride});
    list.append({managedExecutable, BinarySource::managedInstall});
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (!resources.isEmpty())
        list.append({QDir(resources).filePath(QStringLiteral("cursor-agent")), BinarySource::bundledResource});
    const QString executable = PlatformPaths::executablePath();
    if (!executable.isEmpty())
        list.append({QFileInfo(executable).dir().filePath(QStringLiteral("cursor-agent")), BinarySource::bundledExecutableSibling});
    list.append({PlatformPaths::homeDirectory() + QStringLiteral("/.local/bin/cursor-agent"), BinarySource::userLocalBin});
    list.append({QStringLiteral("/opt/homebrew/bin/cursor-agent"), BinarySource::homebrewArm64});
    list.append({QStringLiteral("/usr/local/bin/cursor-agent"), BinarySource::homebrewIntel});
    return list;
}

LocatedBinary locateCursorAgentBinary(const QString &managedExecutable)
{
    for (const LocatedBinary &candidate : candidates(managedExecutable)) {
        if (TerminalService::isExecutableFile(candidate.path))
            return candidate;
    }
    throw OpenCodeError::configurationError(QStringLiteral("Cursor agent binary not found. Expected bundled cursor-agent ") + pinned()
                                            + QLatin1Char('.'));
}

QCoro::Task<> verifyPinnedRuntime(LocatedBinary binary, std::chrono::milliseconds limit)
{
    SpawnOptions options;
    options.program = binary.path;
    options.arguments = {QStringLiteral("--version")};
    QMap<QString, QString> environment = liveProcessEnvironment();
    environment.insert(QStringLiteral("CURSOR_AGENT_DISABLE_UPDATE"), QStringLiteral("1"));
    options.environment = processEnvironment(environment);
    options.standardOutput = StdioMode::pipe;
    options.standardError = StdioMode::pipe;
    options.standardInput = StdioMode::inherit; // as the working folder, this process's own
    auto probe = [options, limit] { return runVersionProbe(options, limit); };
    const ProbeResult result = co_await BlockingExecutor::shared().runBlocking(std::move(probe));
    if (result.launchError)
        throw OpenCodeError::spawnFailed(QStringLiteral("Failed to inspect cursor-agent version: ") + *result.launchError);
    const QString output = Text::trimmingWhitespaceAndNewlines(utf8OrEmpty(result.out));
    if (result.timedOut)
        throw OpenCodeError::configurationError(QStringLiteral("cursor-agent --version failed: no answer within %1 s")
                                                    .arg(double(limit.count()) / 1000.0));
    if (result.status != 0)
        throw OpenCodeError::configurationError(QStringLiteral("cursor-agent --version failed: ") + utf8OrEmpty(result.err));
    if (output != pinned())
        throw OpenCodeError::configurationError(QStringLiteral("cursor-agent version mismatch (binary source: ") + caseName(binary.source)
                                                + QStringLiteral("). Expected ") + pinned() + QStringLiteral(", found ") + output
                                                + QLatin1Char('.'));
}

QString endpointOrigin(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port() >= 0 ? parsed.port() : (scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + parsed.host().toLower() + QLatin1Char(':') + QString::number(port);
}

void validateProxyBaseURL(const QString &proxyBaseURL, const QString &backendURL)
{
    const QUrl backend(backendURL, QUrl::StrictMode);
    if (!backend.isValid() || backend.isEmpty())
        return;
    if (endpointOrigin(proxyBaseURL) != endpointOrigin(backendURL))
        return;
    throw OpenCodeError::configurationError(QStringLiteral("Cursor proxy URL points at the normal Quorvel backend (") + proxyBaseURL
                                            + QStringLiteral("). Configure --cursor-agent-proxy-url to the HTTP/2 Cursor proxy "
                                                             "service before using Composer 2.5."));
}

QStringList cursorAgentArguments(const QString &proxyBaseURL, const QString &apiKey, const QString &projectPath,
                                 const std::optional<QString> &resumeSessionId, const QString &prompt)
{
    QStringList arguments = {
        QStringLiteral("--endpoint"), proxyBaseURL, QStringLiteral("--repo-endpoint"), proxyBaseURL,
        QStringLiteral("--agent-endpoint"), proxyBaseURL, QStringLiteral("--http-version"), QStringLiteral("2"),
        QStringLiteral("--repo-http-version"), QStringLiteral("2"), QStringLiteral("--auth-token"), apiKey,
        QStringLiteral("-p"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
        QStringLiteral("--stream-partial-output"), QStringLiteral("--model"), QStringLiteral("composer-2.5"),
        QStringLiteral("--force"), QStringLiteral("--trust"), QStringLiteral("--disable-indexing"),
        QStringLiteral("--workspace"), projectPath,
    };
    if (resumeSessionId)
        arguments << QStringLiteral("--resume") << *resumeSessionId;
    // The message is one argument after "--", so text beginning with a hyphen is never an option.
    arguments << QStringLiteral("--") << prompt;
    return arguments;
}

} // namespace quorvel::CursorAgentRuntime
