#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPXHostObjects.h"

#include "platform/finalcut/FinalCutHostState.h"

#include <QString>

#include <optional>

namespace quorvel {

// Final Cut's workflow-extension host as the running stand-in publishes it in its state file.
// One host object and one timeline live as long as the stand-in's process, so the timeline
// keeps its identity and its observers while the same Final Cut runs. Each access brings their
// properties up to date and, as the real host does, tells the timeline's observers what changed
// since the access before. No file, an unreadable one, or one whose process has ended means no
// host. Called from one thread at a time (the host reader's queue).
class FinalCutStandInHost {
public:
    explicit FinalCutStandInHost(QString statePath);

    // The host, or null when no stand-in runs.
    FCPXObjectRef host();

    // The host's objects for one state, with a timeline (tests build hosts from states too).
    static FCPXObjectRef hostFor(const FinalCutHostState &state);

private:
    void notifyChanges(const FinalCutHostState &before, const FinalCutHostState &after) const;

    QString m_statePath;
    qint64 m_pid = 0;
    FCPXObjectRef m_host;
    FCPXObjectRef m_timeline;
    std::optional<FinalCutHostState> m_lastState;
};

} // namespace quorvel
