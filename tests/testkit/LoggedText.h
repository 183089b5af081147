#pragma once

#include "shared/process/LoggingService.h"
#include "tests/testkit/FileContents.h"

#include <QFile>
#include <QString>

#include <memory>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Where the application log ended when the running test began. Every program that reads the log
// keeps it, so that a test reads only the lines logged since: the lines of the tests before it
// never answer its searches, and the program's tests pass in any order and run whole.
class LogAtTestStart : public ::testing::EmptyTestEventListener {
public:
    // The log file, by its path, its inode and its first bytes (a file cut to its tail keeps its
    // inode), and its length. The file is held open: a log removed and made anew would otherwise
    // be free to reuse the inode, and one made in the same millisecond also has the same session
    // banner, so its lines would be taken for the old file's and skipped.
    struct End {
        QString path;
        ino_t inode = 0;
        QByteArray head;
        qint64 bytes = 0;
        std::shared_ptr<QFile> held;
    };
    static End now()
    {
        const QString path = LoggingService::logFilePath();
        struct stat status {};
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly) || ::fstat(file->handle(), &status) != 0)
            return {path, 0, {}, 0, {}};
        const QByteArray head = file->read(512);
        return {path, status.st_ino, head, qint64(status.st_size), std::move(file)};
    }
    static End &atStart()
    {
        static End end;
        return end;
    }
    // The log is opened anew where the test's environment puts it: a test before that moved the
    // data folders would otherwise leave it writing to the file of that test.
    void OnTestStart(const ::testing::TestInfo &) override
    {
        LoggingService::resetForTesting();
        atStart() = now();
    }
};

inline const bool logAtTestStartKept = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogAtTestStart);
    return true;
}();

// What the application log holds since the running test began, the lines still pending written
// first. A log file the test made anew (it removed the log, or moved the data folders) is the
// test's own and read whole, as is one cut to its tail since (a new session caps its size).
inline QString loggedText()
{
    LoggingService::drain();
    const LogAtTestStart::End now = LogAtTestStart::now();
    const LogAtTestStart::End &start = LogAtTestStart::atStart();
    const QByteArray log = fileBytes(now.path);
    const bool sameLog = now.path == start.path && now.inode == start.inode && now.head == start.head
                         && log.size() >= start.bytes;
    return QString::fromUtf8(sameLog ? log.mid(start.bytes) : log);
}

} // namespace quorvel::testing
