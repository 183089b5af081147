#include "QuorvelDazovUreZezazadi/host/FCPHostReader.h"

#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"

#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/OneShot.h"

#include <cerrno>
#include <signal.h>

namespace quorvel {

namespace {

using Kind = FCPXObject::Kind;

FCPXObjectRef object(Kind kind, QString name, FCPXObjectRef container = nullptr)
{
    auto made = std::make_shared<FCPXObject>();
    made->kind = kind;
    made->name = std::move(name);
    made->container = std::move(container);
    return made;
}

bool processIsAlive(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// What a change between two states tells the observer.
struct Changes {
    bool activeSequence = false;
    bool playhead = false;
    bool range = false;
};

Changes changesBetween(const std::optional<FinalCutHostState> &before, const FinalCutHostState &after)
{
    if (!before)
        return {};
    return {before->libraryPath != after.libraryPath || before->projectName != after.projectName
                || before->projectUID != after.projectUID,
            before->playheadSeconds != after.playheadSeconds,
            before->sequenceDurationSeconds != after.sequenceDurationSeconds};
}

} // namespace

struct FCPHostReader::Shared {
    QString statePath;
    std::mutex mutex;
    std::optional<FinalCutContextSDKRead> lastRead;
    std::optional<FinalCutHostState> lastState;
    std::uint64_t generation = 0;
    std::weak_ptr<FCPXTimelineObserver> observer;
    bool observerInstalled = false;
};

FCPHostReader::FCPHostReader(QString statePath, std::shared_ptr<Clock> clock)
    : m_shared(std::make_shared<Shared>()), m_clock(std::move(clock)), m_queue(std::make_unique<BlockingExecutor>(1))
{
    m_shared->statePath = std::move(statePath);
}

FCPHostReader::~FCPHostReader() = default;

FCPHostReader::HostObjects FCPHostReader::hostObjects(const FinalCutHostState &state)
{
    auto host = object(Kind::host, state.hostName);
    host->versionString = state.hostVersion;
    host->bundleIdentifier = state.bundleIdentifier;
    auto timeline = object(Kind::timeline, QString());
    if (state.libraryPath.isEmpty())
        return {host, timeline};

    auto library = object(Kind::library, state.libraryName);
    library->url = state.libraryPath;
    host->accessors.insert(QStringLiteral("selectedLibrary"), library);
    timeline->accessors.insert(QStringLiteral("library"), library);
    if (state.eventName.isEmpty() && state.eventUID.isEmpty())
        return {host, timeline};

    auto event = object(Kind::event, state.eventName, library);
    event->uid = state.eventUID;
    host->accessors.insert(QStringLiteral("selectedEvent"), event);
    timeline->accessors.insert(QStringLiteral("event"), event);
    if (state.projectName.isEmpty())
        return {host, timeline};

    auto project = object(Kind::project, state.projectName, event);
    project->uid = state.projectUID;
    auto sequence = object(Kind::sequence, state.projectName, project);
    sequence->durationSeconds = state.sequenceDurationSeconds;
    timeline->activeSequence = sequence;
    timeline->playheadSeconds = state.playheadSeconds;
    timeline->rangeStartSeconds = 0.0;
    timeline->rangeDurationSeconds = state.sequenceDurationSeconds;
    return {host, timeline};
}

void FCPHostReader::readNow(const std::shared_ptr<Shared> &shared)
{
    std::optional<FinalCutHostState> state = FinalCutHostState::read(shared->statePath);
    if (state && !processIsAlive(state->pid))
        state.reset();  // a state file left behind by a stand-in that has ended
    std::shared_ptr<FCPXTimelineObserver> observer;
    Changes changes;
    bool installs = false;
    std::optional<FinalCutContextSDKRead> read;
    if (state) {
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(shared->mutex);
            generation = ++shared->generation;
            observer = shared->observer.lock();
            installs = observer && !shared->observerInstalled;
            if (installs)
                shared->observerInstalled = true;
            changes = changesBetween(shared->lastState, *state);
        }
        const HostObjects objects = hostObjects(*state);
        read = FCPSensorCore::read(*objects.host, objects.timeline, generation, installs);
    }
    {
        std::lock_guard lock(shared->mutex);
        if (read)
            shared->lastRead = read;
        shared->lastState = state;
    }
    if (observer && !installs) {
        if (changes.activeSequence)
            observer->activeSequenceChanged();
        if (changes.playhead)
            observer->playheadTimeChanged();
        if (changes.range)
            observer->sequenceTimeRangeChanged();
    }
}

QCoro::Task<FCPHostReader::Snapshot> FCPHostReader::snapshot(QString reason, Clock::Duration timeout)
{
    Q_UNUSED(reason);
    OneShot<Snapshot> done;
    auto shared = m_shared;
    auto lastKnown = [shared](bool stale) {
        std::lock_guard lock(shared->mutex);
        return Snapshot{shared->lastRead, stale && shared->lastRead.has_value()};
    };
    TimerHandle deadline = m_clock->scheduleAfter(timeout, [done, lastKnown] { done.resume(lastKnown(true)); });
    m_queue->post([shared, done, lastKnown] {
        const std::uint64_t before = [&] {
            std::lock_guard lock(shared->mutex);
            return shared->generation;
        }();
        readNow(shared);
        Snapshot fresh = lastKnown(false);
        // No read this time (host not ready): nothing, not the previous read.
        const bool readThisTime = [&] {
            std::lock_guard lock(shared->mutex);
            return shared->generation != before;
        }();
        done.resume(readThisTime ? fresh : Snapshot{});
    });
    QCoro::Task<Snapshot> waiting = done.wait();
    Snapshot result = co_await std::move(waiting);
    deadline.cancel();
    co_return result;
}

void FCPHostReader::prefetch(const QString &reason)
{
    Q_UNUSED(reason);
    auto shared = m_shared;
    m_queue->post([shared] { readNow(shared); });
}

void FCPHostReader::setTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer)
{
    auto shared = m_shared;
    m_queue->post([shared, observer = std::move(observer)] {
        std::lock_guard lock(shared->mutex);
        shared->observer = observer;
        shared->observerInstalled = false;
    });
}

void FCPHostReader::clearTimelineObserver()
{
    auto shared = m_shared;
    m_queue->post([shared] {
        std::lock_guard lock(shared->mutex);
        shared->observer.reset();
        shared->observerInstalled = false;
    });
}

} // namespace quorvel
