#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <optional>

// The Cursor agent's command-line tool as a process: where its executable is found, the check
// that it is exactly the pinned version, the rule that keeps it away from the ordinary backend,
// and the command line of one turn. Every failure is an OpenCodeError.
namespace quorvel::CursorAgentRuntime {

inline constexpr const char *pinnedVersion = "2026.05.20-2b5dd59";

// Where an executable was found, in the order of the search.
enum class BinarySource {
    developerOverride,
    managedInstall,
    bundledResource,
    bundledExecutableSibling,
    userLocalBin,
    homebrewArm64,
    homebrewIntel,
};
QString caseName(BinarySource source);

struct LocatedBinary {
    QString path;
    BinarySource source;
};

// The candidates in search order: "dev.cursorAgentBinaryPath" (trimmed, when set), the managed
// install, the application's resources, beside the application's executable, ~/.local/bin, then
// the two Homebrew folders.
QList<LocatedBinary> candidates(const QString &managedExecutable);
// The first candidate that is an executable file. Throws configurationError.
LocatedBinary locateCursorAgentBinary(const QString &managedExecutable);

// Runs "<binary> --version" (CURSOR_AGENT_DISABLE_UPDATE=1) off the calling thread and accepts
// exactly the pinned version. The probe and its descendants are ended after `limit`. Throws
// spawnFailed or configurationError.
QCoro::Task<> verifyPinnedRuntime(LocatedBinary binary, std::chrono::milliseconds limit = std::chrono::seconds(10));

// "<scheme>://<host>:<port>", lower case, the port defaulting by scheme (443 for https, else 80).
QString endpointOrigin(const QString &url);
// Throws configurationError when the proxy has the backend's origin; a backend text that does not
// parse accepts any proxy.
void validateProxyBaseURL(const QString &proxyBaseURL, const QString &backendURL);

// The arguments of one turn: endpoints, HTTP/2, the key, print mode with partial stream-json, the
// model "composer-2.5", the workspace, the session to resume, then "--" and the message.
QStringList cursorAgentArguments(const QString &proxyBaseURL, const QString &apiKey, const QString &projectPath,
                                 const std::optional<QString> &resumeSessionId, const QString &prompt);

} // namespace quorvel::CursorAgentRuntime
