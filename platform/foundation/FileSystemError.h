#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

namespace quorvel {

// The one error of the filesystem helpers (paths, atomic writes, locks, copy and remove).
class FileSystemError : public QuorvelError {
public:
    enum class Kind {
        lockTimedOut,        // another holder kept the lock past the wait bound
        ioFailed,            // a system call failed; errorNumber says why
        unsafeTemporaryRoot, // the private temporary root is not ours alone
        itemExists,          // the destination of a copy is taken
        unsupportedItem,     // neither file, folder nor symbolic link
        notRegularFile,      // a bounded read found a pipe, device, socket or folder
        tooLarge,            // a bounded read found more bytes than its cap; detail holds the cap
        socketPathTooLong,   // a socket address cannot hold the path; detail holds its length
    };

    FileSystemError(Kind kind, QString path, int errorNumber = 0, QString detail = {});

    Kind kind() const { return m_kind; }
    const QString &path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }
    // The failing operation ("flock", "Opening the lock file", ...) for ioFailed.
    const QString &detail() const { return m_detail; }
    // One line of English for logs and users.
    QString description() const;

    // The failing call's errno as a FileSystemError about path.
    static FileSystemError fromErrno(const QString &path, const QString &operation);

private:
    Kind m_kind;
    QString m_path;
    int m_errorNumber;
    QString m_detail;
};

} // namespace quorvel
