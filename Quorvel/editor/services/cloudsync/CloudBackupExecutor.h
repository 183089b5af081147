#pragma once

#include "platform/foundation/OneShot.h"

#include <QHash>
#include <QUuid>

#include <QCoroTask>

#include <cstdint>
#include <mutex>
#include <optional>

namespace quorvel {

// The one serial executor of the backup workers: the backup work of one project runs a job at a
// time, in the order it was handed over, each job starting once the one before it has ended;
// work of other projects never waits for it. A job runs on the caller's thread and keeps its
// file work off it; the lock guards the table of waiting jobs only, never a file.
class CloudBackupExecutor {
public:
    static CloudBackupExecutor &shared();

    // Runs `job` (a function returning a QCoro::Task) after every job handed over for `project`
    // before it; completes with its value or error. A caller that stops waiting leaves the job
    // to run to its end, so the next one never starts beside it.
    template <typename Job>
    auto run(QUuid project, Job job) -> decltype(job())
    {
        Handover handover = enqueue(project);
        const Turn turn{*this, project, handover.ticket, handover.done};
        if (handover.previous) {
            QCoro::Task<> waiting = handover.previous->wait();
            co_await std::move(waiting);
        }
        auto running = job();
        co_return co_await std::move(running);
    }

private:
    struct Tail {
        std::uint64_t ticket = 0;
        OneShot<> done;
    };
    // A new job: its ticket, its end, and the end of the job before it when there is one.
    struct Handover {
        std::uint64_t ticket = 0;
        OneShot<> done;
        std::optional<OneShot<>> previous;
    };
    // Ends a job's turn however it ends: the next job of its project starts.
    struct Turn {
        CloudBackupExecutor &executor;
        QUuid project;
        std::uint64_t ticket;
        OneShot<> done;
        ~Turn() { executor.finish(project, ticket, done); }
    };

    Handover enqueue(const QUuid &project);
    void finish(const QUuid &project, std::uint64_t ticket, const OneShot<> &done);

    std::mutex m_mutex;
    std::uint64_t m_nextTicket = 0;
    QHash<QUuid, Tail> m_tails; // the last job handed over per project
};

} // namespace quorvel
