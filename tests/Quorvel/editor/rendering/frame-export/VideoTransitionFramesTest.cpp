#include "Quorvel/editor/rendering/frame-export/FrameLayerSources.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor rgb(unsigned value)
{
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

bool closeTo(QColor seen, QColor wanted, int tolerance = 14)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance
           && std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// Two clips on one track meet at 3 s with a one-second dissolve (window 2.5 s to 3.5 s): the
// colour clip, then the reversed one.
TEST(VideoTransitionFrames, TheOwnerOfThePlayheadCarriesTheBlendAndTheIncomingClipKeepsItsTimes)
{
    ScratchDir scratch;
    const QString forward = makeColourClip(scratch.path(), QStringLiteral("a.mp4"), 160, 120, 5, 30);
    const QString backward = makeColourClip(scratch.path(), QStringLiteral("b.mp4"), 160, 120, 5, 30, true);
    ASSERT_FALSE(forward.isEmpty());
    ASSERT_FALSE(backward.isEmpty());
    QList<AssetModel> assets;
    QList<SegmentModel> segments;
    for (const auto &[path, start] : {std::pair(forward, 0.0), std::pair(backward, 3.0)}) {
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(path);
        asset.type = AssetModelType::video;
        asset.duration = 5;
        assets.append(asset);
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("V");
        segment.targetStart = start;
        segment.duration = 3;
        segment.assetKey = asset.assetKey;
        segments.append(segment);
    }
    segments[0].transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
    Draft draft;
    draft.width = 160;
    draft.height = 120;
    draft.fps = 30;
    draft.duration = 6;
    draft.timeline.assets = assets;
    draft.timeline.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), 0, {}, false, false, segments}};

    const auto sources = ImageRendererExport::prepareFrameSources(draft, false, 160, 120, scratch.path() + QStringLiteral("/media"));
    const auto adjustments = TimelineHelpers::transitionTimeAdjustments(sources.preparedTracks, {AssetModelType::video});
    auto frameAt = [&](double time) {
        return runTask(ImageRendererExport::gatherVideoFrames(time, 30, QSizeF(160, 120), QSizeF(160, 120), assets, nullptr, sources,
                                                              adjustments));
    };

    {
        SCOPED_TRACE("before the window");
        const auto frames = frameAt(1.5);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_TRUE(closeTo(centre(frames.value(segments[0].id)), rgb(colourClipRgb(1))));
    }
    {
        SCOPED_TRACE("inside the window, after the cut");
        const auto frames = frameAt(3.0);
        ASSERT_EQ(frames.size(), 1);
        ASSERT_TRUE(frames.contains(segments[1].id));
        // Outgoing at its last millisecond (second 2), incoming at 0.5 s into its span, half and half.
        const QColor a = rgb(colourClipRgb(2));
        const QColor b = rgb(colourClipRgb(0, true));
        const QColor mixed((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
        EXPECT_TRUE(closeTo(centre(frames.value(segments[1].id)), mixed, 20)) << centre(frames.value(segments[1].id)).name().toStdString();
    }
    {
        SCOPED_TRACE("after the window the incoming clip runs half the transition ahead");
        const auto frames = frameAt(4.0);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_TRUE(closeTo(centre(frames.value(segments[1].id)), rgb(colourClipRgb(1, true))));
    }
}

} // namespace
