#pragma once

// The ChatGPT sign-in that OpenCode's own command line runs ("opencode auth login -p openai"),
// started by the broker for the panel and the desktop application: at most one in the whole
// process, named by its job id, cancellable by that id. The tool opens the browser through the
// first https address it prints and writes OpenCode's stored credential; the broker only reads
// that credential's status afterwards.

#include "final-cut-agent/broker/BrokerEventSink.h"
#include "shared/opencode/OpenCodeAuthService.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

struct FinalCutChatGPTAuthResult {
    bool success = false;
    QString message;
    bool isAuthenticated = false; // the stored credential is valid as of the result
    QString statusText;           // what the stored credential's status means for the user
    std::optional<QString> jobID;
    bool operator==(const FinalCutChatGPTAuthResult &) const = default;
};

namespace FinalCutChatGPTSignIn {

// What a sign-in uses of the system; each can be replaced (tests).
struct Services {
    std::function<std::optional<QString>()> locateOpenCodeBinary;
    // The one line of the last failed OpenCode installation, when there is one: the refusal of a
    // sign-in that finds no tool.
    std::function<std::optional<QString>()> openCodeInstallFailure;
    std::function<QMap<QString, QString>()> environment;
    // Called on the thread that reads the tool's output; the standard one opens the browser on
    // the main thread.
    std::function<void(const QUrl &)> openURL;
    std::function<ChatGPTAuthStatus()> credentialStatus;

    static Services standard();
};

// Where the progress of a sign-in goes, when its caller brought a sink. A sign-in goes on when
// its caller's client has gone: the user may still finish it in the browser.
struct ProgressSink {
    std::function<void(const QByteArray &eventData)> send;
};

// Runs the sign-in to its end on the calling thread; never throws.
FinalCutChatGPTAuthResult authenticate(const QString &jobID, const ProgressSink &progress,
                                       const Services &services = Services::standard());
// The same off the caller's thread, reporting to the calling connection's sink.
QCoro::Task<FinalCutChatGPTAuthResult> authenticateChatGPT(QString jobID, BrokerEventSink eventSink = {},
                                                          Services services = Services::standard());
// Stops the running sign-in of that job; synchronous. Success is always false: a stopped
// sign-in answers "OpenCode sign-in canceled.", an unknown job "No active ...".
FinalCutChatGPTAuthResult cancel(const QString &jobID, const Services &services = Services::standard());

// The user's text for a stored credential's status.
QString statusText(const ChatGPTAuthStatus &status);

} // namespace FinalCutChatGPTSignIn

} // namespace quorvel
