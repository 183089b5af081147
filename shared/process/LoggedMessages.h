#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace quorvel {

// What another process, a child program of ours, wrote to the application log while it ran:
// the caller notes where the log ends before it starts the child and reads the messages
// appended since once the child has ended. The log is shared by every process of the user, so
// lines of others that ran meanwhile under the same categories are among them.
class LoggedMessages {
public:
    LoggedMessages() = delete;

    // Where the log file at `path` ends now; the file need not exist yet.
    struct Mark {
        QString path;
        ino_t inode = 0;
        qint64 bytes = 0;
        // The last bytes before the end, found again in a file that was cut since.
        QByteArray tail;
    };
    static Mark end(const QString &path);

    // The messages (the text after the category, as the line holds it) of the lines appended
    // since `mark` whose category is one of `categories`, in file order. In a file cut since (a
    // new session caps its size) they follow the mark's tail; a file replaced since is read
    // whole. At most `maxBytes` of the file's end are read.
    static QStringList since(const Mark &mark, const QSet<QString> &categories, qint64 maxBytes = 8 * 1024 * 1024);
};

} // namespace quorvel
