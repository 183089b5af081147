#pragma once

#include "platform/foundation/UniqueFd.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

// A folder held open by its descriptor, for files written where an agent names them: once
// opened, whatever is written, renamed or copied through it lands in that folder, however the
// names on the way to it are swapped for links meanwhile. Nothing here replaces a file unless
// the caller asks for it, and then only the name itself (a link there is replaced, never followed).
class OpenFolder {
public:
    enum class Existing { keep, replace };

    // The folder root/relative, every component below root opened with O_DIRECTORY | O_NOFOLLOW
    // (made when missing and `make` is set): a symbolic link on the way is refused, never
    // entered. `relative` is made of plain names ("a/b", or empty for root itself; no "." or
    // ".."). Throws FileSystemError.
    static OpenFolder below(const QString &root, const QString &relative, bool make);

    int fd() const { return m_fd.get(); }
    const QString &path() const { return m_path; }
    QString pathOf(const QString &name) const;

    // Whether anything, a dangling link included, is at name.
    bool contains(const QString &name) const;
    // Moves the file at source in as `name` (renameat2 with RENAME_NOREPLACE). Across file
    // systems it is copied into a hidden new file of this folder first, which is then renamed
    // the same way, and the source removed. Throws FileSystemError (itemExists when the name is
    // taken); on a failure nothing is left here. Existing::replace replaces a file at name instead.
    void moveIn(const QString &source, const QString &name, Existing existing = Existing::keep) const;
    // moveIn under the first free one of name, "<stem>-2<suffix>", "<stem>-3<suffix>", ... (at
    // most 100; the suffix starts at the name's last "."). Returns the name taken.
    QString moveInUnderFreeName(const QString &source, const QString &name) const;
    // Writes `bytes` as the new file `name` (mode 0644 less the umask), complete or not at all:
    // a hidden partial file first, then a no-replace rename. Throws FileSystemError.
    // Existing::replace replaces a file at name instead, in one rename.
    void writeNewFile(const QString &name, const QByteArray &bytes, Existing existing = Existing::keep) const;

private:
    OpenFolder(UniqueFd fd, QString path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    // Renames the hidden file `partial` of this folder to name, or removes it and throws.
    void publish(const QByteArray &partial, const QString &name, Existing existing = Existing::keep) const;
    // A new hidden file of this folder, opened for writing, and its name.
    std::pair<UniqueFd, QByteArray> newPartialFile(const QString &name) const;

    UniqueFd m_fd;
    QString m_path;
};

} // namespace quorvel
