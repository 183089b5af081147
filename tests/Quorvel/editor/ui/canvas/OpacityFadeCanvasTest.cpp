// The editing canvas draws a clip's and a title's opacity fades at the playhead as the player and
// both exports draw them, its pixels grabbed.

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/testkit/MediaFixtures.h"

#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The commonest red level in `area` of `shot` but black's: the colour drawn, its edges aside.
int commonestRed(const QImage &shot, const QRect &area)
{
    QHash<int, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const int red = qRed(shot.pixel(x, y)); red > 1)
                ++counts[red];
    int commonest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(commonest))
            commonest = it.key();
    return commonest;
}

} // namespace

// A white clip fading in over 2 s and out over 2 s (linear), then a white title fading in over
// 2 s and out over 1 s, eased: at five times each, the canvas shows them at the fades' level over
// the black empty picture.
TEST(OpacityFadeCanvas, AClipAndATitleAreDrawnAtTheLevelOfTheirFades)
{
    ScratchDir dir;
    const QString white = dir.filePath(QStringLiteral("white.mp4"));
    ASSERT_EQ(runMediaTool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "color=c=white:s=320x180:r=30:d=6", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", white}),
              QString());
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = dir.filePath(QStringLiteral("media"));
    const std::shared_ptr<PreviewFrameLoader> loader = PreviewFrameLoader::create(limits);
    EditorStore store;
    store.playback().setFrameLoader(loader);
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = AssetModelType::video;
    asset.duration = 6;
    asset.fileURL = QUrl::fromLocalFile(white);
    asset.workspaceContentMD5 = QStringLiteral("white");
    store.assetList().setAssets({AssetModel::make(asset)});
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = QStringLiteral("Video 1");
    clip.duration = 6;
    clip.sourceEnd = 6;
    clip.assetKey = asset.assetKey;
    clip.opacityFadeIn = 2;
    clip.opacityFadeOut = 2;
    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.trackName = QStringLiteral("Text 1");
    title.targetStart = 6;
    title.duration = 6;
    title.text = QStringLiteral("MMMM");
    title.fontSize = 90;
    title.opacityFadeIn = 2;
    title.opacityFadeOut = 1;
    title.opacityFadeCurve = SegmentFadeCurve::easeInOut;
    store.setDraftSize(320, 180, 30);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt, std::nullopt,
                                         {SegmentModel::make(clip)}),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, "Text 1", std::nullopt, std::nullopt,
                                         {SegmentModel::make(title)})});
    CanvasView view(store, {320, 180}, quietCanvasController());
    view.resize(400, 320);
    view.show();

    const auto eased = [](double p) { return p * p * (3 - 2 * p); };
    struct Moment {
        double at;
        double level;
    };
    const QList<Moment> moments{{0.1, 0.05}, {1.0, 0.5}, {3.0, 1}, {5.0, 0.5}, {5.9, 0.05},
                                {6.1, eased(0.05)}, {7.0, eased(0.5)}, {9.0, 1}, {11.0, 1}, {11.9, eased(0.1)}};
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.at);
        store.setPlayhead(moment.at);
        // Inside the rounded corners and the rim.
        const QRect canvas = view.canvasRect().toAlignedRect().adjusted(20, 20, -20, -20);
        if (moment.at < 6) {
            auto *video = qobject_cast<VideoFrameView *>(view.layerWidget(clip.id));
            ASSERT_TRUE(video);
            ASSERT_TRUE(canvasSpinUntil([&] { return video->frameImage().has_value() && !video->isLoading(); }));
        }
        const int red = commonestRed(view.grab().toImage(), canvas);
        EXPECT_NEAR(red, 255 * moment.level, 4);
    }
    store.playback().setFrameLoader(nullptr);
}
