/*
 * Places different kinds of item at a path and checks that BoundedFile::read either returns the
 * whole contents or throws a FileSystemError that names the path. A table covers sizes around the
 * cap, links and items that are not regular files; proc files and listening sockets have tests of
 * their own.
 */
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::testing::ScratchDir;

namespace {

// A failed ASSERT leaves only this helper, so the calling test goes on to its read. The file is
// closed on return, which puts the bytes in place before anything reads them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A row must set either contents or failure: the loop looks at contents first and otherwise
// dereferences failure without a check.
struct Case {
    const char *name;
    std::function<void(const QString &path)> make; // places the item at path
    qint64 cap;
    std::optional<QByteArray> contents;              // what the read gives, when it succeeds
    std::optional<FileSystemError::Kind> failure;    // or how it fails
    const char *descriptionPart = "";
};

} // namespace

TEST(BoundedFileTest, ReadsRegularFilesUpToTheCapAndRefusesEverythingElse)
{
    // The cap is inclusive, so with a cap of 16 a file of 16 bytes is returned whole and one of 17
    // is refused, not cut short. The named pipe has no writer, so a plain blocking open for
    // reading would hang the test there.
    const Case cases[] = {
        {"small file", [](const QString &p) { writeBytes(p, "hello"); }, 16, QByteArray("hello"), {}},
        {"empty file", [](const QString &p) { writeBytes(p, ""); }, 16, QByteArray(), {}},
        {"exactly the cap", [](const QString &p) { writeBytes(p, QByteArray(16, 'x')); }, 16, QByteArray(16, 'x'), {}},
        {"one byte past the cap", [](const QString &p) { writeBytes(p, QByteArray(17, 'x')); }, 16, {},
         FileSystemError::Kind::tooLarge, "larger than 16 bytes"},
        {"link to a regular file", [](const QString &p) {
             // Links are followed and the target decides: this one is read, while the link to
             // /dev/zero is refused.
             writeBytes(p + ".target", "linked");
             ASSERT_EQ(::symlink(native(p + ".target").constData(), native(p).constData()), 0);
         }, 16, QByteArray("linked"), {}},
        {"missing", [](const QString &) {}, 16, {}, FileSystemError::Kind::ioFailed, "No such file"},
        {"named pipe", [](const QString &p) { ASSERT_EQ(::mkfifo(native(p).constData(), 0600), 0); }, 16, {},
         FileSystemError::Kind::notRegularFile, "not a regular file"},
        {"link to /dev/zero", [](const QString &p) { ASSERT_EQ(::symlink("/dev/zero", native(p).constData()), 0); },
         16, {}, FileSystemError::Kind::notRegularFile, "not a regular file"},
        {"folder", [](const QString &p) { ASSERT_EQ(::mkdir(native(p).constData(), 0700), 0); }, 16, {},
         FileSystemError::Kind::notRegularFile, "not a regular file"},
        {"large file", [](const QString &p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Sets the length without writing any data, giving a file 25 times the cap of 4 MiB.
             ASSERT_TRUE(file.resize(100 * BoundedFile::mebibyte));
         }, 4 * BoundedFile::mebibyte, {}, FileSystemError::Kind::tooLarge, "larger than 4 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row, since all rows use the same file name.
        const ScratchDir scratch;
        const QString path = scratch.filePath(QStringLiteral("item.json"));
        c.make(path);
        if (c.contents) {
            EXPECT_EQ(BoundedFile::read(path, c.cap), *c.contents);
            continue;
        }
        try {
            BoundedFile::read(path, c.cap);
            // Reached only when nothing was thrown; without it, a read that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "read succeeded";
        } catch (const FileSystemError &error) {
            EXPECT_EQ(error.kind(), *c.failure);
            EXPECT_TRUE(error.description().contains(path)) << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(QLatin1String(c.descriptionPart)))
                << error.description().toStdString();
        }
    }
}

TEST(BoundedFileTest, ReadsProcFilesThatReportNoSize)
{
    // Files in /proc report a size of 0 although they have contents, so a reader that trusted the
    // size would return nothing here.
    const QByteArray status = BoundedFile::read(QStringLiteral("/proc/self/status"), 64 * BoundedFile::kibibyte);
    EXPECT_TRUE(status.contains("Threads:"));
}

TEST(BoundedFileTest, AListeningSocketIsRefusedWithoutBlocking)
{
    const quorvel::testing::SocketDir scratch;
    // The name is kept to one letter because sun_path holds only about a hundred bytes, and
    // snprintf would cut a longer path short.
    const QString path = scratch.filePath(QStringLiteral("s"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", native(path).constData());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // With a listener in place, the refusal cannot come from the socket merely being unused.
    ASSERT_EQ(::listen(fd, 1), 0);
    try {
        BoundedFile::read(path, 16);
        ADD_FAILURE() << "read succeeded";
    } catch (const FileSystemError &error) {
        // Opening a socket file fails outright (ENXIO); either way nothing is read.
        EXPECT_TRUE(error.description().contains(path));
    }
    ::close(fd);
}
