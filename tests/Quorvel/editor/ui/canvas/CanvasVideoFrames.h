#pragma once

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Whether each channel of `got` lies within `tolerance` of the 0xRRGGBB `expected`.
inline bool nearRgb(QRgb got, unsigned expected, int tolerance = 40)
{
    return std::abs(qRed(got) - int((expected >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(got) - int((expected >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(got) - int(expected & 0xFF)) <= tolerance;
}

// A 4 s video asset of the file at `path`, `hash` its content hash.
inline AssetModel clipAsset(const QString &path, const QString &hash)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 4;
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.workspaceContentMD5 = hash;
    return AssetModel::make(fields);
}

// A video segment of `asset` on "Video 1" from `start` for `duration` seconds, its source from 0.
inline SegmentModel clipOn(const AssetModel &asset, double start, double duration)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = QStringLiteral("Video 1");
    segment.targetStart = start;
    segment.duration = duration;
    segment.sourceEnd = duration;
    segment.assetKey = asset.assetKey;
    return SegmentModel::make(segment);
}

// The colour halfway between two 0xRRGGBB colours, channel by channel.
inline unsigned midway(unsigned a, unsigned b)
{
    const auto mix = [&](int shift) { return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift; };
    return mix(16) | mix(8) | mix(0);
}

// Holds the extraction queues of these assets (content hashes, or paths for a clip without one)
// until the hold goes or is released: a load a test shows under way then waits there. Unheld, a
// worker quicker than the test's thread (on a loaded core, one woken in its place) can answer
// before the view has begun to wait.
class ExtractionHold {
public:
    ExtractionHold(PreviewFrameLoader &loader, const QStringList &queueKeys)
    {
        for (const QString &key : queueKeys)
            loader.postExtractionWork(key, [gate = m_gate] { gate->waitOpen(); });
    }
    ~ExtractionHold() { release(); }
    ExtractionHold(const ExtractionHold &) = delete;
    ExtractionHold &operator=(const ExtractionHold &) = delete;

    void release() const { *m_gate = true; }

private:
    const std::shared_ptr<ThreadGate> m_gate = std::make_shared<ThreadGate>();
};

class CanvasVideoFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = makeColourClip(dir.path(), QStringLiteral("colours.mp4"), 320, 180, 4);
        ASSERT_FALSE(clip.isEmpty());
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = dir.filePath(QStringLiteral("media"));
        loader = PreviewFrameLoader::create(limits);
        store.playback().setFrameLoader(loader);
    }

    void TearDown() override
    {
        // The store warms frames around the playhead on a queue of its own; let the frame in
        // hand finish before the process ends.
        const std::weak_ptr<PreviewFrameLoader> weak = loader;
        store.playback().setFrameLoader(nullptr);
        loader.reset();
        canvasSpinUntil([&] { return weak.expired(); });
    }

    // A 4 s native video of `asset` alone on a 1920 × 1080 draft, the playhead at 1 s.
    SegmentModel placeNativeVideo(const AssetModel &asset)
    {
        SegmentModel segment = frameSegment(QStringLiteral("{0f3a2b1c-1111-2222-3333-444444444444}"));
        segment.trackName = QStringLiteral("Video 1");
        segment.duration = 4;
        segment.sourceEnd = 4;
        segment.assetKey = asset.assetKey;
        segment.fitMode = VideoFitMode::native;
        segment = SegmentModel::make(segment);
        store.setDraftSize(1920, 1080, 30);
        store.assetList().setAssets({asset});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                             std::nullopt, {segment})});
        store.setPlayhead(1);
        return segment;
    }

    // The colour clip (content hash `hash`) as a 4 s video alone on a 1920 × 1080 draft.
    SegmentModel placeColourClip(const QString &hash = QStringLiteral("colours"))
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = 4;
        fields.fileURL = QUrl::fromLocalFile(clip);
        fields.workspaceContentMD5 = hash;
        const AssetModel asset = AssetModel::make(fields);
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("Video 1");
        segment.duration = 4;
        segment.sourceEnd = 4;
        segment.assetKey = asset.assetKey;
        segment = SegmentModel::make(segment);
        store.setDraftSize(1920, 1080, 30);
        store.assetList().setAssets({asset});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                             std::nullopt, {segment})});
        return segment;
    }

    struct TransitionClips {
        SegmentModel outgoing;
        SegmentModel incoming;
    };

    // `first` for 2 s going out under a one-second `transition` into `second` for 2 s on "Video 1"
    // of a 1920 × 1080 draft, each segment given its own settings by `shape` first; the playhead
    // at the cut.
    TransitionClips placeTransition(const AssetModel &first, const AssetModel &second, const QString &transition,
                                    const std::function<void(SegmentModel &outgoing, SegmentModel &incoming)> &shape = {})
    {
        TransitionClips clips{clipOn(first, 0, 2), clipOn(second, 2, 2)};
        clips.outgoing.transition = SegmentTransitionModel{transition, 1};
        if (shape)
            shape(clips.outgoing, clips.incoming);
        store.setDraftSize(1920, 1080, 30);
        store.assetList().setAssets({first, second});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                             std::nullopt, {clips.outgoing, clips.incoming})});
        store.setPlayhead(2.0);
        return clips;
    }

    // Lets the extractions on these assets' queues finish and their answers arrive: a job posted
    // behind them runs once they have, and each answer was posted to this thread before it.
    void drainExtractions(const QStringList &queueKeys)
    {
        for (const QString &key : queueKeys) {
            const auto done = std::make_shared<std::atomic<bool>>(false);
            loader->postExtractionWork(key, [done] { *done = true; });
            ASSERT_TRUE(canvasSpinUntil([&] { return done->load(); })) << key.toStdString();
        }
        QCoreApplication::processEvents();
    }

    // The preview halfway through a transition from the colour clip to itself, at 160 x 90.
    TransitionVideoFrameView::Inputs halfwayThroughClipToItself() const
    {
        TransitionVideoFrameView::Inputs inputs;
        inputs.transition.outgoing = clipOn(clipAsset(clip, QStringLiteral("colours")), 0, 2);
        inputs.transition.incoming = clipOn(clipAsset(clip, QStringLiteral("colours")), 2, 2);
        inputs.transition.progress = 0.5;
        inputs.outgoingAssetURL = clip;
        inputs.outgoingContentHash = QStringLiteral("colours");
        inputs.incomingAssetURL = clip;
        inputs.playhead = 2;
        inputs.placement.frameRect = QRectF(0, 0, 160, 90);
        return inputs;
    }

    ScratchDir dir;
    QString clip;
    std::shared_ptr<PreviewFrameLoader> loader;
    EditorStore store;
};

} // namespace quorvel::testing
