/*
 * Rebuilds the host's object graph from the state file on each host() call and grafts it onto a
 * timeline that is kept while the process id stays the same. Only the timeline pointer and its
 * observer list survive between calls; the host, library, event, project and sequence objects are
 * new each time. Changes are noticed only when host() is called, and observers then run on the
 * caller's thread before it returns.
 */
#include "QuorvelDazovUreZezazadi/host/FinalCutStandInHost.h"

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

// Signal 0 delivers nothing and only probes; EPERM still proves that the process exists. Zero and
// negative ids are refused first because kill() would take them as process groups.
bool processIsAlive(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

FinalCutStandInHost::FinalCutStandInHost(QString statePath) : m_statePath(std::move(statePath)) {}

// Each level needs the one above it, so a state with a library and an event but no project name
// gives both accessors, yet no active sequence, playhead or range.
FCPXObjectRef FinalCutStandInHost::hostFor(const FinalCutHostState &state)
{
    auto host = object(Kind::host, state.hostName);
    host->versionString = state.hostVersion;
    host->bundleIdentifier = state.bundleIdentifier;
    auto timeline = object(Kind::timeline, QString());
    host->timeline = timeline;
    if (state.libraryPath.isEmpty())
        return host;

    auto library = object(Kind::library, state.libraryName);
    library->url = state.libraryPath;
    host->accessors.insert(QStringLiteral("selectedLibrary"), library);
    timeline->accessors.insert(QStringLiteral("library"), library);
    // An event known only by its UID still counts, whereas a project needs a name.
    if (state.eventName.isEmpty() && state.eventUID.isEmpty())
        return host;

    auto event = object(Kind::event, state.eventName, library);
    event->uid = state.eventUID;
    host->accessors.insert(QStringLiteral("selectedEvent"), event);
    timeline->accessors.insert(QStringLiteral("event"), event);
    if (state.projectName.isEmpty())
        return host;

    auto project = object(Kind::project, state.projectName, event);
    project->uid = state.projectUID;
    auto sequence = object(Kind::sequence, state.projectName, project);
    sequence->durationSeconds = state.sequenceDurationSeconds;
    timeline->activeSequence = sequence;
    timeline->playheadSeconds = state.playheadSeconds;
    timeline->rangeStartSeconds = 0.0;
    timeline->rangeDurationSeconds = state.sequenceDurationSeconds;
    return host;
}

FCPXObjectRef FinalCutStandInHost::host()
{
    std::optional<FinalCutHostState> state = FinalCutHostState::read(m_statePath);
    if (!state || !processIsAlive(state->pid)) {
        // Not running, or a state file left behind by a stand-in that has ended.
        m_host.reset();
        // Without a timeline the next live state is adopted as new, even if its process id equals
        // the old m_pid.
        m_timeline.reset();
        m_lastState.reset();
        return nullptr;
    }
    FCPXObjectRef fresh = hostFor(*state);
    if (!m_timeline || state->pid != m_pid) {
        // Another Final Cut: another timeline, with no observers yet.
        m_pid = state->pid;
        m_timeline = fresh->timeline;
        m_host = fresh;
        m_lastState = std::move(state);
        return m_host;
    }
    // The same Final Cut: its timeline object stays, its properties follow the state.
    const auto observers = m_timeline->observers;
    *m_timeline = *fresh->timeline;
    // The assignment above also copied the fresh timeline's empty observer list, so the kept one
    // must be restored before notifyChanges() reads it.
    m_timeline->observers = observers;
    fresh->timeline = m_timeline;
    m_host = fresh;
    // m_lastState is set and cleared together with m_timeline, so it holds a value here.
    const FinalCutHostState before = *std::exchange(m_lastState, *state);
    notifyChanges(before, *state);
    return m_host;
}

// A playhead moving from 2.0 to 2.5 with all else equal raises playheadTimeChanged() alone;
// several differences raise their calls in the order below, observer by observer.
void FinalCutStandInHost::notifyChanges(const FinalCutHostState &before, const FinalCutHostState &after) const
{
    const bool activeSequence = before.libraryPath != after.libraryPath || before.projectName != after.projectName
                                || before.projectUID != after.projectUID;
    const bool playhead = before.playheadSeconds != after.playheadSeconds;
    const bool range = before.sequenceDurationSeconds != after.sequenceDurationSeconds;
    for (const auto &observer : m_timeline->observers->current()) {
        if (activeSequence)
            observer->activeSequenceChanged();
        if (playhead)
            observer->playheadTimeChanged();
        if (range)
            observer->sequenceTimeRangeChanged();
    }
}

} // namespace quorvel
