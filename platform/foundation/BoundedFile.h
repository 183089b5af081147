#pragma once

#include "platform/foundation/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

struct stat;

namespace quorvel::BoundedFile {

// The one way this system reads a whole file that another process may have written (every
// file of a workspace, which the running agent can replace at will, and the files of other
// programs). Opened without blocking, so a named pipe never stalls the reader; refused unless
// the open descriptor is a regular file, so a device such as /dev/zero, a socket or a folder
// is never read; and refused once it holds more than maxBytes, of which at most maxBytes + 1
// are read. Symbolic links are followed, as any open does.
//
// status, when given, receives the open descriptor's status, so that a caller can stamp what it
// read with the file's own identity and time.
//
// Throws FileSystemError: ioFailed when it cannot be opened or read (errorNumber ENOENT for a
// missing file), notRegularFile, or tooLarge; each description names the file.
QByteArray read(const QString &path, qint64 maxBytes, struct ::stat *status = nullptr);

// read() of the file at root/relative reached through no symbolic link: every folder below root
// and the file itself are opened with O_NOFOLLOW, one name at a time, so a link planted anywhere
// on the way (or swapped in meanwhile) is refused rather than followed out of root. root itself
// is opened as given. relative is made of plain names; "." pieces and doubled "/" are skipped,
// ".." is refused. A link on the way is notRegularFile; otherwise throws as read() does, each
// description naming root/relative.
QByteArray readInside(const QString &root, const QString &relative, qint64 maxBytes);

// The file opened and judged as read() opens and judges it, read from its start in pieces of at
// most pieceBytes, each handed to `piece` in order, until the file ends or `piece` answers false:
// however large the file, no more than one piece is held at a time, and a caller that has its
// answer stops reading. Throws as read() does, never tooLarge.
void readPieces(const QString &path, qint64 pieceBytes, const std::function<bool(QByteArrayView)> &piece);

// The same reading for a caller that pulls the bytes (a parser that asks for more as it goes):
// each next() gives the following piece of at most pieceBytes, an empty one at the end of the
// file. The piece stays valid until the next call. Opening throws as read() does, never
// tooLarge; next() throws ioFailed when a read fails.
class PieceReader {
public:
    PieceReader(const QString &path, qint64 pieceBytes);
    QByteArrayView next();

private:
    QString m_path;
    UniqueFd m_file;
    QByteArray m_buffer;
};

// The last maxBytes of the file (all of it when it holds no more), opened and judged as read()
// opens and judges it; fileBytes, when given, receives the file's whole size, so a caller can
// say how much of its start was left out. Throws as read() does, never tooLarge.
QByteArray readTail(const QString &path, qint64 maxBytes, qint64 *fileBytes = nullptr);

// A tool's output file as text for a report, trimmed of white space: whole when it holds at most
// maxBytes; past that its end (where a tool tells why it failed), from a whole character on, under
// a line that says how many bytes of its start were left out. Throws as readTail() does.
QString readOutputText(const QString &path, qint64 maxBytes);

// read() for callers to whom any failure means "nothing there": absent instead of a throw.
std::optional<QByteArray> readIfReadable(const QString &path, qint64 maxBytes);

// Common caps, so that callers pick a size class rather than invent a number.
inline constexpr qint64 kibibyte = 1024;
inline constexpr qint64 mebibyte = 1024 * kibibyte;

} // namespace quorvel::BoundedFile
