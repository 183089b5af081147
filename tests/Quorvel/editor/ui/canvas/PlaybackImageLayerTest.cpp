#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackCanvasContents.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Mode = EditorStore::CanvasMode;

SegmentModel pictureClip(std::optional<QUuid> assetKey, double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::image;
    fields.trackName = QStringLiteral("Image 1");
    fields.targetStart = start;
    fields.duration = duration;
    fields.sourceEnd = duration;
    fields.assetKey = assetKey;
    fields.transform.scaleX = fields.transform.scaleY = 0.5;
    return SegmentModel::make(fields);
}

TrackRowModel pictureTrack(const QList<SegmentModel> &clips)
{
    return TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, QStringLiteral("Image 1"), std::nullopt,
                               std::nullopt, clips);
}

// The colour that, laid at `opacity` over `under`, gives `pixel`.
QColor colourLaidOver(QRgb pixel, QRgb under, double opacity)
{
    const auto channel = [opacity](int got, int beneath) {
        return std::clamp(int(std::lround((got - (1 - opacity) * beneath) / opacity)), 0, 255);
    };
    return QColor(channel(qRed(pixel), qRed(under)), channel(qGreen(pixel), qGreen(under)),
                  channel(qBlue(pixel), qBlue(under)));
}

bool nearColour(const QColor &got, const QColor &wanted, int tolerance)
{
    return std::abs(got.red() - wanted.red()) <= tolerance && std::abs(got.green() - wanted.green()) <= tolerance
           && std::abs(got.blue() - wanted.blue()) <= tolerance;
}

QStringList imagePathLines(const SegmentModel &clip)
{
    QStringList lines;
    for (const QString &message : applicationLogMessages(QStringLiteral("CanvasView")))
        if (message.startsWith(QStringLiteral("[PlaybackImagePath] seg=") + canvas::playbackLogID(clip.id)))
            lines.append(message);
    lines.removeDuplicates();
    return lines;
}

} // namespace

// In playback a picture whose asset is gone is the pale pink marker at a quarter of its frame
// (0.2 opacity, framed in pink while selected), as in editing, not an empty place.
TEST(PlaybackImageLayer, APictureWhoseAssetIsGoneIsMarkedAtAQuarterOfItsFrame)
{
    ScratchDir dir;
    const AssetModel kept = solidPictureAsset(dir, QStringLiteral("kept.png"), qRgb(0, 0, 255), {64, 64});
    const struct {
        const char *name;
        bool fileMissing;
        bool selected;
    } cases[] = {
        {"no asset has its key", false, false},
        {"its asset's file is missing", true, false},
        {"selected", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditorStore store;
        store.setDraftSize(1000, 1000, 30);
        store.assetList().setAssets({kept});
        const SegmentModel gone = pictureClip(c.fileMissing ? kept.assetKey : QUuid::createUuid(), 0, 10);
        if (c.fileMissing)
            store.assetList().setMissingAssetKeys({kept.assetKey});
        store.setTracks({pictureTrack({gone})});
        store.setPlayhead(1);
        if (c.selected)
            store.selection().setSelectedTimelineElement(TimelineSelection::segment(gone.id));
        CanvasView view(store, {}, quietCanvasController());
        view.resize(440, 560);
        view.show();
        store.setCanvasMode(Mode::playback);
        ASSERT_TRUE(view.playbackContents()->isVisible());
        ASSERT_EQ(view.playbackContents()->layers().placements.size(), 1);
        const QRectF frame = view.playbackContents()->layers().placements.first().handshake.frame;
        ASSERT_GT(frame.width(), 100);

        const QImage shot = view.grab().toImage();
        const QPointF origin = view.canvasRect().topLeft();
        const auto pixel = [&](QPointF point) { return shot.pixel((origin + point).toPoint()); };
        const QRgb beside = pixel(frame.center() + QPointF(frame.width() * 0.2, 0));
        const QRgb marker = pixel(frame.center());
        EXPECT_TRUE(nearColour(colourLaidOver(marker, beside, 0.2), SystemColors::pink(), 4))
            << std::hex << marker << " over " << beside;
        // The marker ends an eighth of the frame either side of the centre.
        EXPECT_EQ(pixel(frame.center() + QPointF(frame.width() * 0.125 + 3, 0)), beside);
        EXPECT_EQ(pixel(frame.center() + QPointF(0, frame.height() * 0.125 + 3)), beside);
        const QRgb edge = pixel(frame.center() + QPointF(frame.width() * 0.125, 0));
        EXPECT_EQ(nearColour(colourLaidOver(edge, beside, 0.9), SystemColors::pink(), 24), c.selected)
            << std::hex << edge;
    }
}

// Under the playback debug switch, a canvas in playback names the way it draws each picture that
// starts within 0.6 s of the playhead; recording sound it writes none.
TEST(PlaybackImageLayer, PathLinesNameTheBranchOfEachPictureNearItsStart)
{
    resetApplicationLog();
    ScratchDir dir;
    const AssetModel blue = solidPictureAsset(dir, QStringLiteral("blue.png"), qRgb(0, 0, 255), {64, 64});
    const struct {
        const char *name;
        Mode mode;
        bool debugSwitch;
        bool assetKept;
        bool dissolve;
        double playhead;
        QStringList lines; // after "[PlaybackImagePath] seg=<id> "
    } cases[] = {
        {"at its start",
         Mode::playback,
         true,
         true,
         false,
         2.0,
         {QStringLiteral("delta=0.0000 asset=1 transition=0 branch=enter"), QStringLiteral("delta=0.0000 branch=playback_helper")}},
        {"0.6 s after its start",
         Mode::playback,
         true,
         true,
         false,
         2.6,
         {QStringLiteral("delta=0.6000 asset=1 transition=0 branch=enter"), QStringLiteral("delta=0.6000 branch=playback_helper")}},
        {"0.61 s after its start", Mode::playback, true, true, false, 2.61, {}},
        {"its asset gone", Mode::playback, true, false, false, 2.25, {QStringLiteral("delta=0.2500 asset=0 transition=0 branch=enter")}},
        {"in a dissolve",
         Mode::playback,
         true,
         true,
         true,
         2.3,
         {QStringLiteral("delta=0.3000 asset=1 transition=1 branch=enter"), QStringLiteral("delta=0.3000 branch=playback_helper")}},
        {"recording sound in a dissolve", Mode::audioRecording, true, true, true, 2.3, {}},
        {"the switch off", Mode::playback, false, true, false, 2.0, {}},
        {"editing", Mode::edit, true, true, false, 2.0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LaunchEnvironment::ScopedOverride> launch;
        if (c.debugSwitch)
            launch.emplace(QStringList{QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")}, std::nullopt);
        EditorStore store;
        store.setDraftSize(1000, 1000, 30);
        store.assetList().setAssets({blue});
        SegmentModel before = pictureClip(blue.assetKey, 0, 2);
        if (c.dissolve) {
            before.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
            before = SegmentModel::make(before);
        }
        const SegmentModel clip = pictureClip(c.assetKept ? blue.assetKey : QUuid::createUuid(), 2, 2);
        store.setTracks({pictureTrack({before, clip})});
        store.setPlayhead(c.playhead);
        CanvasView view(store, {}, quietCanvasController());
        view.resize(440, 560);
        view.show();
        store.setCanvasMode(c.mode);
        QStringList expected;
        for (const QString &line : c.lines)
            expected.append(QStringLiteral("[PlaybackImagePath] seg=") + canvas::playbackLogID(clip.id) + QLatin1Char(' ')
                            + line);
        EXPECT_EQ(imagePathLines(clip), expected);
    }
}

// Recording sound the canvas draws each picture as it does outside playback: a picture by its own
// layer, decoded for it even when no playback warmed it, and framed in pink around the picture
// while selected; a clip effect at the playhead as playback draws it, loaded at once on a cache
// miss, framed in pink around its frame.
TEST(PlaybackImageLayer, RecordingSoundAPictureIsDrawnAndFramedAsOutsidePlayback)
{
    ScratchDir dir;
    const struct {
        const char *name;
        bool clipEffect;
        bool selected;
    } cases[] = {
        {"a picture", false, false},
        {"a selected picture", false, true},
        {"a selected picture under a clip effect", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own each time: no earlier drawing has it in the picture cache.
        const QString name = QStringLiteral("recording-%1.png").arg(QUuid::createUuid().toString(QUuid::Id128));
        const AssetModel wide = solidPictureAsset(dir, name, qRgb(0, 0, 255), {200, 100});
        EditorStore store;
        store.setDraftSize(1000, 1000, 30);
        store.assetList().setAssets({wide});
        SegmentModel clip = pictureClip(wide.assetKey, 0, 10);
        if (c.clipEffect) {
            ClipEffectModel pulse;
            pulse.id = QUuid::createUuid();
            pulse.startTime = 0.5;
            pulse.duration = 1;
            clip.clipEffects = {pulse};
            clip = SegmentModel::make(clip);
        }
        store.setTracks({pictureTrack({clip})});
        store.setPlayhead(1);
        if (c.selected)
            store.selection().setSelectedTimelineElement(TimelineSelection::segment(clip.id));
        CanvasView view(store, {}, quietCanvasController());
        view.resize(440, 560);
        view.show();
        store.setCanvasMode(Mode::audioRecording);
        ASSERT_EQ(view.playbackContents()->layers().placements.size(), 1);
        const QRectF frame = view.playbackContents()->layers().placements.first().handshake.frame;
        ASSERT_GT(frame.width(), 100);
        const QPointF origin = view.canvasRect().topLeft();
        const auto pixel = [&](const QImage &shot, QPointF point) { return shot.pixel((origin + point).toPoint()); };

        // The clip effect's picture is there at once; the plain picture once its decode is back.
        if (!c.clipEffect) {
            ASSERT_TRUE(canvasSpinUntil([&] { return qBlue(pixel(view.grab().toImage(), frame.center())) > 200; }));
        }
        const QImage shot = view.grab().toImage();
        EXPECT_GT(qBlue(pixel(shot, frame.center())), 120) << std::hex << pixel(shot, frame.center());

        // The border goes round the fitted picture (half the frame's height), or round the frame.
        const double top = c.clipEffect ? frame.top() : frame.center().y() - frame.height() / 4;
        int rimRed = 0;
        for (int dy = -1; dy <= 1; ++dy)
            rimRed = std::max(rimRed, qRed(pixel(shot, QPointF(frame.center().x(), top + dy))));
        EXPECT_EQ(rimRed > 150, c.selected) << rimRed;
        EXPECT_LT(qRed(pixel(shot, QPointF(frame.center().x(), top + 8))), 50);
    }
}

// Recording sound, the picture the contents draw themselves hands its fitted size to the canvas,
// which frames clicks and drags round it; the size goes with the picture's layer.
TEST(PlaybackImageLayer, RecordingSoundThePictureSizeIsRecordedAndGoesWithItsLayer)
{
    ScratchDir dir;
    const QString name = QStringLiteral("recorded-%1.png").arg(QUuid::createUuid().toString(QUuid::Id128));
    const AssetModel wide = solidPictureAsset(dir, name, qRgb(0, 0, 255), {200, 100});
    EditorStore store;
    store.setDraftSize(1000, 1000, 30);
    store.assetList().setAssets({wide});
    const SegmentModel clip = pictureClip(wide.assetKey, 0, 10);
    store.setTracks({pictureTrack({clip})});
    store.setPlayhead(1);
    // Recording from the start: the edit canvas never shows this picture, so only the contents
    // measure it.
    store.setCanvasMode(Mode::audioRecording);
    CanvasView view(store, {}, quietCanvasController());
    view.resize(440, 560);
    view.show();
    ASSERT_EQ(view.playbackContents()->layers().placements.size(), 1);
    const QRectF frame = view.playbackContents()->layers().placements.first().handshake.frame;
    ASSERT_GT(frame.width(), 100);

    ASSERT_TRUE(canvasSpinUntil([&] { return view.renderedImageContentSizes().contains(clip.id); }));
    const QSizeF fitted = view.renderedImageContentSizes().value(clip.id);
    // The 2:1 picture fitted into its frame.
    const QSizeF wanted = frame.width() / frame.height() < 2 ? QSizeF(frame.width(), frame.width() / 2)
                                                             : QSizeF(frame.height() * 2, frame.height());
    EXPECT_NEAR(fitted.width(), wanted.width(), 1);
    EXPECT_NEAR(fitted.height(), wanted.height(), 1);

    store.setPlayhead(12);
    EXPECT_TRUE(view.playbackContents()->layers().placements.isEmpty());
    EXPECT_FALSE(view.renderedImageContentSizes().contains(clip.id));
}
