/*
 * Runs the layout sections' rules as plain function calls, with tables of inputs and expected
 * results and no store behind them. The crop and zoom geometry turn a handle, a start rectangle
 * and a pointer into a new rectangle in picture fractions from 0 to 1, while their hit tests work
 * in points. The clip effect rules turn one row value into another, and the option rules turn
 * stored text, colours and metadata into what the inspector shows. The rows of a table are
 * independent of each other, so a new case can be added at any place.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/ChromaKeySection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ClipEffectsSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropEditorView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropSection.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoLayoutSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ZoomPanEditorView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel::testing {
namespace {

// Compares edge by edge with a small tolerance, because edges such as 0.6 - 0.01 are computed and
// need not equal the written decimal bit for bit. A NaN edge fails too, since no comparison with
// NaN holds; the check on repaired rectangles relies on that.
void expectRect(const SegmentCropRect &actual, const SegmentCropRect &expected)
{
    EXPECT_NEAR(actual.minX, expected.minX, 1e-9);
    EXPECT_NEAR(actual.minY, expected.minY, 1e-9);
    EXPECT_NEAR(actual.maxX, expected.maxX, 1e-9);
    EXPECT_NEAR(actual.maxY, expected.maxY, 1e-9);
}

// A corner drag puts the corner under the pointer, while a drag of the compass shifts the whole
// crop by pointer minus press. Both are held inside the picture, and a corner also stays 0.01 away
// from the opposite one.
TEST(CropEditorGeometryTest, CornerDragsMovesAndHandles)
{
    using H = CropHandle;
    const SegmentCropRect start{0.2, 0.2, 0.6, 0.7};
    // The press point matters for moves. Several corner rows leave it at (0, 0) and still expect
    // the corner at the pointer.
    struct Case {
        const char *name;
        H handle;
        QPointF pointer;
        QPointF press;
        SegmentCropRect expected;
    };
    // The start crop is 0.4 wide and 0.5 high. Moving from (0.4, 0.45) to (0.5, 0.5) adds (0.1,
    // 0.05) to its edges. Moving to (0, 0) would put the left edge at -0.2 and the top at -0.25,
    // so the crop is pinned at 0 and keeps its size instead of being cut. A top-left corner
    // dragged too far stops at 0.6 - 0.01 = 0.59 and 0.7 - 0.01 = 0.69.
    const Case cases[] = {
        {"top-left follows the pointer", H::topLeft, {0.1, 0.3}, {0.2, 0.2}, {0.1, 0.3, 0.6, 0.7}},
        {"top-left past the opposite corner stops 0.01 short", H::topLeft, {0.9, 0.95}, {}, {0.59, 0.69, 0.6, 0.7}},
        {"bottom-right past the opposite corner", H::bottomRight, {0.0, 0.0}, {}, {0.2, 0.2, 0.21, 0.21}},
        {"top-right outside the picture stops at its edge", H::topRight, {1.4, -0.5}, {}, {0.2, 0, 1, 0.7}},
        {"bottom-left", H::bottomLeft, {0.05, 0.9}, {}, {0.05, 0.2, 0.6, 0.9}},
        {"a move keeps the size", H::center, {0.5, 0.5}, {0.4, 0.45}, {0.3, 0.25, 0.7, 0.75}},
        {"a move pinned at the left and top", H::center, {0.0, 0.0}, {0.4, 0.45}, {0, 0, 0.4, 0.5}},
        {"a move pinned at the right and bottom", H::center, {1.0, 1.0}, {0.4, 0.45}, {0.6, 0.5, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(CropEditorGeometry::dragged(c.handle, start, c.pointer, c.press), c.expected);
    }

    // Hit tests over a crop of 200 × 100 points: compass first, then the corners in order.
    const QRectF crop(50, 40, 200, 100);
    EXPECT_EQ(CropEditorGeometry::handleAt(crop.center(), crop), H::center);
    EXPECT_EQ(CropEditorGeometry::handleAt({52, 42}, crop), H::topLeft);
    // This corner lies at (250, 140). A press 8 points beyond it on both axes still counts, one 9
    // points beyond does not.
    EXPECT_EQ(CropEditorGeometry::handleAt({258, 148}, crop), H::bottomRight);
    EXPECT_EQ(CropEditorGeometry::handleAt({259, 149}, crop), std::nullopt) << "the maximum edge is outside";
    EXPECT_EQ(CropEditorGeometry::handleAt({100, 60}, crop), std::nullopt) << "inside, away from the handles";
    // The point is 1 point away from both the top-left corner and the centre at (102, 102), so the
    // order of the tests decides.
    EXPECT_EQ(CropEditorGeometry::handleAt({101, 101}, QRectF(100, 100, 4, 4)), H::center) << "a tiny crop: the compass wins";

    // A rectangle from a hand-edited project is made drawable.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An edge that is not finite falls back to its own side of the picture: 0 for a minimum, 1 for
    // a maximum. The valid 0.2 is kept.
    expectRect(CropEditorGeometry::drawable({nan, 0.2, std::numeric_limits<double>::infinity(), nan}), {0, 0.2, 1, 1});
}

// The aspect lock keeps the start rectangle's ratio of width to height, and the centre lock keeps
// its middle in place by moving opposite edges together. The table covers the locks apart,
// together and both off.
TEST(ZoomPanGeometryTest, LockCasesMovesAndHitOrder)
{
    using H = ZoomPanHandle;
    struct Case {
        const char *name;
        H handle;
        SegmentCropRect start;
        QPointF pointer;
        QPointF press;
        bool aspect;
        bool centre;
        SegmentCropRect expected;
    };
    // In the first row the start is 0.4 by 0.2, so 2:1. The pointer asks for 0.3 by 0.3; the
    // height is the larger demand, so the width becomes 0.6 and the corner lands at (0.8, 0.5). In
    // the second row that rule would give a width of 1.6, but 0.8 is left to the right, so the
    // size is 0.8 by 0.4. With both locks the centre is (0.5, 0.4): a half width of 0.3 gives a
    // half height of 0.15.
    const Case cases[] = {
        {"aspect only: the anchor stays, 2:1 kept", H::bottomRight, {0.2, 0.2, 0.6, 0.4}, {0.5, 0.5}, {}, true, false,
         {0.2, 0.2, 0.8, 0.5}},
        {"aspect only: no wider than fits below and right", H::bottomRight, {0.2, 0.2, 0.6, 0.4}, {1, 1}, {}, true,
         false, {0.2, 0.2, 1.0, 0.6}},
        {"aspect only: dragging the top-left corner", H::topLeft, {0.4, 0.4, 0.8, 0.6}, {0.5, 0.55}, {}, true, false,
         {0.5, 0.45, 0.8, 0.6}},
        {"aspect only: the top-left corner stopped by the picture", H::topLeft, {0.4, 0.4, 0.8, 0.6}, {0.3, 0.1}, {},
         true, false, {0, 0.2, 0.8, 0.6}},
        {"both locks: symmetric, ratio kept", H::topRight, {0.3, 0.3, 0.7, 0.5}, {0.8, 0.35}, {}, true, true,
         {0.2, 0.25, 0.8, 0.55}},
        {"centre lock alone: symmetric without the ratio", H::bottomLeft, {0.3, 0.3, 0.7, 0.5}, {0.4, 0.7}, {}, false,
         true, {0.4, 0.1, 0.6, 0.7}},
        {"free corner past the opposite one", H::topLeft, {0.2, 0.2, 0.6, 0.4}, {0.9, 0.9}, {}, false, false,
         {0.59, 0.39, 0.6, 0.4}},
        {"free corner outside the picture", H::bottomRight, {0.2, 0.2, 0.6, 0.4}, {1.3, 1.2}, {}, false, false,
         {0.2, 0.2, 1, 1}},
        {"a move against the left edge keeps the size", H::center, {0.1, 0.1, 0.5, 0.5}, {0.2, 0.3}, {0.5, 0.3}, true,
         false, {0, 0.1, 0.4, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(ZoomPanGeometry::dragged(c.handle, c.start, c.pointer, c.press, c.aspect, c.centre), c.expected);
    }

    // A tiny frame: a press near all four corners takes them in order; the centre lock leaves no
    // move handle, and a press in the 30-point square about a small frame's centre still moves it.
    const QRectF tiny(100, 100, 6, 6);
    EXPECT_EQ(ZoomPanGeometry::handleAt({103, 103}, tiny, false), H::topLeft);
    // The top-right corner at (106, 100) is nearer to this point, yet the top-left one is
    // returned: the first corner in reach wins, not the closest.
    EXPECT_EQ(ZoomPanGeometry::handleAt({105, 99}, tiny, false), H::topLeft);
    const QRectF frame(100, 100, 40, 40);
    // The point is 31 points right of the centre and 20 points above or below the right-hand
    // corners, so it is out of reach of both kinds of handle.
    EXPECT_EQ(ZoomPanGeometry::handleAt({151, 120}, frame, false), std::nullopt);
    EXPECT_EQ(ZoomPanGeometry::handleAt({120, 120}, frame, true), std::nullopt) << "centre locked";
    // The limit itself belongs to the corner here, unlike in the crop editor, where the far edge
    // of a handle is outside.
    EXPECT_EQ(ZoomPanGeometry::handleAt({140 + 12, 140}, frame, true), H::bottomRight) << "12 points count";
    const QRectF small(100, 100, 24, 24);
    // The press is 14 points below the centre, within half of 30. The lower corners are 12 points
    // away across and 2 down, about 12.17 in a straight line, so they just miss; otherwise they
    // would win, as corners are tried before the centre.
    EXPECT_EQ(ZoomPanGeometry::handleAt({112, 126}, small, false), H::center);
}

// Start times of effects count from the start of the segment, while the playhead is a time on the
// timeline. The edits take the clip's length as their last argument, so that a row's duration can
// be kept within the time left after its start.
TEST(ClipEffectRulesTest, AddingMovingAndSizingRows)
{
    using namespace ClipEffectEditing;
    struct Start {
        const char *name;
        double duration;
        double segmentStart;
        double playhead;
        double expected;
    };
    // With the playhead at 11 and the segment at 10 the effect starts at 1. A pulse lasts 0.45 s,
    // so on a 3 s clip the latest start is 3 - 0.45 = 2.55. On a 0.3 s clip the same sum gives
    // -0.15, which is raised to 0.
    const Start starts[] = {
        {"at the playhead", 3, 10, 11, 1},
        {"playhead before the segment", 3, 10, 4, 0},
        {"playhead past the end: pulled back so 0.45 s fits", 3, 10, 20, 2.55},
        {"a 0.3 s clip: never before 0", 0.3, 10, 10.2, 0},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        EXPECT_NEAR(defaultStart(ClipEffectType::pulse, s.duration, s.segmentStart, s.playhead), s.expected, 1e-9);
    }

    // A pulse on a 0.3 s clip keeps its 0.45 s; its duration box reaches 0.3 and its slider sits at 1.
    const ClipEffectEditor pulse = make(ClipEffectType::pulse, 0);
    EXPECT_DOUBLE_EQ(pulse.duration, 0.45);
    EXPECT_DOUBLE_EQ(pulse.strength, 0.5);
    EXPECT_DOUBLE_EQ(availableDuration(pulse, 0.3), 0.3);
    // 0.45 / 0.3 would be 1.5; the slider's fraction is capped at 1.
    EXPECT_DOUBLE_EQ(durationFraction(pulse, 0.3), 1);

    // The copy keeps the pulse's row id, which the edits below must preserve.
    ClipEffectEditor oneSecond = pulse;
    oneSecond.duration = 1;
    struct Edit {
        const char *name;
        std::function<ClipEffectEditor()> edit;
        double start;
        double duration;
    };
    // Moving a start keeps the effect's share of the time left, not its seconds. A 1 s effect at 0
    // in a 5 s clip holds 1 / 5 = 0.2; at 3 there are 2 s left, so it becomes 0.4 s. In the fourth
    // row 1.5 of 3 s is half, and half of the 2 s left after the move is 1. Typed durations are
    // cut to the time left instead.
    const Edit edits[] = {
        {"start moved to 3 keeps the 0.2 share", [&] { return withStart(oneSecond, 3, 5); }, 3, 0.4},
        {"start moved to the end leaves no time", [&] { return withStart(oneSecond, 5, 5); }, 5, 0},
        {"start clamped into the clip", [&] { return withStart(oneSecond, -2, 5); }, 0, 1},
        {"half of 3 s left", [&] { ClipEffectEditor e = oneSecond; e.startTime = 1; e.duration = 1.5;
                                    return withStart(e, 2, 4); }, 2, 1},
        {"10 s typed with 2 s left", [&] { ClipEffectEditor e = oneSecond; e.startTime = 3;
                                            return withDuration(e, 10, 5); }, 3, 2},
        {"a fraction of 1.5 takes all that is left", [&] { ClipEffectEditor e = oneSecond; e.startTime = 3;
                                                            return withDurationFraction(e, 1.5, 5); }, 3, 2},
        {"a fraction of 0.5 with 3 s left", [&] { ClipEffectEditor e = oneSecond; e.startTime = 1;
                                                   return withDurationFraction(e, 0.5, 4); }, 1, 1.5},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        const ClipEffectEditor result = e.edit();
        EXPECT_NEAR(result.startTime, e.start, 1e-9);
        EXPECT_NEAR(result.duration, e.duration, 1e-9);
        // The inspector finds a row again by its id, so an edit of its times must not give it a
        // new one.
        EXPECT_EQ(result.id, oneSecond.id);
    }
    EXPECT_DOUBLE_EQ(withStrength(pulse, 1.7).strength, 1);

    // Starts within 1e-4 s keep their list order; 0.001 s apart the earlier comes first.
    ClipEffectEditor a = make(ClipEffectType::flash, 1.00005), b = make(ClipEffectType::shake, 1.0),
                     c = make(ClipEffectType::pulse, 0.999);
    // The first effect starts 0.00005 s after the second but stays ahead of it, because the two
    // count as equal and the list order decides.
    EXPECT_EQ(sorted({a, b}), (QList<ClipEffectEditor>{a, b}));
    EXPECT_EQ(sorted({a, b, c}), (QList<ClipEffectEditor>{c, a, b}));

    // Read from a project: strength clamped, repeated effect ids each with a row of their own, and
    // a surviving effect keeps its row id.
    ClipEffectModel strong{QUuid::createUuid(), ClipEffectType::zoomPunch, 0, 0.2, {ClipEffectType::zoomPunch, 1.7}};
    const QList<ClipEffectEditor> rows = ClipEffectEditor::fromEffects({strong, strong});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[0].strength, 1);
    EXPECT_NE(rows[0].id, rows[1].id);
    // The earlier rows are passed in as the second argument, and the row id is taken over from
    // them.
    EXPECT_EQ(ClipEffectEditor::fromEffects({strong}, rows).first().id, rows[0].id);
    EXPECT_EQ(models({rows[0]}).first().parameters.strength, 1) << "written back as 1";
}

// Covers the transition list, the text form of colours, the layout tiles' geometry and the test
// for portrait assets.
TEST(InspectorOptionRulesTest, TransitionListsColourTextAndPresetTiles)
{
    struct Case {
        const char *name;
        QString stored;
        qsizetype count;
        QString last;
    };
    // The picker has 29 standard transitions. A recognised further name adds a thirtieth at the
    // end, shown with a space for its underscore. A name in another case or an unknown one adds
    // nothing, so the list still ends with Film Burn.
    const Case cases[] = {
        {"a standard name", QStringLiteral("Spin"), 29, QStringLiteral("Film Burn")},
        {"a further name is appended", QStringLiteral("Bounce_zoom"), 30, QStringLiteral("Bounce Zoom")},
        {"names compare exactly", QStringLiteral("bounce_zoom"), 29, QStringLiteral("Film Burn")},
        {"an unknown name", QStringLiteral("Wobble"), 29, QStringLiteral("Film Burn")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<InspectorOptions::TransitionOption> options = InspectorOptions::transitionPickerOptions(c.stored);
        EXPECT_EQ(options.size(), c.count);
        EXPECT_EQ(options.last().label, c.last);
        EXPECT_EQ(options.first().name, QStringLiteral("Dissolve"));
    }

    struct Colour {
        const char *name;
        QColor colour;
        QString hex;
    };
    // A channel of 0.5 gives 127.5, which becomes 128, or 80 in hex. A hue of 0.5 is halfway round
    // the circle, cyan. An invalid colour is written as white.
    const Colour colours[] = {
        {"pure red", QColor::fromRgbF(1, 0, 0), QStringLiteral("#FF0000")},
        {"halves round away from zero", QColor::fromRgbF(0.5, 0.5, 0.5), QStringLiteral("#808080")},
        {"opacity dropped", QColor::fromRgbF(0, 1, 0, 0.2f), QStringLiteral("#00FF00")},
        {"another colour space", QColor::fromHsvF(0.5f, 1, 1), QStringLiteral("#00FFFF")},
        {"no colour", QColor(), QStringLiteral("#FFFFFF")},
    };
    for (const Colour &c : colours) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Color::hexString(c.colour), c.hex);
    }

    using P = VideoLayoutPreset;
    EXPECT_EQ(LayoutPresetGridCell::normalizedRect(P::topRightQuad), QRectF(0.5, 0, 0.5, 0.5));
    EXPECT_EQ(LayoutPresetGridCell::normalizedRect(P::bottomHalf), QRectF(0, 0.5, 1, 0.5));
    EXPECT_EQ(LayoutPresetGridCell::presetLabel(P::leftHalf), QStringLiteral("Left half"));
    // The 46 × 30 inset area is narrower than 16:9: the frame is letter-boxed, full width, centred.
    LayoutPresetGridCell cell(P::rightHalf, false, {});
    // At 30 points high a 16:9 frame would need about 53.3 points of width, more than the 46 there
    // are, so the width decides and the height is 25.875. The left edge at 5 and the centre at 20
    // include the inset of 5.
    const QRectF frame = cell.frameRect();
    EXPECT_DOUBLE_EQ(frame.width(), 46);
    EXPECT_NEAR(frame.height(), 46 * 9.0 / 16, 1e-9);
    EXPECT_NEAR(frame.center().y(), 20, 1e-9);
    EXPECT_NEAR(frame.left(), 5, 1e-9);
    EXPECT_NEAR(cell.regionRect().left(), frame.center().x(), 1e-9);
    EXPECT_EQ(VideoLayoutSection::layoutPresetRows()[1], (QList<P>{P::leftHalf, P::full, P::rightHalf}));
    // A portrait asset by its metadata: width ÷ height below 0.95, both read in the C locale.
    struct Size {
        const char *name;
        std::optional<QMap<QString, QString>> metadata;
        bool portrait;
    };
    using M = QMap<QString, QString>;
    // 1080 / 1920 is about 0.56, so portrait; exactly 0.95 is not below the limit. Were "10,5"
    // read as 10 or 10.5, the result would be portrait, so false shows that the text was refused.
    // A width of 0 is raised to 1, and 1 / 2 is portrait.
    const Size sizes[] = {
        {"1080 × 1920", M{{"width", "1080"}, {"height", "1920"}}, true},
        {"exactly 0.95", M{{"width", "950"}, {"height", "1000"}}, false},
        {"no size", std::nullopt, false},
        {"a decimal comma does not read", M{{"width", "10,5"}, {"height", "1920"}}, false},
        {"a width below 1 counts as 1", M{{"width", "0"}, {"height", "2"}}, true},
    };
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        AssetModel asset;
        asset.metadata = size.metadata;
        EXPECT_EQ(CropSection::isPortraitAsset(asset), size.portrait);
    }
    EXPECT_FALSE(CropSection::isPortraitAsset(std::nullopt));
}

} // namespace
} // namespace quorvel::testing
