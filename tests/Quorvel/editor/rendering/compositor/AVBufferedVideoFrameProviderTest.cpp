/*
 * The tests ask AVBufferedVideoFrameProvider for single frames of generated clips and check the
 * size, the content and the log lines that come back. Colour clips show a different colour in each
 * second and counted clips show their frame number, so the picture itself tells which moment was
 * read. Some tests reuse one provider over several requests on purpose, since it keeps state per
 * file, such as the duration.
 */
#include "Quorvel/editor/rendering/compositor/AVBufferedVideoFrameProvider.h"

#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The colour is packed as 0xRRGGBB. Each channel may be off by 8, because video compression and
// colour conversion do not return exact values.
bool centreShows(const QImage &image, unsigned rgb)
{
    const QColor seen = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(seen.red() - int(rgb >> 16)) <= 8 && std::abs(seen.green() - int((rgb >> 8) & 0xFF)) <= 8
        && std::abs(seen.blue() - int(rgb & 0xFF)) <= 8;
}

// The frame number a counted clip's picture shows in its upper half, ten bits from the left.
int shownFrameNumber(const QImage &image)
{
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        // The width is split into ten cells and each is sampled at its middle: in a picture 320
        // wide, bit 0 is read at x = 16 and bit 9 at x = 304. The leftmost cell is the lowest bit,
        // so frame 30 (binary 11110) has cells 1 to 4 bright.
        if (qGray(image.pixel((2 * bit + 1) * image.width() / 20, image.height() / 4)) > 128)
            number |= 1 << bit;
    }
    return number;
}

} // namespace

TEST(BufferedFrameProvider, TolerancesAndClampedTimes)
{
    // The tolerance is half a frame, 1/60 s at 30 frames a second, but does not fall below 1/120
    // s: 240 frames a second would otherwise give 1/480. A rate of zero or NaN falls back to 1/30.
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(30), 1.0 / 60);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(240), 1.0 / 120);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(0), 1.0 / 30);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(NAN), 1.0 / 30);
    // A time past the end becomes one millisecond before it, here 10 - 0.001.
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(12, 10), 9.999);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(-1, 10), 0);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(NAN, 10), 0);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(-1, 0), 0);
    // A duration of zero sets no upper bound, so 3 passes through; the lower bound of zero still
    // holds, as the line above shows.
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(3, 0), 3);
}

TEST(BufferedFrameProvider, ReadsTheFrameNearestTheTimeWithinItsSizeLimit)
{
    ScratchDir scratch;
    const QString uhd = makeColourClip(scratch.path(), QStringLiteral("uhd.mp4"), 3840, 2160, 3);
    const QString hd = makeColourClip(scratch.path(), QStringLiteral("hd.mp4"), 1280, 720, 3);
    const QString rotated = makeRotatedClip(scratch.path());
    ASSERT_FALSE(uhd.isEmpty() || hd.isEmpty() || rotated.isEmpty());

    AVBufferedVideoFrameProvider limited(QSize(1920, 1080));
    AVBufferedVideoFrameProvider unlimited;
    struct Case {
        const char *name;
        AVBufferedVideoFrameProvider *provider;
        QString path;
        double time;
        QSize size;
        // The second of the clip whose colour is expected at the centre; -1 leaves the colour
        // unchecked, as for the turned clip.
        int second;
    };
    // The clips last 3 seconds, so a request at 60 is read at about 2.999 and shows the colour of
    // second 2. The limited provider moves between two files and comes back to one, so state kept
    // for one file must not leak into another.
    const Case cases[] = {
        {"4K shrunk to the limit", &limited, uhd, 1.5, {1920, 1080}, 1},
        {"720p not enlarged", &limited, hd, 0, {1280, 720}, 0},
        {"no limit keeps the size", &unlimited, uhd, 2.2, {3840, 2160}, 2},
        {"past the end reads the last frame", &limited, hd, 60, {1280, 720}, 2},
        {"a negative time reads the first", &limited, hd, -3, {1280, 720}, 0},
        {"the same file again", &limited, hd, 1.1, {1280, 720}, 1},
        {"a turned track comes upright", &unlimited, rotated, 0.5, {240, 320}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> frame = c.provider->frame(c.path, c.time);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), c.size);
        if (c.second >= 0) {
            EXPECT_TRUE(centreShows(*frame, colourClipRgb(c.second)));
        }
    }
    EXPECT_FALSE(limited.frame(scratch.filePath(QStringLiteral("missing.mp4")), 1));
    const std::optional<QImage> async = runTask(limited.frameAsync(hd, 2.5));
    ASSERT_TRUE(async);
    EXPECT_TRUE(centreShows(*async, colourClipRgb(2)));
}

// A limit on one side alone limits that side; a shrink of less than a thousandth is not made.
TEST(BufferedFrameProvider, ALimitOfOneSideOrAHairUnderTheFrameIsTakenAsGiven)
{
    ScratchDir scratch;
    const QString hd = makeColourClip(scratch.path(), QStringLiteral("hd.mp4"), 1280, 720, 2);
    ASSERT_FALSE(hd.isEmpty());
    // A side of 0 is no limit. The smaller ratio scales both sides: 1000/1280 is 0.78125, and 720
    // times that is 562.5, which becomes 563. With 1279/1280 the shrink is about 0.0008, under the
    // thousandth that counts.
    const struct {
        const char *name;
        QSize limit;
        QSize size;
    } cases[] = {
        {"width alone", {640, 0}, {640, 360}},
        {"height alone", {0, 360}, {640, 360}},
        {"a scale of 0.9992 leaves the frame whole", {1279, 720}, {1280, 720}},
        {"an uneven scale rounds outward", {1000, 720}, {1000, 563}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AVBufferedVideoFrameProvider provider(c.limit);
        const std::optional<QImage> frame = provider.frame(hd, 0.5);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), c.size);
        EXPECT_TRUE(centreShows(*frame, colourClipRgb(0)));
    }
}

// Each request says in one line what it found or why it found nothing; a file that turns
// unreadable under an open session is reported as the reader it could not make.
TEST(BufferedFrameProvider, EachRequestLogsWhatItFoundOrWhyNot)
{
    ScratchDir scratch;
    const QString hd = makeColourClip(scratch.path(), QStringLiteral("hd.mp4"), 320, 180, 2);
    const QString tone = makeTone(scratch.path(), 1);
    ASSERT_FALSE(hd.isEmpty() || tone.isEmpty());
    const QString missing = scratch.filePath(QStringLiteral("missing.mp4"));
    AVBufferedVideoFrameProvider provider;
    const QString category = QStringLiteral("AVBufferedVideoFrameProvider");

    // The log is emptied after the clips are made, so the list compared below holds what the three
    // requests wrote, in their order.
    resetApplicationLog();
    EXPECT_TRUE(provider.frame(hd, 1.5));
    EXPECT_FALSE(provider.frame(missing, 1));
    // The tone is a file that exists but has no picture, so it must get a different message from
    // the missing one.
    EXPECT_FALSE(provider.frame(tone, 0.5));
    EXPECT_EQ(applicationLogMessages(category),
              (QStringList{QStringLiteral("[AVBufferedVideoFrameProvider] Recovered image-generator decoder malfunction at "
                                          "1.500000s using sample 1.500000s"),
                           QStringLiteral("[AVBufferedVideoFrameProvider] File not found: ") + missing,
                           QStringLiteral("[AVBufferedVideoFrameProvider] No video track found for: ") + tone}));

    // The session stays; the file under it is nothing a reader can open.
    struct stat before {};
    // Size and times are noted first, so that the file can be filled with zeros and still look
    // unchanged from outside.
    ASSERT_EQ(::stat(QFile::encodeName(hd).constData(), &before), 0);
    {
        // The file has to be closed before its times are set back, since a write still waiting in
        // the buffer would change them again; the inner scope sees to that.
        QFile file(hd);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(qsizetype(before.st_size), '\0')), qint64(before.st_size));
    }
    // utimensat expects the access time first and the modification time second. Both are restored
    // to the nanosecond, so neither size nor time hints that the content changed.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(hd).constData(), times, 0), 0);
    resetApplicationLog();
    EXPECT_FALSE(provider.frame(hd, 0.5));
    const QStringList lines = applicationLogMessages(category);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[AVBufferedVideoFrameProvider] Failed to create recovery reader for ") + hd
                                    + QStringLiteral(": ")))
        << lines[0].toStdString();
    // Being longer than the prefix means that a reason follows the colon; its wording is left
    // open.
    EXPECT_GT(lines[0].size(), (QStringLiteral("[AVBufferedVideoFrameProvider] Failed to create recovery reader for ") + hd
                                + QStringLiteral(": ")).size());
}

// A recovered frame is the sample whose start lies nearest the time, whichever frame is on screen
// then; in the last frame's later half, where no start lies near, it is the last frame.
TEST(BufferedFrameProvider, RecoversTheSampleNearestTheTime)
{
    ScratchDir scratch;
    const QString counted = makeCountedFlashBeepClip(scratch.path(), QStringLiteral("counted.mp4"), 3, 30);
    ASSERT_FALSE(counted.isEmpty());
    AVBufferedVideoFrameProvider provider;
    // At 30 frames a second, frame n starts at n/30. Time 1.005 is 30.15 frames in, so start 30 is
    // nearest; 1.02 is 30.6 and gives 31, although frame 30 is on screen then. Time 2.99 is 89.7,
    // but the clip ends with frame 89, so that one is returned.
    const struct {
        const char *name;
        double time;
        int frame;
    } cases[] = {
        {"early in a frame", 1.005, 30},
        {"two thirds into a frame, the next start nearer", 1.02, 31},
        {"the last instant of a frame", 1.033, 31},
        {"in the last frame's later half", 2.99, 89},
        {"past the end", 60, 89},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> recovered = provider.frame(counted, c.time);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(shownFrameNumber(*recovered), c.frame);
    }
}

// A file replaced on disk after its first request keeps the duration it was first read with: a
// time past that end is read at its last millisecond.
TEST(BufferedFrameProvider, AFileReplacedOnDiskKeepsItsFirstDuration)
{
    ScratchDir scratch;
    const QString shorter = makeColourClip(scratch.path(), QStringLiteral("short.mp4"), 320, 180, 2);
    const QString longer = makeColourClip(scratch.path(), QStringLiteral("long.mp4"), 320, 180, 4);
    ASSERT_FALSE(shorter.isEmpty() || longer.isEmpty());
    AVBufferedVideoFrameProvider provider;
    // This request makes the provider read and keep the 2-second duration; the replacement must
    // come after it.
    const std::optional<QImage> first = provider.frame(shorter, 0.5);
    ASSERT_TRUE(first);
    EXPECT_TRUE(centreShows(*first, colourClipRgb(0)));
    // The rename puts the longer clip under the same path in one step; both names lie in one
    // folder, so no copy between file systems is involved.
    ASSERT_EQ(::rename(QFile::encodeName(longer).constData(), QFile::encodeName(shorter).constData()), 0);

    // With the kept duration, 3.5 becomes 1.999 and shows second 1 of the new file. Had the new
    // 4-second duration been read, the colour would be that of second 3.
    const std::optional<QImage> late = provider.frame(shorter, 3.5);
    ASSERT_TRUE(late);
    EXPECT_TRUE(centreShows(*late, colourClipRgb(1)));
}
