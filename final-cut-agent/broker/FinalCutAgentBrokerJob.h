#pragma once

#include "final-cut-agent/broker/BrokerEventSink.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"
#include "shared/protocol/FCPThreadRecords.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class QuorvelFCPAgentRuntime;

// One running turn of the request-and-reply channel. The registry row, the turn task, the
// clean-up and a cancellation share it; the fields that change after creation are read and
// written only under its lock, which is never held across a wait.
class FinalCutAgentBrokerJob {
public:
    FinalCutAgentBrokerJob(QString jobID, BrokerEventSink eventSink, QString workspaceURL, QUuid threadID,
                           QString userText, FCPThreadAgentBinding agentBinding);

    const QString jobID;
    const BrokerEventSink eventSink;
    const QString workspaceURL;
    const QUuid threadID;
    const QString userText;
    const FCPThreadAgentBinding agentBinding;

    // The turn task's cancellation. A cancel that comes before the task is stored is kept and
    // cancels the task as soon as it is stored.
    void setTask(const CancellationToken &task);
    void cancelTask();

    void setRuntime(std::shared_ptr<QuorvelFCPAgentRuntime> runtime);
    std::shared_ptr<QuorvelFCPAgentRuntime> runtime() const;
    void clearRuntime();

    // The single clean-up: the first caller gets true and must start it; every caller awaits done.
    struct Cleanup {
        OneShot<> done;
        bool mustStart = false;
    };
    Cleanup claimCleanup();

    // Each is true for exactly one caller.
    bool claimTranscript();
    bool claimFinish();

private:
    mutable std::mutex m_lock;
    std::optional<CancellationToken> m_task;
    bool m_cancelRequested = false;
    std::shared_ptr<QuorvelFCPAgentRuntime> m_runtime;
    std::optional<OneShot<>> m_cleanupTask;
    bool m_didFinish = false;
    bool m_didRecordTranscript = false;
};

} // namespace quorvel
