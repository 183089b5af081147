/*
 * Checks that image decoding keeps to three limits: the file's size in bytes, the decoded
 * picture's memory in mebibytes, and a box the result must fit. The tests write real pictures, a
 * pipe and a tagged JPEG into scratch folders, decode them under chosen limits, and expect either
 * a picture of a given size or no value at all.
 */
#include "platform/media/BoundedImage.h"

#include "tests/testkit/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The format follows the name's suffix. A failed save gives an empty path, which callers must
// check before they decode, or a refusal would prove nothing.
QString writePicture(const QString &folder, const QString &name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + QLatin1Char('/') + name;
    return image.save(path) ? path : QString();
}

} // namespace

TEST(BoundedImage, DecodesWithinTheFileCapTheAllocationLimitAndTheBox)
{
    ScratchDir scratch;
    const QString wide = writePicture(scratch.path(), QStringLiteral("wide.png"), QSize(400, 200), Qt::red);
    // 2000 × 2000 at four bytes a pixel: about 15 MiB decoded from a file of a few kilobytes.
    const QString large = writePicture(scratch.path(), QStringLiteral("large.png"), QSize(2000, 2000), Qt::blue);
    ASSERT_FALSE(wide.isEmpty());
    ASSERT_FALSE(large.isEmpty());

    // An empty size means that a refusal is expected. A limit left as QSize() sets no box, and a
    // box keeps the proportions: 400 × 200 into 100 × 100 gives 100 × 50.
    struct Case {
        const char *name;
        QString path;
        BoundedImage::Limits limits;
        std::optional<QSize> size;
    };
    const qint64 mebibyte = 1024 * 1024;
    for (const Case &c : {
             Case{"full size", wide, {mebibyte, 64, QSize()}, QSize(400, 200)},
             Case{"fitted into the box", wide, {mebibyte, 64, QSize(100, 100)}, QSize(100, 50)},
             Case{"never enlarged", wide, {mebibyte, 64, QSize(1000, 1000)}, QSize(400, 200)},
             Case{"file over its cap", wide, {100, 64, QSize()}, std::nullopt},
             Case{"picture over the allocation limit", large, {mebibyte, 8, QSize()}, std::nullopt},
             Case{"within a larger limit", large, {mebibyte, 32, QSize()}, QSize(2000, 2000)},
             Case{"missing file", scratch.path() + QStringLiteral("/none.png"), {mebibyte, 64, QSize()}, std::nullopt},
             Case{"a folder", scratch.path(), {mebibyte, 64, QSize()}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = BoundedImage::decodeFile(c.path, c.limits);
        ASSERT_EQ(image.has_value(), c.size.has_value());
        if (image) {
            EXPECT_EQ(image->size(), *c.size);
        }
    }
    const std::optional<QImage> red = BoundedImage::decodeFile(wide, {mebibyte, 64, QSize()});
    ASSERT_TRUE(red);
    EXPECT_EQ(red->pixelColor(10, 10), QColor(Qt::red));
}

TEST(BoundedImage, APlantedPipeIsRefusedWithoutWaitingAndATaggedPhotoComesUpright)
{
    ScratchDir scratch;
    const QString pipe = scratch.path() + QStringLiteral("/picture.png");
    // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
    // here, so a decoder that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(BoundedImage::decodeFile(pipe, {1024 * 1024, 64, QSize()}));

    // A 40 × 20 photo whose orientation tag (6) says the camera was turned a quarter.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    // The literal is split because a hex escape takes in as many hex digits as follow it: an E
    // straight after \x22 would become part of that number.
    static const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08"
                               "\0\x01" "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0";
    // Offset 2 is just behind the JPEG's two-byte start marker. The length is given outright,
    // since the data holds zero bytes, and leaves out the literal's own terminator.
    jpeg.insert(2, QByteArray(exif, sizeof exif - 1));
    // The byte cap is 0 and the picture still decodes: that limit is for files, not for bytes
    // already in memory.
    const std::optional<QImage> upright = BoundedImage::decode(jpeg, {0, 64, QSize()});
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(20, 40));
}

// Qt's own allocation limit for image readers is one setting for the whole process. Decoding the
// same photo through plain QImage right after a refusal shows that the smaller limit did not stay
// behind there.
TEST(BoundedImage, EachDecodeKeepsItsOwnLimitAndLeavesTheOthersTheirs)
{
    ScratchDir scratch;
    // 3000 × 2000 at four bytes a pixel: 23 MiB decoded, as a phone photo takes.
    const QString photo = writePicture(scratch.path(), QStringLiteral("photo.jpg"), QSize(3000, 2000), Qt::green);
    ASSERT_FALSE(photo.isEmpty());
    const qint64 fileCap = 16 * 1024 * 1024;

    // A small avatar's limit refuses the photo...
    EXPECT_FALSE(BoundedImage::decodeFile(photo, {fileCap, 16, QSize()}));
    // ...without lowering what any other decode of the process may allocate.
    EXPECT_EQ(QImage(photo).size(), QSize(3000, 2000));
    // A refusal turns into an empty image here, so it shows up as a wrong size instead of a
    // dereferenced empty optional. At 300 × 200 the last decode needs 240,000 bytes, far below the
    // 16 MiB that refused the full picture.
    EXPECT_EQ(BoundedImage::decodeFile(photo, {fileCap, 64, QSize()}).value_or(QImage()).size(), QSize(3000, 2000));
    // A reader that decodes at a smaller size is judged by that size.
    EXPECT_EQ(BoundedImage::decodeFile(photo, {fileCap, 16, QSize(300, 300)}).value_or(QImage()).size(), QSize(300, 200));
}
