/*
 * Checks how file digests are computed and how a stored fingerprint is judged against the file on
 * disk. A matching modification time settles the check without hashing; otherwise a different size
 * or quick digest is enough to report a change, and the full digest decides the rest. Unchanged
 * content under a new time gives back a refreshed fingerprint, and the verified digest is
 * remembered for that time. The fixture therefore sets modification times explicitly.
 */
#include "shared/local-api/AssetFingerprints.h"
#include "shared/local-api/FCPMediaError.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace FP = quorvel::AssetFingerprints;

namespace {

// The bytes repeat every 251 positions, which does not divide 65536, so neighbouring 64 KiB blocks
// differ and hashing the wrong block is noticed.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

// Sets the file's modification time to whole seconds plus nanoseconds.
void setModificationTime(const QString &path, qint64 seconds, long nanoseconds)
{
    // Index 0 is the access time, index 1 the modification time. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(AssetFingerprints, DigestsOfWholeFilesAndOfHeadAndTail)
{
    ScratchDir scratch;
    struct Case {
        const char *name;
        qsizetype size;
        std::function<QString(const QByteArray &)> quick;
    };
    // Up to 64 KiB the quick digest covers the whole file once. Beyond that it joins the first and
    // last 65536 bytes even where they overlap: with 100000 bytes the tail starts at 34464, so
    // 31072 bytes count twice.
    const Case cases[] = {
        {"empty", 0, [](const QByteArray &) { return QString(); }},
        {"small", 1000, [](const QByteArray &b) { return md5(b); }},
        {"exactly 64 KiB", 65536, [](const QByteArray &b) { return md5(b); }},
        {"overlapping head and tail", 100000, [](const QByteArray &b) { return md5(b.left(65536) + b.right(65536)); }},
        {"large", 3 * 1024 * 1024 + 7, [](const QByteArray &b) { return md5(b.left(65536) + b.right(65536)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patterned(c.size);
        const QString path = scratch.filePath(QString::fromLatin1(c.name));
        writeBytes(path, bytes);
        EXPECT_EQ(FP::computeContentMD5(path), md5(bytes));
        const QString quick = c.quick(bytes);
        EXPECT_EQ(FP::computeQuickMD5(path), quick.isEmpty() ? std::nullopt : std::optional(quick));
        EXPECT_EQ(FP::readFileSizeBytes(path), quint64(c.size));
    }
    EXPECT_EQ(FP::computeContentMD5(scratch.filePath("absent")), std::nullopt);
    EXPECT_EQ(FP::computeContentMD5(scratch.path()), std::nullopt);  // a folder is never hashed
}

TEST(AssetFingerprints, OnlyContentMD5IsWrittenWhenAlone)
{
    const AssetStoredFingerprint alone{QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt};
    // Absent values are left out rather than written as null, and the spacing is compared byte for
    // byte.
    EXPECT_EQ(FP::encode(alone), QByteArray("{\n  \"content_md5\" : \"abc\"\n}"));
    EXPECT_EQ(FP::decode(R"({"content_md5":"abc"})"), alone);
}

class FingerprintCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeBytes(path, content);
        setModificationTime(path, 1700000000, 250000000);
    }
    // Matches the file as SetUp leaves it, so a test can alter single fields. The fraction .25 is
    // exact in a double and equals the 250000000 nanoseconds set above.
    AssetStoredFingerprint stored() const
    {
        return {md5(content), md5(content.left(65536) + content.right(65536)), quint64(content.size()), 1700000000.25};
    }

    ScratchDir scratch;
    QString path = scratch.filePath("clip.mov");
    QByteArray content = patterned(200000);
};

TEST_F(FingerprintCheck, ModificationTimesWithinAMicrosecondAreEqual)
{
    auto fingerprint = stored();
    fingerprint.contentMD5 = QStringLiteral("not the digest");  // nothing may be hashed
    // Half a microsecond survives rounding here, where neighbouring doubles are about 0.24
    // microseconds apart.
    fingerprint.modificationTimeSeconds = 1700000000.2500005;
    EXPECT_FALSE(FP::checkStoredFingerprint(path, fingerprint, true).changed);

    fingerprint.modificationTimeSeconds = 1700000000.252;  // two milliseconds apart: the digest decides
    EXPECT_TRUE(FP::checkStoredFingerprint(path, fingerprint, true).changed);
}

TEST_F(FingerprintCheck, ATouchedFileWithTheSameContentIsUnchangedAndRefreshed)
{
    setModificationTime(path, 1700000500, 0);
    const auto first = FP::checkStoredFingerprint(path, stored(), true);
    EXPECT_FALSE(first.changed);
    ASSERT_TRUE(first.refreshed.has_value());
    EXPECT_EQ(first.refreshed->modificationTimeSeconds, 1700000500.0);
    EXPECT_EQ(first.refreshed->contentMD5, md5(content));
    EXPECT_TRUE(FP::isVerifiedAtCurrentModificationTime(path));

    // The next check at the same time answers from the verified cache; the cache vouches only
    // for the digest it verified, so a stamp replaced by another digest is still found changed.
    const auto again = FP::checkStoredFingerprint(path, stored(), true);
    // stored() still holds the old time, so a plain time comparison cannot give this answer.
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.refreshed, first.refreshed);
    auto stale = stored();
    stale.contentMD5 = QStringLiteral("ffffffffffffffffffffffffffffffff");
    EXPECT_TRUE(FP::checkStoredFingerprint(path, stale, true).changed);
}

TEST_F(FingerprintCheck, SizeQuickDigestAndUnreadableFilesDecide)
{
    auto otherSize = stored();
    // A time far from the real one gets past the time comparison, and passing false means an
    // unreadable file could not produce the expected true.
    otherSize.modificationTimeSeconds = 1.0;
    otherSize.fileSizeBytes = 5;
    EXPECT_TRUE(FP::checkStoredFingerprint(path, otherSize, false).changed);

    auto otherQuick = stored();
    otherQuick.modificationTimeSeconds = 1.0;
    // Size and full digest still match, so the quick digest alone reports the change.
    otherQuick.quickMD5 = md5("x");
    EXPECT_TRUE(FP::checkStoredFingerprint(path, otherQuick, false).changed);

    auto noDigest = stored();
    noDigest.contentMD5 = QStringLiteral(" \n");
    const auto blank = FP::checkStoredFingerprint(path, noDigest, true);
    EXPECT_FALSE(blank.changed);
    EXPECT_FALSE(blank.refreshed.has_value());

    QFile::remove(path);
    // With the file gone, the third argument becomes the answer.
    for (bool changedWhenUnreadable : {true, false})
        EXPECT_EQ(FP::checkStoredFingerprint(path, stored(), changedWhenUnreadable).changed, changedWhenUnreadable);
}

TEST_F(FingerprintCheck, AsynchronousDigestAndItsFailure)
{
    EXPECT_EQ(runTask(FP::computeContentMD5Async(path)), md5(content));
    // For an absent file the synchronous call returns no value; the asynchronous one throws, with
    // the full path in its message.
    try {
        runTask(FP::computeContentMD5Async(scratch.filePath("gone.mov")));
        FAIL() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Failed to compute MD5 for ") + scratch.filePath("gone.mov") + ".");
    }
}

} // namespace
