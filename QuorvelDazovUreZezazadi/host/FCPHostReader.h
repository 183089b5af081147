#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPXHostObjects.h"
#include "QuorvelDazovUreZezazadi/host/FinalCutBinding.h"

#include "platform/foundation/Clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class BlockingExecutor;
struct FinalCutHostState;

// What the host calls on its timeline observer, from a thread of its own choosing.
class FCPXTimelineObserver {
public:
    virtual ~FCPXTimelineObserver() = default;
    virtual void activeSequenceChanged() = 0;
    virtual void playheadTimeChanged() = 0;
    virtual void sequenceTimeRangeChanged() = 0;
};

// Reads the host on a serial thread of its own: the host objects come from the state file that
// the running Final Cut stand-in publishes (no file, an unreadable one, or one whose process is
// gone means the host is not ready). A read that does not finish within its deadline gives the
// last known read, marked stale. The observer is installed on the next read and told of changes
// of the open project, the playhead and the range from one read to the next.
class FCPHostReader {
public:
    struct Snapshot {
        std::optional<FinalCutContextSDKRead> read;
        bool stale = false;
    };

    explicit FCPHostReader(QString statePath, std::shared_ptr<Clock> clock = Clock::shared());
    ~FCPHostReader();
    FCPHostReader(const FCPHostReader &) = delete;
    FCPHostReader &operator=(const FCPHostReader &) = delete;

    QCoro::Task<Snapshot> snapshot(QString reason, Clock::Duration timeout);
    // Starts a read whose result the next snapshot may use. Safe from any thread.
    void prefetch(const QString &reason);
    void setTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer);
    void clearTimelineObserver();

    // The host's objects for one state of the stand-in (tests build hosts from states too).
    struct HostObjects {
        FCPXObjectRef host;
        FCPXObjectRef timeline;
    };
    static HostObjects hostObjects(const FinalCutHostState &state);

private:
    struct Shared;
    static void readNow(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<BlockingExecutor> m_queue;  // the reader's serial queue
};

} // namespace quorvel
