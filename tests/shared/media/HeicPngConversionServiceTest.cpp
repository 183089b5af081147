/*
 * Checks that HEIC and HEIF pictures become PNG files with the right pixels, names and errors. The
 * sources are two-colour pictures written on the spot, so a turn shows in where each colour ends
 * up. One entry point writes to a given path, the other builds the path from a folder and a name.
 */
#include "shared/media/HeicPngConversionService.h"
#include "tests/shared/media/MediaImageFixtures.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using HeicPngConversionService::ConversionError;

bool isReddish(QRgb pixel)
{
    // The bounds are loose because lossy coding shifts colours a little; pure red and pure blue
    // lie far inside them.
    return qRed(pixel) > 180 && qBlue(pixel) < 90;
}

bool isBluish(QRgb pixel)
{
    return qBlue(pixel) > 180 && qRed(pixel) < 90;
}

TEST(HeicPngConversionServiceTest, BakesTheRotationIntoUprightPixels)
{
    testing::ScratchDir scratch;
    const QString heic = scratch.filePath(QStringLiteral("PHOTO.HEIC"));
    ASSERT_TRUE(testing::writeHeic(heic, testing::twoColourImage(64, 32), 6));
    const QString png = scratch.filePath(QStringLiteral("new/folder/photo.png"));
    QDir().mkpath(QFileInfo(png).path());
    QFile(png).open(QIODevice::WriteOnly); // an earlier file there is replaced
    HeicPngConversionService::writePNG(heic, png);
    const QImage image(png);
    // The stored 64x32 has to come out as 32x64. Stopping on another size also keeps the row 56
    // read below inside the picture.
    ASSERT_EQ(image.size(), QSize(32, 64));
    // Turned a quarter clockwise: the left (red) half is now on top.
    EXPECT_TRUE(isReddish(image.pixel(16, 8)));
    // Rows 8 and 56 lie well inside their halves, away from colours that blend at the border, row
    // 32.
    EXPECT_TRUE(isBluish(image.pixel(16, 56)));
    QImageReader reader(png);
    // A turn still noted in the PNG would make viewers rotate the upright pixels again.
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
}

TEST(HeicPngConversionServiceTest, NamesAndRefusals)
{
    testing::ScratchDir scratch;
    const QString heif = scratch.filePath(QStringLiteral("a.heif"));
    ASSERT_TRUE(testing::writeHeic(heif, testing::twoColourImage(16, 16)));
    const QString named = HeicPngConversionService::convertToPNG(heif, scratch.filePath(QStringLiteral("out")), QStringLiteral("  shot \n"));
    EXPECT_EQ(named, scratch.filePath(QStringLiteral("out/shot.png")));
    const QString blank = HeicPngConversionService::convertToPNG(heif, scratch.filePath(QStringLiteral("out")), QStringLiteral(" \t"));
    EXPECT_TRUE(QFileInfo(blank).isFile());
    // A name of blanks counts as none, so a base name of 36 characters is generated.
    EXPECT_EQ(QFileInfo(blank).completeBaseName().size(), 36);

    const QString fake = scratch.filePath(QStringLiteral("fake.heic"));
    testing::writeBytes(fake, "not an image");
    const struct {
        const char *name;
        QString source;
        QString description;
    } cases[] = {
        {"wrong extension", QStringLiteral("/x/photo.jpg"), QStringLiteral("Expected a HEIC/HEIF file for conversion: /x/photo.jpg")},
        {"undecodable", fake, QStringLiteral("Unable to decode HEIC/HEIF image: ") + fake},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::errorOf<ConversionError>(
            [&] { HeicPngConversionService::writePNG(c.source, scratch.filePath(QStringLiteral("never.png"))); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.description);
    }
    // Both refusals name this path as their target, and neither may leave a file there.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("never.png"))));
}

} // namespace
} // namespace quorvel
