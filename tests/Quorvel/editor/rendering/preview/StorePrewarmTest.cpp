#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"

#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

TEST(StoreWithFrameLoader, PrewarmAtThePlayheadFillsTheFrameCacheAndStoppingPlaybackEmptiesIt)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    ScratchDir scratch;
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = scratch.filePath(QStringLiteral("Media"));
    const std::shared_ptr<PreviewFrameLoader> loader = PreviewFrameLoader::create(limits);
    EditorStore store;
    store.playback().setFrameLoader(loader);

    AssetModel assetFields;
    assetFields.assetKey = QUuid::createUuid();
    assetFields.fileURL = QUrl::fromLocalFile(media.colourClip);
    assetFields.workspaceContentMD5 = QStringLiteral("prewarm-hash");
    const AssetModel asset = AssetModel::make(assetFields);
    store.assetList().setFallbackAssets({asset});
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = QStringLiteral("main");
    clip.targetStart = 10;
    clip.duration = 8;
    clip.speed = 1;
    clip.sourceStart = 1;
    clip.assetKey = asset.assetKey;
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("v"), {}, {},
                                         {SegmentModel::make(clip)})});

    // Playhead 13 s is source 4 s: the frames from 3.7 s to 4.3 s.
    store.setPlayhead(13);
    ASSERT_TRUE(eventually([&] { return loader->cachedFrameCount() == 7; }));
    for (const double time : {3.7, 3.9, 4.0, 4.3}) {
        SCOPED_TRACE(time);
        const std::optional<QImage> frame = loader->cachedFrame({QStringLiteral("prewarm-hash"), time, FrameQuality::exact});
        ASSERT_TRUE(frame);
        EXPECT_TRUE(showsColour(*frame, colourClipRgb(int(time))));
    }
    store.playback().stopPlayback();
    EXPECT_EQ(loader->cachedFrameCount(), 0);
}
