/*
 * Checks that readMediaCreationDate() gives the date stored in a picture or video as UTC text, and
 * the file's modification date for audio or where nothing is stored. The first test writes real
 * media files, gives them one shared modification date that differs from the stored dates, and
 * compares each result, which so tells its source. The second feeds texts and EXIF bytes straight
 * to the parsers, also under other time zones.
 */
#include "shared/media/MediaCreationDate.h"
#include "tests/shared/media/MediaImageFixtures.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace quorvel {
namespace {

// Must run after a file's last write, since writing moves the modification time again. ReadWrite
// keeps the contents, where WriteOnly alone would truncate them, but it creates a missing file. A
// failed ASSERT leaves only this helper; the calling test goes on.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST(MediaCreationDateTest, CaptureDatesWithModificationDateFallback)
{
    testing::ScratchDir scratch;
    const QDateTime modified(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    const QByteArray exif = testing::exifWithDateTimeOriginal("2023:07:14 18:05:09");
    const QImage image = testing::twoColourImage(16, 16);

    const QString photo = testing::writeBytes(scratch.filePath(QStringLiteral("photo.jpg")), testing::jpegWithExif(image, exif));
    // Six APP2 segments of 60,000 bytes (a colour profile's size) before the EXIF segment.
    QByteArray profiled = testing::jpegWithExif(image, exif);
    // 0xEA60 is 60,000 and counts the two length bytes themselves, so 59,998 filler bytes follow
    // them. Each insert goes right behind the start marker and pushes the EXIF segment back by
    // 60,002 bytes, 360,012 in total, so a reader that looks only at the start of the file misses
    // the date.
    for (int i = 0; i < 6; ++i)
        profiled.insert(2, QByteArray("\xFF\xE2\xEA\x60", 4) + QByteArray(60'000 - 2, 'p'));
    const QString profiledPhoto = testing::writeBytes(scratch.filePath(QStringLiteral("profiled.jpg")), profiled);
    const QString plainPhoto = scratch.filePath(QStringLiteral("plain.jpg"));
    image.save(plainPhoto);
    const QString png = testing::writeBytes(scratch.filePath(QStringLiteral("edited.png")), testing::pngWithExif(image, exif));
    const QString webp = testing::writeBytes(scratch.filePath(QStringLiteral("shared.webp")), testing::webpWithExif(image, exif));
    const QString tiff = testing::writeBytes(scratch.filePath(QStringLiteral("scan.tif")),
                                             testing::tiffWithDateTimeOriginal(image, "2023:07:14 18:05:09"));
    // The picture's bytes decide, not its name.
    const QString misnamed = testing::writeBytes(scratch.filePath(QStringLiteral("misnamed.jpg")), testing::pngWithExif(image, exif));
    const QByteArray wholePng = testing::pngWithExif(image, exif);
    // The 40 bytes cut away are the 12 of IEND, the chunk's 4-byte checksum and the last 24 of the
    // 64 EXIF bytes. The picture data stays whole, so only the date is lost.
    const QString cutPng = testing::writeBytes(scratch.filePath(QStringLiteral("cut.png")), wholePng.left(wholePng.size() - 40));
    const QString plainPng = scratch.filePath(QStringLiteral("plain.png"));
    image.save(plainPng);
    const QString heic = scratch.filePath(QStringLiteral("photo.heic"));
    ASSERT_TRUE(testing::writeHeic(heic, image, 1, exif));
    const QString tagged = testing::makeClip(scratch.filePath(QStringLiteral("tagged.mp4")), 64, 48, 1, 5,
                                             {QStringLiteral("-metadata"), QStringLiteral("creation_time=2021-03-04T05:06:07Z")});
    const QString audio = scratch.filePath(QStringLiteral("tone.m4a"));
    // This file carries a 2021 creation_time just as the video does, yet its row expects 2020: the
    // audio type alone rules the tag out.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=1"),
                        QStringLiteral("-metadata"), QStringLiteral("creation_time=2021-03-04T05:06:07Z"), audio});
    // The path gone.mov stays out of this list because setModified() would create it, and its row
    // needs a path with no file.
    for (const QString &path : {photo, profiledPhoto, plainPhoto, png, webp, tiff, misnamed, cutPng, plainPng, heic, tagged, audio})
        setModified(path, modified);

    const struct {
        const char *name;
        QString path;
        AssetModelType type;
        std::optional<QString> expected;
    } cases[] = {
        {"JPEG EXIF DateTimeOriginal", photo, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"JPEG EXIF after large segments", profiledPhoto, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"HEIC EXIF DateTimeOriginal", heic, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"photo without EXIF", plainPhoto, AssetModelType::image, QStringLiteral("2020-01-02T03:04:05Z")},
        {"PNG eXIf chunk", png, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"WebP EXIF chunk", webp, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"TIFF EXIF directory", tiff, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"PNG named .jpg", misnamed, AssetModelType::image, QStringLiteral("2023-07-14T18:05:09Z")},
        {"PNG cut off inside its EXIF chunk", cutPng, AssetModelType::image, QStringLiteral("2020-01-02T03:04:05Z")},
        {"PNG without EXIF", plainPng, AssetModelType::image, QStringLiteral("2020-01-02T03:04:05Z")},
        {"video creation time", tagged, AssetModelType::video, QStringLiteral("2021-03-04T05:06:07Z")},
        {"audio always uses the file date", audio, AssetModelType::audio, QStringLiteral("2020-01-02T03:04:05Z")},
        {"unreadable file", scratch.filePath(QStringLiteral("gone.mov")), AssetModelType::video, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::runTask(readMediaCreationDate(c.path, c.type)), c.expected);
    }
}

TEST(MediaCreationDateTest, ExifTextsAreTakenAsUtc)
{
    // Only the exact colon-separated form passes. 30 February gives no date instead of rolling
    // over into March, and text after the seconds spoils the whole value.
    const struct {
        const char *name;
        QString text;
        std::optional<QDateTime> date;
    } cases[] = {
        {"capture time", QStringLiteral("2023:07:14 18:05:09"), QDateTime(QDate(2023, 7, 14), QTime(18, 5, 9), QTimeZone::utc())},
        {"dashes", QStringLiteral("2023-07-14 18:05:09"), std::nullopt},
        {"impossible date", QStringLiteral("2023:02:30 18:05:09"), std::nullopt},
        {"trailing text", QStringLiteral("2023:07:14 18:05:09 UTC"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseExifDateTime(c.text), c.date);
    }
    // Whatever the machine's zone, also at a time its clocks skip when summer time begins.
    const QByteArray zone = qgetenv("TZ");
    // On these two days the local clocks jump from 02:00 to 03:00, so 02:30 does not exist there.
    // A parser that went through local time would come out with a shifted value.
    const struct {
        const char *zone;
        QString text;
        QDateTime date;
    } gaps[] = {
        {"Europe/Berlin", QStringLiteral("2023:03:26 02:30:00"), QDateTime(QDate(2023, 3, 26), QTime(2, 30), QTimeZone::utc())},
        {"America/New_York", QStringLiteral("2023:03:12 02:30:00"), QDateTime(QDate(2023, 3, 12), QTime(2, 30), QTimeZone::utc())},
    };
    for (const auto &gap : gaps) {
        SCOPED_TRACE(gap.zone);
        qputenv("TZ", gap.zone);
        tzset();
        EXPECT_EQ(parseExifDateTime(gap.text), gap.date);
    }
    // The environment belongs to the whole process, so later tests would otherwise run in the last
    // zone set above. The loop uses EXPECT, so a failed comparison still gets here.
    if (zone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    const QDateTime moment(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    EXPECT_EQ(parseContainerCreationTime(QStringLiteral("2021-03-04T05:06:07Z")), moment);
    EXPECT_EQ(parseContainerCreationTime(QStringLiteral("2021-03-04T06:06:07+01:00")), moment);
    EXPECT_EQ(parseContainerCreationTime(QStringLiteral("2021-03-04T05:06:07.000000Z")), moment); // ffprobe's own form
    // A fraction of zeros passes above, while .123 is refused instead of being cut to whole
    // seconds.
    EXPECT_FALSE(parseContainerCreationTime(QStringLiteral("2021-03-04T05:06:07.123Z")));
    EXPECT_FALSE(parseContainerCreationTime(QStringLiteral("2021-03-04T05:06:07")));
    // The directory offset reads as 0x7FFFFFFF in a block of 8 bytes, so following it unchecked
    // would read far past the end.
    EXPECT_FALSE(exifDateTimeOriginal(QByteArray("II*\0\xFF\xFF\xFF\x7F", 8)));
    // Cut at 40, the block still holds its whole date entry (bytes 28 to 39), but the text it
    // points at would start at offset 44.
    EXPECT_FALSE(exifDateTimeOriginal(testing::exifWithDateTimeOriginal("2023:07:14 18:05:09").left(40)));
}

} // namespace
} // namespace quorvel
