#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

// What one opened project's YAML file held when its editor last read or wrote it, shared by that
// editor's writers of the file (its saves and the snapshot each edit writes), so that none of them
// replaces a file that another program (a second editor, the agent) wrote since: that would lose
// the other's work without a word. It also keeps those writers in the order in which they read the
// editor's state: they write on threads of their own, and a save read before an edit must not
// land over the edit's snapshot.
class ProjectFileBase {
public:
    // The write refused because the file changed; the page offers to reload or keep a copy.
    class ChangedOnDisk : public QuorvelError {
    public:
        explicit ChangedOnDisk(QString path);
        const char *what() const noexcept override { return m_what.c_str(); }
        QString description() const;
        const QString &path() const { return m_path; }

    private:
        QString m_path;
        std::string m_what;
    };

    // `digest`: the digest of the bytes the editor read; none for a file it has not read (a new
    // project), whose first write takes whatever stands there.
    explicit ProjectFileBase(std::optional<QByteArray> digest);

    static QByteArray digestOf(const QByteArray &bytes);

    // The place of a write in this editor's order, taken when the state it writes is read.
    using Turn = quint64;
    Turn takeTurn();

    // Under the file's sibling lock: when the file at `path` still holds what this base knows,
    // runs `write` (which puts `bytes` there) and knows `bytes` from then on; otherwise writes
    // nothing and throws ChangedOnDisk, as every later call does until the base is replaced.
    // A write whose turn comes before one already written writes nothing and answers false: the
    // file holds a newer state of this editor's.
    bool writeOver(const QString &path, const QByteArray &bytes, Turn turn, const std::function<void()> &write);
    bool changedOnDisk() const;

private:
    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_digest;
    bool m_changedOnDisk = false;
    Turn m_nextTurn = 1;
    Turn m_writtenTurn = 0; // the turn of the newest state written
};

} // namespace quorvel
