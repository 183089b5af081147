/*
 * Runs the asset steps of a headless export on real files in a scratch folder and checks the exact
 * refusal texts, the converted file names and the reported types and durations. The helpers build
 * minimal tracks and assets joined only by asset key, and a thrown refusal becomes a string so
 * that acceptance and refusal fit one comparison. Validation refuses only while the headless
 * override is set, so the order of that override and the calls matters. The sticker tests run
 * without it, and one of them needs ffmpeg to make its input.
 */
#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/HeadlessAssetChecks.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/FeatureFlags.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Holds the headless override for a scope, so an ASSERT that returns early still clears it for the
// tests that follow. The destructor passes nullopt instead of putting back an earlier value, so an
// inner instance would also end an outer one.
struct HeadlessRun {
    HeadlessRun() { FeatureFlags::setHeadlessOverride(true); }
    ~HeadlessRun() { FeatureFlags::setHeadlessOverride(std::nullopt); }
};

// Adds one segment of the track's own type per key, in the order given; no keys gives a track that
// refers to no asset.
TrackRowModel trackOf(AssetModelType type, const QList<QUuid> &keys)
{
    TrackRowModel track{QUuid::createUuid(), type, QStringLiteral("T"), 0, {}, false, false, {}};
    for (const QUuid &key : keys) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = type;
        segment.duration = 1;
        segment.assetKey = key;
        track.segments.append(segment);
    }
    return track;
}

// Never touches the disk, so the path may name a missing file. Each call makes a new key, so two
// assets at one path stay distinct.
AssetModel assetAt(const QString &path, AssetModelType type = AssetModelType::image)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.type = type;
    return asset;
}

// Returns the error's payload, or an empty string when validation accepts the input. Exceptions of
// other types pass through and fail the test.
QString refusal(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets)
{
    try {
        ImageRendererExport::validateHeadlessWorkspaceAssets(tracks, assets);
    } catch (const ExportError &error) {
        return error.payload();
    }
    return {};
}

TEST(HeadlessAssetChecks, RefuseWhatIsNotAPublishedWorkspaceFile)
{
    ScratchDir scratch;
    const QString assets = scratch.path() + QStringLiteral("/workspace/assets");
    ASSERT_TRUE(QDir().mkpath(assets + QStringLiteral("/clips")));
    QFile inside(assets + QStringLiteral("/clips/a.png"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    QFile outsideFile(scratch.path() + QStringLiteral("/secret.png"));
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();
    // The link's own path lies under assets while its target does not, so a check of the path's
    // text alone would accept it.
    ASSERT_TRUE(QFile::link(outsideFile.fileName(), assets + QStringLiteral("/link.png")));

    const AssetModel good = assetAt(inside.fileName());
    // This file exists, so its refusal comes from where it lies and not from its absence.
    const AssetModel elsewhere = assetAt(scratch.path() + QStringLiteral("/secret.png"));
    const AssetModel linked = assetAt(assets + QStringLiteral("/link.png"));
    const AssetModel deleted = assetAt(assets + QStringLiteral("/gone.png"));
    const QUuid unknown = QUuid::createUuid();
    // QUuid prints lower-case hex, while the expected messages carry the key in upper case without
    // braces.
    const QString unknownText = unknown.toString(QUuid::WithoutBraces).toUpper();
    struct Case {
        const char *name;
        QList<AssetModel> assets;
        QUuid key;
        QString expected;
    };
    const QList<Case> cases{
        {"published file", {good}, good.assetKey, QString()},
        {"missing model", {good}, unknown,
         QStringLiteral("Headless export is missing asset model for referenced assetKey %1.").arg(unknownText)},
        {"outside assets", {elsewhere}, elsewhere.assetKey,
         QStringLiteral("Headless export requires a published workspace asset for secret.png (%1).")
             .arg(elsewhere.assetKey.toString(QUuid::WithoutBraces).toUpper())},
        {"symbolic link out of assets", {linked}, linked.assetKey,
         QStringLiteral("Headless export requires workspace-backed assets under workspace/assets/: ") + assets + QStringLiteral("/link.png")},
        {"deleted file", {deleted}, deleted.assetKey,
         QStringLiteral("Headless export expected workspace asset file at %1, but it does not exist.").arg(assets + QStringLiteral("/gone.png"))},
    };
    {
        // Must run before the override below is set: the same unknown key with no assets is
        // accepted here and refused in a headless run.
        SCOPED_TRACE("not headless");
        EXPECT_EQ(refusal({trackOf(AssetModelType::image, {unknown})}, {}), QString());
    }
    // Lives to the end of the test, so the checks after the loop are headless too.
    const HeadlessRun headless;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal({trackOf(AssetModelType::image, {c.key})}, c.assets), c.expected);
    }
    // A track without segments refers to no key, so even an empty asset list is enough.
    EXPECT_EQ(refusal({trackOf(AssetModelType::text, {})}, {}), QString());

    // Of several failing keys, the one first in text order is named, whatever the tracks' order.
    QList<QUuid> missing;
    for (int i = 0; i < 6; ++i)
        missing.append(QUuid::createUuid());
    QStringList texts;
    for (const QUuid &key : missing)
        texts.append(key.toString(QUuid::WithoutBraces).toUpper());
    // Digits sort before letters in either case, so upper-casing the hex does not change which key
    // comes first.
    texts.sort();
    const QString first = QStringLiteral("Headless export is missing asset model for referenced assetKey %1.").arg(texts.first());
    EXPECT_EQ(refusal({trackOf(AssetModelType::image, missing.mid(0, 3)), trackOf(AssetModelType::video, missing.mid(3))}, {good}),
              first);
    // Reversing rules out a lucky order. If the smallest key happened to lead the first call, it
    // is last in this one, so naming simply the first key met would fail one of the two checks.
    std::reverse(missing.begin(), missing.end());
    EXPECT_EQ(refusal({trackOf(AssetModelType::video, missing)}, {good}), first);
}

TEST(HeadlessAssetChecks, StickersBecomeMoviesOrStillsUnderTheirKeys)
{
    ScratchDir scratch;
    const QString assets = scratch.path() + QStringLiteral("/workspace/assets");
    ASSERT_TRUE(QDir().mkpath(assets));
    const QString gif = assets + QStringLiteral("/spin.gif");
    const QString webp = assets + QStringLiteral("/dot.webp");
    // Ten frames at 10 per second make a one-second animation. The tool helper returns an empty
    // string on success, and comparing with that prints its message on failure.
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:duration=1", gif}), QString());
    // A single frame makes this sticker a still, which is expected to become a PNG and not a
    // movie.
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1", webp}), QString());
    // An empty file will do, because a PNG sticker is expected to come back with its URL
    // unchanged.
    QFile png(assets + QStringLiteral("/plain.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.close();
    const AssetModel animated = assetAt(gif, AssetModelType::sticker);
    const AssetModel still = assetAt(webp, AssetModelType::sticker);
    const AssetModel plain = assetAt(png.fileName(), AssetModelType::sticker);
    const QString work = scratch.path() + QStringLiteral("/work");

    // The results are read by index below, so they must keep the order of the assets passed in.
    // The work folder is not made here; the call has to create it.
    const QList<AssetModel> converted = ImageRendererExport::normalizeStickersForHeadlessExport(
        {trackOf(AssetModelType::sticker, {animated.assetKey, still.assetKey, plain.assetKey})}, {animated, still, plain}, work,
        GifConversionService());
    ASSERT_EQ(converted.size(), 3);
    const QString folder = work + QStringLiteral("/normalized_stickers/");
    EXPECT_EQ(converted[0].assetKey, animated.assetKey);
    EXPECT_EQ(converted[0].fileURL.toLocalFile(), folder + animated.assetKey.toString(QUuid::WithoutBraces).toUpper() + ".mov");
    EXPECT_EQ(converted[0].mimeType, QStringLiteral("video/quicktime"));
    // The tolerance is half a frame at 10 frames per second, so a movie one frame short, at 0.9 s,
    // would fail.
    EXPECT_NEAR(converted[0].duration, 1.0, 0.05);
    EXPECT_TRUE(QFileInfo(converted[0].fileURL.toLocalFile()).size() > 0);
    EXPECT_EQ(converted[1].fileURL.toLocalFile(), folder + still.assetKey.toString(QUuid::WithoutBraces).toUpper() + ".png");
    EXPECT_EQ(converted[1].mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(converted[1].duration, 0.0);
    // A null image means the file is absent or cannot be decoded, so this checks the content as
    // well as the name.
    EXPECT_FALSE(QImage(converted[1].fileURL.toLocalFile()).isNull());
    EXPECT_EQ(converted[2].fileURL, plain.fileURL);
}

// A sticker folder that cannot be made stops the run with the system's own reason.
TEST(HeadlessAssetChecks, AStickerFolderThatCannotBeMadeSaysWhy)
{
    ScratchDir scratch;
    const QString assets = scratch.path() + QStringLiteral("/workspace/assets");
    ASSERT_TRUE(QDir().mkpath(assets));
    QFile gif(assets + QStringLiteral("/spin.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.close();
    // A regular file at this path makes creating a folder beneath it fail with the system's "Not a
    // directory".
    QFile work(scratch.path() + QStringLiteral("/work"));
    ASSERT_TRUE(work.open(QIODevice::WriteOnly)) << "a file where the working folder should be";
    work.close();
    const AssetModel sticker = assetAt(gif.fileName(), AssetModelType::sticker);
    try {
        ImageRendererExport::normalizeStickersForHeadlessExport({trackOf(AssetModelType::sticker, {sticker.assetKey})}, {sticker},
                                                                work.fileName(), GifConversionService());
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE() << "normalised";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("create folder failed for %1/normalized_stickers: Not a directory").arg(work.fileName()));
    }
}

} // namespace
