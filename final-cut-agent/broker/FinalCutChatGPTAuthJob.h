#pragma once

#include "platform/foundation/OneShot.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel {

class ChildProcess;

// One running ChatGPT sign-in: its process once launched and whether a cancel came. A cancel
// that comes before the process is stored is honoured when it is stored.
class FinalCutChatGPTAuthJob {
public:
    explicit FinalCutChatGPTAuthJob(QString jobID);

    const QString jobID;

    // Stores the launched process; gives false when a cancel came first (the caller ends it).
    bool storeProcess(std::shared_ptr<ChildProcess> process);
    // Sets didCancel and gives the process to end, when one is stored.
    std::shared_ptr<ChildProcess> cancel();
    bool didCancel() const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ChildProcess> m_process;
    bool m_didCancel = false;
};

// What a sign-in process printed, its last 24000 characters, and whether its sign-in link was
// already opened.
class FinalCutChatGPTAuthOutputState {
public:
    static constexpr qsizetype keptCharacters = 24000;

    // Gives the accumulated text after the append.
    QString append(const QString &chunk);
    // True for the one caller that opens the link.
    bool claimAuthorizationURL();
    QString accumulatedOutput() const;

private:
    mutable std::mutex m_lock;
    QString m_accumulatedOutput;
    bool m_hasOpenedAuthorizationURL = false;
};

// Lets a task wait for a child's exit status; only the first recorded status counts, and a
// wait after it returns at once.
class FinalCutProcessTerminationWaiter {
public:
    void record(std::int32_t status) const { m_status.resume(status); }
    QCoro::Task<std::int32_t> wait() const { return m_status.wait(); }
    std::int32_t waitBlocking() const { return m_status.waitBlocking(); }

private:
    OneShot<std::int32_t> m_status;
};

} // namespace quorvel
