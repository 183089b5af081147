#pragma once

#include "final-cut-agent/broker/BrokerEventSink.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

struct FinalCutChatGPTAuthResult {
    bool success = false;
    QString message;
    bool isAuthenticated = false;
    QString statusText;
    std::optional<QString> jobID;
    bool operator==(const FinalCutChatGPTAuthResult &) const = default;
};

// The ChatGPT sign-in the broker runs for the panel and the companion: OpenCode's own
// command-line sign-in, whose sign-in link is opened in the browser and whose output becomes
// progress events. At most one runs in the whole process.
namespace FinalCutChatGPTAuthentication {

struct Services {
    std::function<std::optional<QString>()> locateOpenCodeBinary;
    std::function<QMap<QString, QString>()> authProcessEnvironment;
    std::function<void(const QUrl &)> openURL;  // called on the main thread
    std::function<QDateTime()> now;
    // The tool waits for the browser for ever; the broker does not.
    std::chrono::milliseconds deadline{std::chrono::minutes(10)};

    static Services standard();
};

// Never throws. A sink whose client has gone ends the sign-in.
QCoro::Task<FinalCutChatGPTAuthResult> authenticateChatGPT(QString jobID, BrokerEventSink eventSink, Services services);
QCoro::Task<FinalCutChatGPTAuthResult> authenticateChatGPT(QString jobID, BrokerEventSink eventSink = {});
FinalCutChatGPTAuthResult cancelChatGPTAuthentication(const QString &jobID);

} // namespace FinalCutChatGPTAuthentication

} // namespace quorvel
