#pragma once

#include <QString>

#include <functional>

namespace quorvel {

// A scratch folder or partial file that must not outlive its process's work: registered for as
// long as the object lives, so that a program ended by a signal can remove it before it exits
// (an export runner told to stop, for one). A process killed outright (SIGKILL, the OOM killer)
// removes nothing; so each tracked path is also written to a journal of the process in the run
// journal root (Paths::runJournalRoot), which the process keeps locked while it lives, and a
// later program removes the paths of journals whose process is gone (removeLeftoversOfGoneRuns).
class TrackedPath {
public:
    explicit TrackedPath(QString path = QString());
    ~TrackedPath();
    TrackedPath(const TrackedPath &) = delete;
    TrackedPath &operator=(const TrackedPath &) = delete;

    // Tracks `path` instead of what was tracked before.
    void reset(const QString &path);

    // Removes every path tracked now (folders with everything in them). For a program's end only.
    static void removeAll();

    // Removes what processes that are gone still tracked when they ended, and their journals.
    // Returns how many paths went; never throws.
    static int removeLeftoversOfGoneRuns();

    // A file this process puts into a staging folder (an import's copy, a proxy being encoded)
    // for later steps to take over, which no signal's end removes: should the process die, the
    // next open of that folder removes the file unless a saved record still refers to it.
    static void stage(const QString &file);
    // That open: removes, besides what removeLeftoversOfGoneRuns removes, the files in
    // `stagingFolder` that gone processes staged and for which `stillUsed` is false.
    static int removeStagedLeftoversOfGoneRuns(const QString &stagingFolder,
                                               const std::function<bool(const QString &file)> &stillUsed);

private:
    QString m_path;
};

} // namespace quorvel
