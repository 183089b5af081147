#pragma once

#include <QString>

namespace quorvel {

// A scratch folder or partial file that must not outlive its process's work: registered for as
// long as the object lives, so that a program ended by a signal can remove it before it exits
// (an export runner told to stop, for one).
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

private:
    QString m_path;
};

} // namespace quorvel
