/*
 * Checks the hashes and the change test of AssetFingerprint against MD5 values computed here with
 * QCryptographicHash. The fixture writes files and sets their modification times to fixed seconds,
 * so size, time and content can be varied one by one. The change test gets stored fingerprints
 * chosen so that a different step decides in different rows. The last test depends on its order of
 * calls, because hasContentChanged remembers a verified time that later calls use.
 */
#include "Quorvel/editor/services/backend/AssetFingerprint.h"

#include "tests/testkit/TestEnvironment.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace quorvel {
namespace {

// With i * 7 alone the bytes would repeat every 256; the i / 251 term stretches that to 251 * 128
// = 32128. A window read from a slightly wrong offset therefore gives another hash.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

class AssetFingerprintTest : public ::testing::Test {
protected:
    // Writing to a name again replaces the content under the same path, which the last test uses
    // to edit a file that was already checked.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Moves the file's modification time, leaving its bytes.
    static void touch(const QString &path, double secondsSince1970)
    {
        timeval times[2];
        // utimes takes the access time first and the modification time second. Both get the same
        // whole second, and a fraction in the argument is dropped.
        times[0].tv_sec = times[1].tv_sec = time_t(secondsSince1970);
        times[0].tv_usec = times[1].tv_usec = 0;
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    }

    testing::ScratchDir scratch;
};

// Up to 65536 bytes the quick hash equals the content hash. At 65537 the first and last windows
// overlap in 65535 bytes, and both are still hashed in full, 131072 bytes together.
TEST_F(AssetFingerprintTest, QuickHashesReadTwoWindowsAndContentHashesEverything)
{
    struct Case {
        const char *name;
        qint64 size;
    };
    for (const Case c : {Case{"one window", 65536}, Case{"one byte more", 65537}, Case{"large", 3 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patterned(c.size);
        const QString path = write(QStringLiteral("f.bin"), bytes);
        EXPECT_EQ(AssetFingerprint::contentMD5(path), md5Hex(bytes));
        const QByteArray windows = c.size <= 65536 ? bytes : bytes.left(65536) + bytes.right(65536);
        EXPECT_EQ(AssetFingerprint::quickHash(path), md5Hex(windows));
        EXPECT_EQ(AssetFingerprint::fileSize(path), quint64(c.size));
    }
    // An empty file has a content hash but no quick hash, so having one does not imply having the
    // other.
    const QString empty = write(QStringLiteral("empty"), {});
    EXPECT_EQ(AssetFingerprint::contentMD5(empty), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(AssetFingerprint::quickHash(empty));
}

TEST_F(AssetFingerprintTest, MissingFilesLinksAndFoldersGiveNothing)
{
    const QString target = write(QStringLiteral("private.txt"), "secret");
    const QString link = scratch.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    // The link points to a readable file and still gives nothing, so links are not followed for
    // hashing.
    for (const QString &path : {scratch.filePath(QStringLiteral("missing")), link, scratch.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(AssetFingerprint::contentMD5(path));
        EXPECT_FALSE(AssetFingerprint::quickHash(path));
    }
    EXPECT_FALSE(AssetFingerprint::modificationTime(scratch.filePath(QStringLiteral("missing"))));
    const StoredWorkspaceFingerprint recorded{md5Hex("x"), std::nullopt, std::nullopt, std::nullopt};
    // With no file to look at, the third argument becomes the answer: true counts the file as
    // changed, false as unchanged.
    EXPECT_TRUE(AssetFingerprint::hasContentChanged(scratch.filePath(QStringLiteral("missing")), recorded, true));
    EXPECT_FALSE(AssetFingerprint::hasContentChanged(scratch.filePath(QStringLiteral("missing")), recorded, false));
}

TEST_F(AssetFingerprintTest, TheChangeCheckDecidesByTheCheapestTest)
{
    const QByteArray bytes = patterned(100000);
    const QString path = write(QStringLiteral("clip.mp4"), bytes);
    touch(path, 1700000000);
    const QString md5 = md5Hex(bytes);
    struct Case {
        const char *name;
        StoredWorkspaceFingerprint stored;
        bool changed;
    };
    // The rows follow the order of the steps. Without a usable MD5 the answer is unchanged,
    // although size 1 is not 100000. A matching time also ends the check, even against another
    // MD5, and half a microsecond of difference still matches. Then size, quick hash and full hash
    // decide. The stored time 1.0 in the last two rows cannot match, so they reach the MD5, which
    // is trimmed but compared with regard to letter case.
    const Case cases[] = {
        {"no recorded MD5", {std::nullopt, std::nullopt, 1, std::nullopt}, false},
        {"blank recorded MD5", {QStringLiteral("   "), std::nullopt, 1, std::nullopt}, false},
        {"same time, other bytes recorded", {md5Hex("other"), std::nullopt, std::nullopt, 1700000000.0000005}, false},
        {"other size", {md5, std::nullopt, 10, std::nullopt}, true},
        {"other quick hash", {md5, md5Hex("q"), 100000, std::nullopt}, true},
        {"upper-case MD5", {md5.toUpper(), std::nullopt, 100000, 1.0}, true},
        {"same content", {QStringLiteral(" ") + md5 + QStringLiteral("\n"), std::nullopt, 100000, 1.0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssetFingerprint::hasContentChanged(path, c.stored, false), c.changed);
    }
}

TEST_F(AssetFingerprintTest, ATouchedFileIsHashedOncePerRun)
{
    const QByteArray bytes = patterned(70000);
    const QString path = write(QStringLiteral("touched.png"), bytes);
    touch(path, 1600000000);
    // MD5 and size are right but the time is not, so the first check has to hash the content
    // before it can answer unchanged.
    const StoredWorkspaceFingerprint stored{md5Hex(bytes), std::nullopt, quint64(bytes.size()), 1500000000.0};
    EXPECT_FALSE(AssetFingerprint::matchesVerifiedModificationTime(path));
    EXPECT_FALSE(AssetFingerprint::hasContentChanged(path, stored, true));
    EXPECT_TRUE(AssetFingerprint::matchesVerifiedModificationTime(path));
    // Unreadable now: only the verified table can still answer, and it does.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    // Root can read a file with mode 0, so the check would show nothing there. The argument true
    // is the one that makes a missing file count as changed, so the answer false comes from the
    // table.
    if (::geteuid() != 0) {
        EXPECT_FALSE(AssetFingerprint::hasContentChanged(path, stored, true));
    }
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Same size, other bytes, new time: the full hash runs again and the entry goes.
    QByteArray edited = bytes;
    // XOR with a nonzero value is certain to change the byte, and the length stays 70000, so the
    // size cannot give the edit away.
    edited[35000] = char(edited[35000] ^ 0x55);
    write(QStringLiteral("touched.png"), edited);
    // The time must differ from the verified 1600000000; with the same time the table could answer
    // unchanged and the edit would go unnoticed.
    touch(path, 1600000100);
    EXPECT_TRUE(AssetFingerprint::hasContentChanged(path, stored, false));
    EXPECT_FALSE(AssetFingerprint::matchesVerifiedModificationTime(path));
}

} // namespace
} // namespace quorvel
