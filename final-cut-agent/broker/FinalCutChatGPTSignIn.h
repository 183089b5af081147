#pragma once

// The ChatGPT sign-in that OpenCode's own command line runs ("opencode auth login -p openai"),
// started by the broker for the panel and the desktop application: at most one in the whole
// process, named by its job id, cancellable by that id. The tool opens the browser through the
// first https address it prints and writes OpenCode's stored credential; the broker only reads
// that credential's status afterwards.

#include "shared/opencode/OpenCodeAuthService.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quorvel {

struct FinalCutChatGPTAuthResult {
    bool success = false;
    QString message;
    bool isAuthenticated = false; // the stored credential is valid as of the result
    QString statusText;           // what the stored credential's status means for the user
    std::optional<QString> jobID;
};

namespace FinalCutChatGPTSignIn {

// What a sign-in uses of the system; each can be replaced (tests).
struct Services {
    std::function<std::optional<QString>()> locateOpenCodeBinary;
    std::function<QMap<QString, QString>()> environment;
    std::function<bool(const QUrl &)> openURL;
    std::function<ChatGPTAuthStatus()> credentialStatus;

    static Services standard();
};

// Sends one encoded progress event to the caller's sink.
using EventSender = std::function<void(const QByteArray &eventData)>;

// Runs the sign-in to its end on the calling thread; never throws. sendEvent may be empty.
FinalCutChatGPTAuthResult authenticate(const QString &jobID, const EventSender &sendEvent,
                                       const Services &services = Services::standard());
// Stops the running sign-in of that job; synchronous. Success is always false: a stopped
// sign-in answers "OpenCode sign-in canceled.", an unknown job "No active ...".
FinalCutChatGPTAuthResult cancel(const QString &jobID, const Services &services = Services::standard());

// The user's text for a stored credential's status.
QString statusText(const ChatGPTAuthStatus &status);

} // namespace FinalCutChatGPTSignIn

} // namespace quorvel
