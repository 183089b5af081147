#pragma once

#include "platform/foundation/UniqueFd.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace quorvel {

// A request body read from disk as it goes out: fixed bytes before and after the content of one
// file, so that a multipart form around a large workspace file never sits in memory. The file is
// opened without blocking and must be a regular file of at most maxFileBytes (a workspace file
// may be a planted pipe or device); its size is fixed when it is opened, and a file that shrinks
// meanwhile fails the read rather than sending a body shorter than announced.
class FramedFileBody : public QIODevice {
public:
    // Opened for reading. Throws FileSystemError (notRegularFile, tooLarge, ioFailed) naming the
    // file; a negative maxFileBytes means no cap.
    FramedFileBody(const QString &path, QByteArray head, QByteArray tail, qint64 maxFileBytes, QObject *parent = nullptr);

    qint64 fileSize() const { return m_fileSize; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_head.size() + m_fileSize + m_tail.size(); }
    bool seek(qint64 position) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    UniqueFd m_file;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_fileSize = 0;
    qint64 m_offset = 0;
};

} // namespace quorvel
