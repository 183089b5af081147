/*
 * Runs the frame-export helpers on real media and real files, then reads the results back as
 * colours, sizes and messages. The two FrameSources tests each generate a short clip, change a
 * copy of its asset for each table row and ask for a frame or a size. The FrameFiles test needs no
 * clip: it writes PNGs to a scratch folder and carries one failure variable through its steps, so
 * their order matters.
 */
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/rendering/frame-export/FrameLayerSources.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Unpacks wanted as 0xRRGGBB, so 0xC8280A becomes (200, 40, 10) and a red from 186 to 214 passes.
// The margin is there because a colour decoded from video need not match the drawn one exactly.
bool closeTo(QColor seen, unsigned wanted)
{
    const QColor colour(int((wanted >> 16) & 0xFF), int((wanted >> 8) & 0xFF), int(wanted & 0xFF));
    return std::abs(seen.red() - colour.red()) <= 14 && std::abs(seen.green() - colour.green()) <= 14
           && std::abs(seen.blue() - colour.blue()) <= 14;
}

// A three-second clip whose colour names its second, as one video asset of a draft.
struct ColourSource {
    ScratchDir scratch;
    AssetModel asset;
    Draft draft;

    ColourSource()
    {
        const QString path = makeColourClip(scratch.path(), QStringLiteral("colours.mp4"), 160, 120, 3, 30);
        // Not ASSERT_FALSE, since GoogleTest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_FALSE(path.isEmpty());
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(path);
        asset.type = AssetModelType::video;
        asset.duration = 3;
        draft.width = 160;
        draft.height = 120;
        draft.fps = 30;
        // Longer than the 3-second clip, so a time such as 5.5 is past the asset's end but still
        // inside the draft.
        draft.duration = 10;
    }

    ImageRendererExport::FrameSources sources() const
    {
        return ImageRendererExport::prepareFrameSources(draft, false, 160, 120, scratch.path() + QStringLiteral("/media"));
    }
};

TEST(FrameSources, TheSourceTimeStaysInsideTheAssetAndPlaysAtTheSegmentsSpeed)
{
    ColourSource source;
    struct Case {
        const char *name;
        double assetDuration;
        double targetStart;
        double sourceStart;
        double speed;
        double time;
        int second; // the clip's second whose colour the frame shows
    };
    // The expected second follows from sourceStart + (time - targetStart) * speed, held between 0
    // and the asset's end. Twice the speed gives 1.2 * 2 = 2.4, second 2; a segment starting at 2
    // gives 0.5 - 2 = -1.5, held at 0. In the last row a cap taken from the duration of 0 would
    // show second 0 instead of 1.
    const Case cases[] = {
        {"past the asset's end: its last millisecond", 3, 0, 0, 1, 5.5, 2},
        {"before the segment's start: the first frame", 3, 2, 0, 1, 0.5, 0},
        {"a later source start", 3, 0, 1, 1, 0.5, 1},
        {"twice the speed", 3, 0, 0, 2, 1.2, 2},
        {"an asset without a duration is not capped", 0, 0, 0, 1, 1.5, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetModel asset = source.asset;
        asset.duration = c.assetDuration;
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.targetStart = c.targetStart;
        segment.sourceStart = c.sourceStart;
        segment.speed = c.speed;
        // Reaches well past the clip, so the first row's limit has to come from the asset's
        // duration and not from the segment's.
        segment.duration = 10;
        segment.assetKey = asset.assetKey;
        const auto frame = runTask(ImageRendererExport::videoFrameSurface(segment, {asset}, nullptr, source.sources(), c.time));
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->size(), QSize(160, 120));
        EXPECT_TRUE(closeTo(frame->pixelColor(80, 60), colourClipRgb(c.second))) << frame->pixelColor(80, 60).name().toStdString();
    }

    // A key that matches no asset in the list, and then no key at all, must both give an empty
    // result.
    SegmentModel unknown;
    unknown.type = AssetModelType::video;
    unknown.assetKey = QUuid::createUuid();
    EXPECT_FALSE(runTask(ImageRendererExport::videoFrameSurface(unknown, {source.asset}, nullptr, source.sources(), 1)));
    unknown.assetKey.reset();
    EXPECT_FALSE(runTask(ImageRendererExport::videoFrameSurface(unknown, {source.asset}, nullptr, source.sources(), 1)));
}

TEST(FrameSources, DeclaredSizesAreTakenOnlyWhenBothReadAsPositiveNumbers)
{
    ColourSource source;
    struct Case {
        const char *name;
        QMap<QString, QString> metadata;
        bool fileExists;
        QSizeF size;
    };
    // The declared 1920x1080 differs from the clip's 160x120, so the result shows which source was
    // used. One bad value rejects the pair: a width of 1920 is not combined with the file's
    // height.
    const Case cases[] = {
        {"declared, the file never opened", {{"width", "1920"}, {"height", "1080"}}, false, QSizeF(1920, 1080)},
        {"a height of 0: the file's size", {{"width", "1920"}, {"height", "0"}}, true, QSizeF(160, 120)},
        {"a trailing space: the file's size", {{"width", "1920"}, {"height", "1080 "}}, true, QSizeF(160, 120)},
        {"no height: the file's size", {{"width", "1920"}}, true, QSizeF(160, 120)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetModel asset = source.asset;
        asset.metadata = c.metadata;
        if (!c.fileExists)
            asset.fileURL = QUrl::fromLocalFile(source.scratch.filePath(QStringLiteral("gone.mp4")));
        // The temporary returned by sources() lives until the full expression ends, which keeps it
        // alive while its loader is in use.
        EXPECT_EQ(ImageRendererExport::intrinsicVideoSize(asset, *source.sources().frameLoader, nullptr), c.size);
    }
}

TEST(FrameFiles, AFrameIsWrittenAsPNGOrItsFailureNamesTheFrame)
{
    ScratchDir scratch;
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 40, 10));
    std::optional<QString> failure;
    const QString path = scratch.filePath(QStringLiteral("frame_000003.png"));
    ImageRendererExport::writeFramePNG(picture, 64, 36, 3, 93, path, 3.1, failure);
    EXPECT_FALSE(failure.has_value());
    const QImage written(path);
    // An unreadable file loads as a null image of size 0x0, so this also catches a missing one.
    ASSERT_EQ(written.size(), QSize(64, 36));
    // Exact equality works here because PNG is lossless and the colour is opaque.
    EXPECT_EQ(written.pixelColor(10, 10), QColor(200, 40, 10));

    // A frame written again at the same path replaces the file that is there.
    QImage again(32, 18, QImage::Format_ARGB32_Premultiplied);
    again.fill(QColor(10, 180, 60));
    ImageRendererExport::writeFramePNG(again, 32, 18, 3, 93, path, 3.1, failure);
    EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    const QImage rewritten(path);
    ASSERT_EQ(rewritten.size(), QSize(32, 18));
    EXPECT_EQ(rewritten.pixelColor(5, 5), QColor(10, 180, 60));

    // A 1080p frame is compressed as PNG files usually are: one colour takes a few kilobytes of
    // its 8 MB of pixels, and reads back the same.
    QImage large(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    large.fill(QColor(20, 90, 200));
    const QString largePath = scratch.filePath(QStringLiteral("frame_000005.png"));
    ImageRendererExport::writeFramePNG(large, 1920, 1080, 5, 95, largePath, 5.0, failure);
    EXPECT_FALSE(failure.has_value());
    // The limit is 8,294,400 / 100 = 82,944 bytes.
    EXPECT_LT(QFileInfo(largePath).size(), 1920 * 1080 * 4 / 100);
    EXPECT_EQ(QImage(largePath).pixelColor(1900, 1070), QColor(20, 90, 200));

    ImageRendererExport::writeFramePNG(QImage(), 64, 36, 3, 93, scratch.filePath(QStringLiteral("none.png")), 3.1, failure);
    EXPECT_EQ(failure, QStringLiteral("Failed to convert frame 3 (global: 93) to PNG at playhead 3.100s"));
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("none.png"))));

    // Clears the previous message, so the checks below can only see what the next call reports.
    failure.reset();
    const QString unreachable = scratch.filePath(QStringLiteral("missing-folder/frame_000004.png"));
    ImageRendererExport::writeFramePNG(picture, 64, 36, 4, 94, unreachable, 4.0, failure);
    ASSERT_TRUE(failure.has_value());
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Failed to write frame 4 (global: 94) to disk at path ") + unreachable + QStringLiteral(": ")))
        << failure->toStdString();
}

} // namespace
