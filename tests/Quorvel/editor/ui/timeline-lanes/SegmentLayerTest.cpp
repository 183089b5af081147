/*
 * Checks what timeline clip layers, transition badges and the lane layer pool show or compute,
 * without any media being decoded. Most clip tests fill a TimelineSegmentSnapshot, pass it through
 * laidOutClip with null providers, then read back the strings, frames, colours and hidden flags of
 * the sublayers. The film, filmstrip request, badge and pool tests call their subjects directly.
 * Tests whose result depends on the look hold a ScopedOverride for as long as their layers are
 * updated and checked. Table-driven tests name each row through SCOPED_TRACE, so a failure tells
 * which row it came from.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneLayerPool.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline-lanes/TransitionBadgeLayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/timeline/TimelineTestTracks.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A clip layer in a lane, sized, shown its segment without media providers.
std::shared_ptr<SegmentLayer> laidOutClip(const TimelineSegmentSnapshot &segment, QSizeF size)
{
    // Built at device scale 2, though the frames the tests expect are all in points, not pixels.
    auto layer = std::make_shared<SegmentLayer>(2);
    layer->setFrame(QRectF(QPointF(0, 0), size));
    layer->setCornerRadius(8);
    layer->setBackgroundColor(TimelineLaneStyle::segmentColor(segment.type));
    // The frame is set before this call because label and cue positions come from the layer's
    // size. The 100 points per second stay the same whatever size is passed, so a 3 s clip may
    // well be 200 points wide here.
    layer->update(segment, 100, nullptr, nullptr);
    return layer;
}

// Alpha is not compared, so callers check it on their own. The tolerance lets one 8-bit step pass
// (1/255 is about 0.0039) but not two (about 0.0078), which absorbs the rounding between float and
// 8-bit colours.
bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.redF() - b.redF()) < 0.005 && std::abs(a.greenF() - b.greenF()) < 0.005
           && std::abs(a.blueF() - b.blueF()) < 0.005;
}

// count flags of France, each two regional indicators.
QString flags(int count)
{
    // One flag is two code points and four UTF-16 units, so flags(25) has a QString length of 100
    // while a reader sees 25 characters.
    return QString::fromUtf8("\U0001F1EB\U0001F1F7").repeated(count);
}

} // namespace

TEST(SegmentLayerLabels, TextAndNameLabelsReadAsTheLaneShowsThem)
{
    // The override lasts as long as this variable, so it has to be a named local; a temporary
    // would end before the first layer is made.
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    struct Case {
        const char *name;
        std::optional<QString> text;
        std::optional<QString> assetURL;
        QString expected;
    };
    // The limit is 20 visible characters: 25 letters keep 20 and gain an ellipsis inside the
    // quotes, exactly 20 stay whole. With the leading "a", 19 flags fill the rest, and every flag
    // starts at an odd UTF-16 offset, so a cut by units would show up as a broken pair. Empty text
    // falls back to the clip's name just as absent text does, and an asset adds only its file
    // name, not its path.
    const Case cases[] = {
        {"25 characters", QStringLiteral("abcdefghijklmnopqrstuvwxy"), std::nullopt,
         QStringLiteral("\"abcdefghijklmnopqrst\u2026\"")},
        {"20 characters", QStringLiteral("abcdefghijklmnopqrst"), std::nullopt, QStringLiteral("\"abcdefghijklmnopqrst\"")},
        // Characters as a reader sees them: a flag and an accented letter are one each.
        {"15 flags", flags(15), std::nullopt, QLatin1Char('"') + flags(15) + QLatin1Char('"')},
        {"25 flags", flags(25), std::nullopt, QLatin1Char('"') + flags(20) + QStringLiteral("\u2026\"")},
        {"a and 25 flags", QLatin1Char('a') + flags(25), std::nullopt, QStringLiteral("\"a") + flags(19) + QStringLiteral("\u2026\"")},
        {"12 letters with combining accents", QStringLiteral("e\u0301").repeated(12), std::nullopt,
         QLatin1Char('"') + QStringLiteral("e\u0301").repeated(12) + QLatin1Char('"')},
        {"empty text", QString(), std::nullopt, QStringLiteral("Title")},
        {"no text, an asset", std::nullopt, QStringLiteral("/media/clips/beach.mov"), QStringLiteral("Title (beach.mov)")},
        {"nothing", std::nullopt, std::nullopt, QStringLiteral("Title")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSegmentSnapshot segment = clipAt(0, 3, QStringLiteral("text"));
        segment.name = QStringLiteral("Title");
        segment.text = c.text;
        segment.assetURL = c.assetURL;
        const auto layer = laidOutClip(segment, {300, 40});
        // A label without a string compares as empty and fails against the expected text, where
        // dereferencing an empty optional would be undefined.
        EXPECT_EQ(layer->textLayer()->string().value_or(QString()), c.expected);
        EXPECT_FALSE(layer->textLayer()->isHidden());
        // Classic: inset 8, 10-point font with a pad of 2, centred.
        EXPECT_EQ(layer->textLayer()->frame(), QRectF(8, (40 - 10 - 2) / 2.0, 300 - 16, 12));
        EXPECT_TRUE(layer->assetNameLayer()->isHidden()) << "the classic look shows no asset plate";
    }
}

TEST(SegmentLayerLabels, TheRetimeReadOutNamesTheSpeedOnItsRampColour)
{
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    const QColor blue = QColor::fromRgbF(0.12f, 0.38f, 1.0f);
    const QColor green = QColor::fromRgbF(0.22f, 0.78f, 0.34f);
    const QColor red = QColor::fromRgbF(0.96f, 0.2f, 0.24f);
    struct Case {
        const char *name;
        double speed;
        QString text;
        std::optional<QColor> plate; // none: between green and red
    };
    // Zero is raised to 0.01x and a speed that is no number reads as 1x, so neither reaches the
    // label or the colour ramp as it is. The two middle rows leave the plate open because only the
    // ramp's direction is fixed there, not its exact mix.
    const Case cases[] = {
        {"speed 0", 0, QStringLiteral("Retime (0.01x)"), blue},
        {"not a number", std::nan(""), QStringLiteral("Retime (1x)"), green},
        {"normal", 1, QStringLiteral("Retime (1x)"), green},
        {"one and a half", 1.5, QStringLiteral("Retime (1.5x)"), std::nullopt},
        {"three", 3, QStringLiteral("Retime (3x)"), std::nullopt},
        {"twenty", 20, QStringLiteral("Retime (20x)"), red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSegmentSnapshot segment = clipAt(0, 3, QStringLiteral("audio"));
        // The read-out needs both the selection and the speed drag mode; the last test in this
        // file shows an audio clip losing it when unselected.
        segment.isSelected = true;
        segment.trimDragMode = EditorStore::DragMode::speed;
        segment.speed = c.speed;
        const auto layer = laidOutClip(segment, {200, 50});
        EXPECT_EQ(layer->assetNameLayer()->string().value_or(QString()), c.text);
        const QColor plate = *layer->assetNameBackgroundLayer()->backgroundColor();
        // Checked apart from the colour, since sameColour ignores alpha.
        EXPECT_NEAR(plate.alphaF(), 0.86, 0.01);
        if (c.plate) {
            EXPECT_TRUE(sameColour(plate, *c.plate)) << plate.name().toStdString();
        } else {
            // Red is the channel that grows from green (0.22) to red (0.96), so a value strictly
            // between them places the plate on that stretch of the ramp.
            EXPECT_GT(plate.redF(), green.redF());
            EXPECT_LT(plate.redF(), red.redF());
        }
        // The plate is inset 4 points at each side, 200 - 8 = 192, and runs from y = 35 to 49, one
        // point above the clip's bottom edge.
        EXPECT_EQ(layer->assetNameBackgroundLayer()->frame(), QRectF(4, 50 - 15, 192, 14));
    }
    // Without a speed trim the plate names the asset's file; 20 points wide leaves no room for it.
    TimelineSegmentSnapshot image = clipAt(0, 3, QStringLiteral("image"));
    image.assetURL = QStringLiteral("/nowhere/poster.png");
    EXPECT_EQ(laidOutClip(image, {200, 50})->assetNameLayer()->string().value_or(QString()), QStringLiteral("poster.png"));
    EXPECT_TRUE(laidOutClip(image, {20, 50})->assetNameLayer()->isHidden());
}

TEST(SegmentLayerFilm, BandsPerforationsAndDividersFollowTheLookAndSize)
{
    struct Case {
        const char *name;
        bool reskin;
        double height;
        double band;
    };
    // The classic rows fit 18 % of the height held between 3 and 10: 40 gives 7.2, 100 would give
    // 18 and is capped at 10, 10 would give 1.8 and is raised to 3. The reskin band is 5 at both
    // heights.
    const Case cases[] = {
        {"classic 40", false, 40, 7.2},
        {"classic 100", false, 100, 10},
        {"classic 10", false, 10, 3},
        {"reskin 40", true, 40, 5},
        {"reskin 100", true, 100, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so each row's look ends with its iteration and cannot leak into
        // the next one.
        const LaunchEnvironment::ScopedOverride look(c.reskin ? magneticLook : classicLook, std::nullopt);
        auto layer = std::make_shared<SegmentLayer>(2);
        layer->setFrame(QRectF(0, 0, 120, c.height));
        EXPECT_NEAR(layer->filmstripBandHeight(), c.band, 1e-9);
        layer->showFilmDecorations(nullptr, false);
        // The cast gives null for a missing sublayer as well as for one of another type, so the
        // check below covers both absence in the classic look and the right type in the reskin.
        const auto perforations = std::dynamic_pointer_cast<layers::ShapeLayer>(
            layer->sublayerNamed(QStringLiteral("SegmentFilmstripTopPerforationLayer")));
        ASSERT_EQ(perforations != nullptr, c.reskin);
        if (c.reskin) {
            EXPECT_EQ(perforations->frame(), QRectF(0, 0, 120, 5));
            EXPECT_EQ(perforations->path().boundingRect().top(), 1) << "holes sit at y = 1 in a 5-point band";
        }
    }
    // Holes every 8 points from x = 4; dividers every 40 points, none at 40 wide or narrower.
    const QPainterPath holes = filmPerforationPath(QRectF(0, 0, 30, 5));
    // Holes start at 4, 12, 20 and 28 and are 4 points wide, so the path's bounds run to x = 32,
    // past the 30-point strip.
    EXPECT_EQ(holes.boundingRect(), QRectF(4, 1, 28, 3)) << "the hole at x = 28 is cut by the edge";
    // The first hole would start at x = 4, which is already the strip's right edge.
    EXPECT_TRUE(filmPerforationPath(QRectF(0, 0, 4, 5)).isEmpty());
    EXPECT_TRUE(filmFrameDividerPath(QRectF(0, 0, 40, 30)).isEmpty());
    // Dividers stand at 40 and 80, hence bounds 40 points wide; the one due at 120 would lie on
    // the edge and is left out, as at 40 wide.
    EXPECT_EQ(filmFrameDividerPath(QRectF(0, 0, 120, 30)).boundingRect(), QRectF(40, 0, 40, 30));
}

TEST(SegmentLayerZoomCue, TheCueMarksTheZoomsEndAndLosesItsIconWhenSmall)
{
    TimelineSegmentSnapshot video = clipAt(0, 4);
    video.hasFeatureZoom = true;
    video.featureZoomDuration = 10; // longer than the clip: the cue at its right end
    auto layer = laidOutClip(video, {200, 40});
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(layer->zoomCueNormalizedEnd);
    // The zoom's 10 s over the clip's 4 s would be 2.5; the normalized end is held at 1.
    EXPECT_EQ(*layer->zoomCueNormalizedEnd, 1);
    EXPECT_FALSE(layer->zoomCueIconLayer()->isHidden());
    // At the right end the icon is pushed inwards to stay inside the clip, so its centre is at
    // 194.5 and not at 200. The line below follows that centre and starts 2 points under the icon.
    EXPECT_EQ(layer->zoomCueIconLayer()->frame(), QRectF(200 - 11, 4, 11, 11));
    EXPECT_EQ(layer->zoomCueLineLayer()->frame(), QRectF(200 - 5.5 - 1.1, 17, 2.2, 40 - 17 - 4));

    // With no icon to sit under, the line takes the full height less 4 points at top and bottom,
    // and only its own half width of 1.1 keeps it inside the edge.
    layer = laidOutClip(video, {30, 40});
    EXPECT_TRUE(layer->zoomCueIconLayer()->isHidden());
    EXPECT_EQ(layer->zoomCueLineLayer()->frame(), QRectF(30 - 1.1 - 1.1, 4, 2.2, 32));

    video.featureZoomDuration = 1;
    layer = laidOutClip(video, {200, 40});
    // The cue is placed by its share of the clip's width, 1 s of 4 s times 200 = 50, not by the
    // 100 points per second given to update, which would put it at 100.
    EXPECT_EQ(layer->zoomCueIconLayer()->frame().center().x(), 50);
    // The same layer is updated in place with the zoom still set, so a cue left from the video
    // must be cleared by the change of type alone.
    video.type = QStringLiteral("image");
    layer->update(video, 100, nullptr, nullptr);
    EXPECT_FALSE(layer->zoomCueNormalizedEnd);
    EXPECT_TRUE(layer->zoomCueLineLayer()->isHidden());
}

// Every part is first brought into a non-default state, then reset. A new kind of state on the
// layer belongs in both halves here, or the next clip to take a pooled layer could show what the
// last one left.
TEST(SegmentLayerReuse, APooledLayerIsResetCompletely)
{
    // The magnetic look is needed for the asset plate to be visible before the reset; the classic
    // look hides it.
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    TimelineSegmentSnapshot video = clipAt(0, 4);
    video.isSelected = true;
    video.hasFeatureZoom = true;
    video.featureZoomDuration = 2;
    ClipEffectModel effect;
    effect.startTime = 1;
    effect.duration = 1;
    video.clipEffects = {effect};
    video.assetURL = QStringLiteral("/nowhere/clip.mov");
    const auto layer = laidOutClip(video, {200, 40});
    layer->selectionOverlay()->setHidden(false);
    layer->setOpacity(0.35); // greyed by a prediction
    // No provider runs, so this image takes the place of a delivered strip. Only whether it is
    // null is checked later, so its pixels are never filled.
    layer->filmstripLayer(true)->setContents(QImage(8, 8, QImage::Format_ARGB32));
    // These two guard the test itself: if the plate or the cue were hidden already, the checks
    // after the reset would prove nothing.
    ASSERT_FALSE(layer->assetNameLayer()->isHidden());
    ASSERT_FALSE(layer->effectCueRenderer().highlightLayers().first()->isHidden());

    layer->prepareForReuse();
    // The string must have no value at all; an empty string would fail here.
    EXPECT_FALSE(layer->textLayer()->string());
    EXPECT_TRUE(layer->textLayer()->isHidden());
    EXPECT_FALSE(layer->assetNameLayer()->string());
    EXPECT_TRUE(layer->assetNameLayer()->isHidden());
    EXPECT_TRUE(layer->assetNameBackgroundLayer()->isHidden());
    EXPECT_TRUE(layer->selectionOverlay()->isHidden());
    EXPECT_TRUE(layer->zoomCueLineLayer()->isHidden());
    EXPECT_FALSE(layer->zoomCueNormalizedEnd);
    EXPECT_TRUE(layer->effectCueRenderer().cueWindows().isEmpty());
    for (const auto &cue : layer->effectCueRenderer().highlightLayers())
        EXPECT_TRUE(cue->isHidden());
    // The filmstrip layer itself survives the reset and is dereferenced here; only its image goes
    // and it is hidden.
    EXPECT_TRUE(layer->filmstripLayer()->contents().isNull());
    EXPECT_TRUE(layer->filmstripLayer()->isHidden());
    EXPECT_EQ(layer->previewMode(), SegmentLayer::PreviewMode::none);
    EXPECT_FALSE(layer->currentPreviewRequestID());
    EXPECT_FALSE(layer->hasPendingPreviewRequest());
    EXPECT_EQ(layer->opacity(), 1);
}

TEST(TransitionBadge, TheBadgeTakesItsPaletteAndAPooledErrorBadgeRestylesNormal)
{
    const QColor red(255, 69, 58); // the system red of the dark appearance
    TransitionBadgeLayer badge(2);
    badge.setFrame(QRectF(0, 0, 18, 18));
    // The last argument is the glyph's inset: 18 - 2 × 3 leaves the 12-point square expected
    // below.
    badge.configure(TransitionBadgeStyle::error, 10, 3);
    EXPECT_TRUE(sameColour(*badge.backgroundColor(), red));
    EXPECT_NEAR(badge.backgroundColor()->alphaF(), 0.25, 0.01);
    EXPECT_NEAR(badge.borderColor().alphaF(), 0.85, 0.01);
    EXPECT_TRUE(sameColour(badge.textLayer()->foregroundColor(), red));
    EXPECT_EQ(badge.textLayer()->string(), QString(QChar(0x21C4)));
    EXPECT_EQ(badge.textLayer()->frame(), QRectF(3, 3, 12, 12));

    badge.prepareForReuse();
    // The same badge goes from error to normal, so any red left in the fill, border or glyph fails
    // the exact comparisons, which include alpha.
    badge.configure(TransitionBadgeStyle::normal, 10, 3);
    EXPECT_EQ(*badge.backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.6f));
    EXPECT_EQ(badge.borderColor(), QColor::fromRgbF(1, 1, 1, 0.35f));
    EXPECT_EQ(badge.textLayer()->foregroundColor(), QColor::fromRgbF(1, 1, 1, 0.9f));
    EXPECT_FALSE(badge.isHidden());

    // An inset of half the side leaves no room for the glyph.
    badge.configure(TransitionBadgeStyle::normal, 10, 9);
    EXPECT_TRUE(badge.textLayer()->frame().isEmpty());
}

TEST(SegmentLayerFilm, AVideoStripCarriesTheSourceAroundTheClipAsFarAsTheAssetReaches)
{
    struct Case {
        const char *name;
        double sourceStart, duration, width, speed;
        std::optional<double> assetDuration;
        double expectedStart, expectedDuration, fullWidth, offsetX;
    };
    // Worked for double speed: 2 s on the lane cover 4 s of source in 200 points, so 50 points per
    // source second and 2000 points are 40 s. Only 10 s exist before the clip, which makes 500
    // points of lead and the offset; 40 s follow, giving 54 s and 2700 points. With no asset
    // duration nothing is added after the clip, since its end is unknown: 20 + 2 = 22 s.
    const Case cases[] = {
        // 100 points per second: 20 s (2000 points) of context either side.
        {"at the asset's start", 0, 2, 200, 1, 100, 0, 22, 2200, 0},
        {"in the middle", 50, 2, 200, 1, 100, 30, 42, 4200, 2000},
        // 400 points per second: 2400 points are 6 s.
        {"zoomed in", 50, 2, 800, 1, 100, 44, 14, 5600, 2400},
        {"at the asset's end", 98, 2, 200, 1, 100, 78, 22, 2200, 2000},
        {"no asset duration", 50, 2, 200, 1, std::nullopt, 30, 22, 2200, 2000},
        {"double speed", 10, 2, 200, 2, 100, 0, 4 + 10 + 40, 200 + 500 + 2000, 500},
        {"speed that is no number", 0, 2, 200, std::nan(""), 100, 0, 22, 2200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSegmentSnapshot segment = clipAt(0, c.duration);
        segment.sourceStart = c.sourceStart;
        segment.speed = c.speed;
        segment.assetDuration = c.assetDuration;
        segment.assetContentHash = QStringLiteral("abc");
        const VideoFilmstripRequest request = SegmentLayer::videoFilmstripRequest(QStringLiteral("/m/a.mov"), segment, c.width, 40);
        EXPECT_NEAR(request.sourceStart, c.expectedStart, 1e-9);
        EXPECT_NEAR(request.sourceDuration, c.expectedDuration, 1e-9);
        EXPECT_NEAR(request.fullWidth, c.fullWidth, 1e-6);
        EXPECT_NEAR(request.offsetX, c.offsetX, 1e-6);
        // The identity joins path and content hash, so the same path with another hash counts as a
        // different source.
        EXPECT_EQ(request.sourceIdentity, QStringLiteral("/m/a.mov|abc"));
    }
}

TEST(LaneLayerPoolTest, TheLastPooledLayerComesBackFirstThenNewOnesAtTheBackingScale)
{
    LaneLayerPool pool;
    // The list keeps its own references, so no kept layer can be freed and its address taken by
    // the new one, which would spoil the pointer comparison below.
    const QList<std::shared_ptr<SegmentLayer>> kept{std::make_shared<SegmentLayer>(1), std::make_shared<SegmentLayer>(1),
                                                    std::make_shared<SegmentLayer>(1)};
    pool.keepSegmentLayers(kept);
    EXPECT_EQ(pool.takeSegmentLayer(2), kept[2]);
    EXPECT_EQ(pool.takeSegmentLayer(2), kept[1]);
    EXPECT_EQ(pool.takeSegmentLayer(2), kept[0]);
    // The fourth take finds the pool empty and has to make a layer, at the scale asked for and not
    // the 1 of the kept ones.
    const std::shared_ptr<SegmentLayer> fresh = pool.takeSegmentLayer(2);
    EXPECT_FALSE(kept.contains(fresh));
    EXPECT_DOUBLE_EQ(fresh->deviceScale(), 2);
}

TEST(SegmentLayerLabels, AnAudioClipInSpeedModeShowsItsReadOutOnlyWhileSelected)
{
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        TimelineSegmentSnapshot tone = clipAt(0, 3, QStringLiteral("audio"));
        tone.assetURL = QStringLiteral("/nowhere/tone.wav");
        tone.isSelected = selected;
        tone.trimDragMode = EditorStore::DragMode::speed;
        const auto layer = laidOutClip(tone, {200, 50});
        // Though the clip has an asset, its file name does not take the read-out's place when
        // unselected: text and plate are both hidden, unlike the image clip above, which shows its
        // name.
        EXPECT_EQ(layer->assetNameLayer()->isHidden(), !selected);
        EXPECT_EQ(layer->assetNameBackgroundLayer()->isHidden(), !selected);
    }
}
