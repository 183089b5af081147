#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"

#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QUrl>

#include <sys/resource.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

AssetModel hashedAsset(const QString &path, const QString &hash)
{
    AssetModel assetFields;
    assetFields.assetKey = QUuid::createUuid();
    assetFields.fileURL = QUrl::fromLocalFile(path);
    assetFields.workspaceContentMD5 = hash;
    return AssetModel::make(assetFields);
}

// A clip of `asset` from 10 s to 18 s on the timeline, showing its source from 1 s.
void setOneClip(EditorStore &store, const AssetModel &asset)
{
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = QStringLiteral("main");
    clip.targetStart = 10;
    clip.duration = 8;
    clip.speed = 1;
    clip.sourceStart = 1;
    clip.assetKey = asset.assetKey;
    store.assetList().setFallbackAssets({asset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("v"), {}, {},
                                         {SegmentModel::make(clip)})});
}

// Notes the scheduling niceness of the threads its loads run on.
class NicenessRecordingLoader : public VideoFrameLoader {
public:
    void invalidate(const QString &) override {}
    void loadFrame(const QString &, const QString &, double) override
    {
        const std::lock_guard lock(mutex);
        niceness.push_back(getpriority(PRIO_PROCESS, 0)); // on Linux, the calling thread's
        loads.fetch_add(1);
    }
    void evictOldestFrames(double) override {}

    std::mutex mutex;
    std::vector<int> niceness;
    std::atomic<int> loads{0};
};

} // namespace

TEST(StoreWithFrameLoader, PrewarmAtThePlayheadFillsTheFrameCacheAndStoppingPlaybackEmptiesIt)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    ScratchDir scratch;
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = scratch.filePath(QStringLiteral("Media"));
    const std::shared_ptr<PreviewFrameLoader> loader = PreviewFrameLoader::create(limits);
    EditorStore store;
    store.playback().setFrameLoader(loader);

    setOneClip(store, hashedAsset(media.colourClip, QStringLiteral("prewarm-hash")));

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

// The frames around a still playhead load only on cores nothing else wants: every load runs far
// below the priority the editor's own threads run at.
TEST(StoreWithFrameLoader, PrewarmLoadsBelowTheEditorsOwnPriority)
{
    const auto loader = std::make_shared<NicenessRecordingLoader>();
    EditorStore store;
    store.playback().setFrameLoader(loader);
    setOneClip(store, hashedAsset(QStringLiteral("/nowhere/clip.mp4"), QStringLiteral("nice-hash")));
    store.setPlayhead(13);
    ASSERT_TRUE(eventually([&] { return loader->loads.load() == 7; }));
    const int own = getpriority(PRIO_PROCESS, 0);
    const std::lock_guard lock(loader->mutex);
    for (const int nice : loader->niceness)
        EXPECT_GE(nice, std::min(own + 10, 19));
}
