#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace quorvel {

class SerialQueue;

// Writes the editor's current state into a project workspace as plain files that a terminal
// coding agent reads: one YAML file per timeline track under "tracks/<type>/<name>", and
// "active_segment" and "playhead_time" beside them. Callers never wait for the disk: requests are
// queued and written one at a time on the service's own worker, a waiting request is replaced by
// a newer one for the same file, and the files of tracks that no longer exist are removed at the
// end of each drain. Nothing is reported to the caller; every failure is one log line under
// "WorkspaceContextWriter". Writes stay inside the workspace: a symbolic link that would lead one
// elsewhere is refused, and the removal never follows a link.
//
// Lock rules: the state lock guards only the table of waiting writes, whether a drain is queued or
// running, and the removal owed; it is never held during file work or logging. All file work runs
// on the worker queue, one drain at a time. A drain that starts after the service is gone does
// nothing, and the requests still waiting are dropped.
class WorkspaceContextWriterService {
public:
    // One track of the timeline: its type word ("video", …), its name and its YAML document.
    struct TrackContextEntry {
        QString trackType;
        QString trackName;
        QString yaml;
    };

    // The worker defaults to a serial queue of the service's own.
    explicit WorkspaceContextWriterService(std::shared_ptr<SerialQueue> workerQueue = nullptr);
    ~WorkspaceContextWriterService();
    WorkspaceContextWriterService(const WorkspaceContextWriterService &) = delete;
    WorkspaceContextWriterService &operator=(const WorkspaceContextWriterService &) = delete;

    // Queues one write per entry (the later of two entries for one file wins), drops waiting
    // writes of tracks the list no longer names, and owes the removal of their files. Returns at
    // once; callable from any thread.
    void writeTrackContext(const QList<TrackContextEntry> &entries, const QString &workspacePath);
    // Queues one text file at a "/"-separated path inside the workspace. Returns at once.
    void scheduleWrite(const QString &relativePath, const QString &content, const QString &workspacePath);

    // "<folder>/<file>" of a track below "tracks": type word and name each with "/" made "_", and
    // a name that would be no file name of its own ("", ".", "..") made of "_".
    static QString trackFileName(const QString &trackType, const QString &trackName);

private:
    struct State;
    void startDrainIfIdle(bool wasRunning);

    std::shared_ptr<State> m_state;
    std::shared_ptr<SerialQueue> m_workerQueue;
};

} // namespace quorvel
