#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

namespace quorvel {

// What one opened project's YAML file held when its editor last read or wrote it, shared by that
// editor's writers of the file (its saves and the snapshot each edit writes), so that none of them
// replaces a file that another program (a second editor, the agent) wrote since: that would lose
// the other's work without a word. It also keeps those writers in the order in which they read the
// editor's state: they write on threads of their own, and a save read before an edit must not
// land over the edit's snapshot.
class ProjectFileBase {
public:
    // The write refused because the file changed, or because the project's folder is no longer
    // where it was opened (moved, renamed or removed); the page says which and what can be kept.
    class ChangedOnDisk : public QuorvelError {
    public:
        explicit ChangedOnDisk(QString path, bool folderMoved = false);
        const char *what() const noexcept override { return m_what.c_str(); }
        QString description() const;
        const QString &path() const { return m_path; }
        bool folderMoved() const { return m_folderMoved; }

    private:
        QString m_path;
        bool m_folderMoved;
        std::string m_what;
    };

    // `digest`: the digest of the bytes the editor read; none for a file it has not read (a new
    // project), whose first write takes whatever stands there. `folder`: the project's folder as
    // it was opened; the folder found at that path later must be that very folder.
    explicit ProjectFileBase(std::optional<QByteArray> digest, const QString &folder = {});

    static QByteArray digestOf(const QByteArray &bytes);

    // The place of a write in this editor's order, taken when the state it writes is read.
    using Turn = quint64;
    Turn takeTurn();

    // Throws ChangedOnDisk when a write would be refused, before anything is made for it: the
    // file changed before, or the folder is no longer the one opened (nothing may then be made at
    // its old path). `path` names the file in the error.
    void refuseIfChanged(const QString &path);

    // Under the file's sibling lock: when the file at `path` still holds what this base knows,
    // runs `write` (which puts `bytes` there) and knows `bytes` from then on; otherwise writes
    // nothing and throws ChangedOnDisk, as every later call does until the base is replaced.
    // A write whose turn comes before one already written writes nothing and answers false: the
    // file holds a newer state of this editor's.
    bool writeOver(const QString &path, const QByteArray &bytes, Turn turn, const std::function<void()> &write);

private:
    struct FolderIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FolderIdentity &) const = default;
    };
    static std::optional<FolderIdentity> identityOf(const QString &folder);
    // Under m_mutex.
    void refuseIfChangedLocked(const QString &path);

    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_digest;
    QString m_folder;
    std::optional<FolderIdentity> m_folderIdentity; // none when the folder was not there yet
    bool m_changedOnDisk = false;
    bool m_folderMoved = false;
    Turn m_nextTurn = 1;
    Turn m_writtenTurn = 0; // the turn of the newest state written
};

} // namespace quorvel
