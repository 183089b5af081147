/*
 * Drives the caption timing widgets with synthetic mouse and key events, then checks what they
 * report through their callbacks and what they paint. A rig builds a widget at a fixed size, feeds
 * it words and hooks its callbacks to plain fields, so that a test can compare exact times, word
 * indices and commit counts. Pixel positions in the tests follow from those sizes and the word
 * times, so changing a rig's size or words shifts the expected numbers. Painting is checked on a
 * grabbed image, by comparing sampled pixels with each other or with positions worked out from
 * font metrics. The word row and the prototype's plain views are built directly in their tests.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEditorPrototypeViews.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWindowBoundaryEditor.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordRow.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordTimelineEditor.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The editor's dark look: light text and white handles over a dark pane.
void darken(QWidget &widget)
{
    // A changed copy is set back on the widget, because palette() hands out a const reference that
    // can't be edited in place.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(26, 28, 33));
    palette.setColor(QPalette::WindowText, Qt::white);
    widget.setPalette(palette);
    // Has Qt fill the widget with the Window colour before it paints, which gives the pixel checks
    // a known dark ground.
    widget.setAutoFillBackground(true);
}

// Builds words named w0, w1 and so on in the order given, with the times taken as they are:
// nothing is sorted or checked. Each call makes fresh ids, so two calls with the same times yield
// words that differ in id.
QList<CaptionWordEditor> timelineWords(std::initializer_list<std::pair<double, double>> times)
{
    QList<CaptionWordEditor> words;
    int n = 0;
    for (const auto &[start, end] : times)
        words.append({QUuid::createUuid(), QStringLiteral("w%1").arg(n++), start, end, QString(), QString()});
    return words;
}

// A word timeline 600 × 84 points over words at 0.5–1.0, 1.2–1.6 and 2.0–2.3 s, recording what
// it reports.
struct TimelineRig {
    CaptionWordTimelineEditor editor;
    // One entry for each onChange call, in order, as index, start and end in seconds. A drag may
    // report more than once, so the tests read the last entry for the final times.
    QList<std::tuple<qsizetype, double, double>> changes;
    int commits = 0;
    // The latest selection reported. An empty value can mean that none was reported or that the
    // selection was cleared.
    std::optional<qsizetype> selected;
    std::optional<CaptionWordGapSelection> gap;

    explicit TimelineRig(std::initializer_list<std::pair<double, double>> times = {{0.5, 1.0}, {1.2, 1.6}, {2.0, 2.3}})
    {
        darken(editor);
        editor.resize(600, 84);
        // The shown range runs from 0 to the last word's end plus 0.15 s. With the default words
        // that is 2.45 s over 600 points, or about 244.9 points per second, the scale behind the
        // pixel positions in these tests. The callbacks are hooked up after this call, so the
        // fields record what happens from then on.
        editor.apply(timelineWords(times), std::nullopt, std::nullopt);
        editor.onChange = [this](qsizetype i, double s, double e) { changes.append({i, s, e}); };
        editor.onCommit = [this] { ++commits; };
        editor.onSelectionChange = [this](std::optional<qsizetype> i) { selected = i; };
        editor.onGapSelectionChange = [this](const std::optional<CaptionWordGapSelection> &g) { gap = g; };
        editor.show();
    }
    // Rounds to a whole pixel, since mouse events are sent at integer points. At the default scale
    // a pixel is about 0.004 s, so a time read back from a click can be off by up to half of that.
    QPoint at(double time, double y = 50) const { return QPoint(int(std::lround(editor.xForTime(time))), int(y)); }
    // Sends one press, one move straight to the target and one release there. With equal points it
    // amounts to a click.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(&editor, button, {}, from);
        QTest::mouseMove(&editor, to);
        QTest::mouseRelease(&editor, button, {}, to);
    }
};

TEST(CaptionWordTimelineEditorTest, DragsStayBetweenNeighboursAndKeepAWordAtLeast20ms)
{
    // One drag of word 1 and the times it must end with. The neighbours end at 1.0 s and start at
    // 2.0 s, which sets the limits for the body drags; the edge drags are limited by the word's
    // own other edge.
    struct Case {
        const char *name;
        double grabTime; // on word 1 (1.2–1.6); its edges are within 14 points of the bar's ends
        int grabOffset;  // points from the bar's left edge; -1: the bar's centre
        double toTime;
        double start;
        double end;
    };
    // A body drag keeps the word's 0.4 s length: pushed right it stops at 1.6–2.0, pushed left at
    // 1.0–1.4. An edge drag moves one end and stops 0.02 s from the other, so the start stops at
    // 1.6 − 0.02 = 1.58 and the end at 1.2 + 0.02 = 1.22.
    const Case cases[] = {
        {"body far right stops at the next word", 0, -1, 2.45, 1.6, 2.0},
        {"body far left stops at the previous word", 0, -1, 0, 1.0, 1.4},
        {"leading edge past the end leaves 0.02 s", 0, 3, 2.4, 1.58, 1.6},
        {"trailing edge before the start leaves 0.02 s", 0, -2, 0.2, 1.2, 1.22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineRig rig;
        const QRectF bar = rig.editor.wordRect(rig.editor.words()[1]);
        // Negative offsets other than -1 count from the bar's right edge. Word 1 spans about 293.9
        // to 391.8 points, so 3 grabs at x 296 in the leading zone and -2 at x 389 in the trailing
        // zone.
        const QPoint grab = c.grabOffset == -1  ? bar.center().toPoint()
                            : c.grabOffset >= 0 ? QPoint(int(bar.left()) + c.grabOffset, int(bar.center().y()))
                                                : QPoint(int(bar.right()) + c.grabOffset, int(bar.center().y()));
        rig.drag(grab, QPoint(int(rig.editor.xForTime(c.toTime)), grab.y()));
        // Stops the test here if nothing was reported, because last() on an empty list is not
        // allowed.
        ASSERT_FALSE(rig.changes.isEmpty());
        const auto [index, start, end] = rig.changes.last();
        EXPECT_EQ(index, 1);
        EXPECT_NEAR(start, c.start, 1e-6);
        EXPECT_NEAR(end, c.end, 1e-6);
        EXPECT_EQ(rig.commits, 1) << "one commit at mouse-up";
        EXPECT_EQ(rig.selected, 1);
        EXPECT_FALSE(rig.gap);
    }
}

TEST(CaptionWordTimelineEditorTest, OnlyThePrimaryButtonSelectsOrRetimes)
{
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(button));
        TimelineRig rig;
        const QPoint body = rig.editor.wordRect(rig.editor.words()[1]).center().toPoint();
        // With the left button this would be a body drag of 120 points, about 0.49 s to the left,
        // so a button that wrongly counted would show up in the times.
        rig.drag(body, body - QPoint(120, 0), button);
        // A click in the gap between words 0 and 1, which would report a gap selection if the
        // button counted.
        rig.drag(rig.at(1.1), rig.at(1.1), button);
        EXPECT_TRUE(rig.changes.isEmpty());
        EXPECT_EQ(rig.commits, 0);
        EXPECT_FALSE(rig.selected);
        EXPECT_FALSE(rig.gap);
        EXPECT_NEAR(rig.editor.words()[1].start, 1.2, 1e-9);
        EXPECT_NEAR(rig.editor.words()[1].end, 1.6, 1e-9);
    }
    // A left drag is not ended by another button's release in the middle of it.
    TimelineRig rig;
    const QPoint body = rig.editor.wordRect(rig.editor.words()[1]).center().toPoint();
    QTest::mousePress(&rig.editor, Qt::LeftButton, {}, body);
    QTest::mouseRelease(&rig.editor, Qt::RightButton, {}, body);
    EXPECT_EQ(rig.commits, 0);
    QTest::mouseRelease(&rig.editor, Qt::LeftButton, {}, body);
    // The left button's release ends the drag and commits, even though the pointer never moved: a
    // plain press and release on a word counts as one commit.
    EXPECT_EQ(rig.commits, 1);
}

TEST(CaptionWordTimelineEditorTest, EdgeZonesGapsAndTheRangeFixedAtMouseDown)
{
    // A 0.08 s word is narrower than 28 points: its left 14 points take the start, the rest the end.
    TimelineRig narrow({{0.5, 1.0}, {1.2, 1.28}, {2.0, 2.3}});
    const QRectF bar = narrow.editor.wordRect(narrow.editor.words()[1]);
    // Guards the numbers below: at about 244.9 points per second 0.08 s is some 19.6 points wide.
    // If the bar reached 28 points, two full 14-point edge zones would fit and the split tested
    // here would not arise.
    ASSERT_LT(bar.width(), 28);
    using Zone = CaptionWordTimelineEditor::Zone;
    EXPECT_EQ(narrow.editor.hitZone(QPointF(bar.left() + 3, bar.center().y()))->zone, Zone::leading);
    EXPECT_EQ(narrow.editor.hitZone(QPointF(bar.right() - 3, bar.center().y()))->zone, Zone::trailing);
    EXPECT_EQ(narrow.editor.hitZone(QPointF(bar.left() + 16, bar.center().y()))->zone, Zone::trailing);
    EXPECT_FALSE(narrow.editor.hitZone(QPointF(bar.center().x(), 5))) << "the ruler band holds no bar";

    TimelineRig rig;
    // Only the time counts for gaps: a click in the ruler band between words 0 and 1 selects that gap.
    QTest::mouseClick(&rig.editor, Qt::LeftButton, {}, rig.at(1.1, 5));
    ASSERT_TRUE(rig.gap);
    EXPECT_EQ(rig.gap->insertionIndex, 1);
    EXPECT_NEAR(rig.gap->startTime, 1.0, 1e-9);
    EXPECT_NEAR(rig.gap->endTime, 1.2, 1e-9);
    // The click lands on a whole pixel, 269 for 1.1 s, which reads back as about 1.098 s; hence
    // the wider tolerance than for the gap's ends, which come straight from the words.
    EXPECT_NEAR(rig.gap->selectedTime, 1.1, 0.01);
    EXPECT_FALSE(rig.selected);
    EXPECT_EQ(rig.commits, 0) << "a gap click commits nothing";

    // The last word's end goes at most to the range end taken at mouse-down (its end + 0.15 s).
    const QRectF last = rig.editor.wordRect(rig.editor.words()[2]);
    // The grab is 2 points inside the right edge, in the trailing zone. The target x of 650 lies
    // outside the 600-point widget and would stand for about 2.65 s, so the result shows the limit
    // at work.
    rig.drag(QPoint(int(last.right()) - 2, int(last.center().y())), QPoint(650, int(last.center().y())));
    EXPECT_NEAR(std::get<2>(rig.changes.last()), 2.45, 1e-6);
    // While a drag runs, the owner's words do not replace the dragged copy.
    QTest::mousePress(&rig.editor, Qt::LeftButton, {}, rig.editor.wordRect(rig.editor.words()[0]).center().toPoint());
    rig.editor.apply(timelineWords({{0, 0.1}}), 0, std::nullopt);
    EXPECT_EQ(rig.editor.words().size(), 3);
    // Ends the drag that was held open so that apply could be called in the middle of it.
    QTest::mouseRelease(&rig.editor, Qt::LeftButton, {}, rig.editor.wordRect(rig.editor.words()[0]).center().toPoint());
}

TEST(CaptionWordTimelineEditorTest, DrawsBarsAtTheWordTimesAndTheRulerTicks)
{
    TimelineRig rig;
    // Hands the editor its own words back with word 1 selected, so that the selected and plain
    // fills can be compared in one image.
    rig.editor.apply(rig.editor.words(), 1, std::nullopt);
    // The image is indexed with widget points below, which holds while the device pixel ratio is
    // 1.
    const QImage grab = rig.editor.grab().toImage();
    const int y = int(rig.editor.wordRect(rig.editor.words()[0]).center().y()) - 12;
    // The reference for bare ground: 0.25 s lies before the first word, which starts at 0.5 s.
    const QRgb empty = grab.pixel(int(rig.editor.xForTime(0.25)), y);
    for (const CaptionWordEditor &word : rig.editor.words()) {
        SCOPED_TRACE(word.text.toStdString());
        EXPECT_NE(grab.pixel(int(rig.editor.xForTime((word.start + word.end) / 2)), y), empty);
    }
    EXPECT_EQ(grab.pixel(int(rig.editor.xForTime(1.8)), y), empty) << "nothing in the gap";
    const QRgb selectedFill = grab.pixel(int(rig.editor.xForTime(1.4)), y);
    const QRgb plainFill = grab.pixel(int(rig.editor.xForTime(2.15)), y);
    EXPECT_NE(selectedFill, plainFill) << "the selected word is drawn stronger";
    // A major tick each second: 244.9 points per second gives ticks every 0.5 s.
    const QRgb tickAtOne = grab.pixel(int(std::lround(rig.editor.xForTime(1.0))), 16);
    // 0.75 s is halfway between the ticks at 0.5 and 1.0 s, so this pixel in the same row shows
    // the ruler without a tick.
    const QRgb noTick = grab.pixel(int(std::lround(rig.editor.xForTime(0.75))), 16);
    EXPECT_NE(tickAtOne, noTick);
}

// A word's label starts 18 points in from the bar's left and 4 below its top, in the sheet's
// timeline and in the prototype's plain one.
TEST(CaptionWordTimelineEditorTest, AWordsLabelStandsAtTheTopLeftOfItsBarsInset)
{
    CaptionWordTimelineEditor standard;
    standard.apply(timelineWords({{0.2, 2.0}}), std::nullopt, std::nullopt);
    CaptionEditorPrototype::CaptionWordTimelineView plain;
    // The range 0 to 2.15 s is given by hand to match the one the standard editor works out for
    // itself, 2.0 + 0.15, so both bars have the same horizontal layout.
    plain.setData({{QUuid::createUuid(), QStringLiteral("w0"), 0.2, 2.0, QString(), QString()}}, 0, 2.15, std::nullopt, std::nullopt);
    // The prototype's view derives from the editor, and the cast to the base lets both pointers
    // share one braced list, whose elements must have the same type.
    for (CaptionWordTimelineEditor *editor : {static_cast<CaptionWordTimelineEditor *>(&standard),
                                              static_cast<CaptionWordTimelineEditor *>(&plain)}) {
        SCOPED_TRACE(editor == &standard ? "standard" : "plain");
        darken(*editor);
        editor->resize(600, 84);
        editor->show();
        const QImage grab = editor->grab().toImage();
        const QRect bar = editor->wordRect(editor->words()[0]).toAlignedRect();
        // Grows into the bounding box of the bright pixels, as uniting a null rectangle with
        // another yields the other. The scan begins 14 points in, past the bar's edge zone but
        // before the label's 18-point inset, so a label too far left by a few points is still
        // seen.
        QRect ink;
        for (int y = bar.top(); y <= bar.bottom(); ++y)
            for (int x = bar.left() + 14; x < bar.left() + 60; ++x)
                if (grab.pixelColor(x, y).lightness() > 170)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty());
        QFont font = editor->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const QRect glyphs = metrics.tightBoundingRect(QStringLiteral("w0"));
        // tightBoundingRect measures from the baseline and its top is negative, so the ascent plus
        // that top is the blank space between the text box's top and the first inked row. The
        // 1.5-point tolerance covers the rounding of the bar to whole pixels and soft glyph edges.
        EXPECT_NEAR(ink.top(), bar.top() + 4 + metrics.ascent() + glyphs.top(), 1.5);
        EXPECT_NEAR(ink.left(), bar.left() + 18 + glyphs.left(), 1.5);
    }
}

// A window strip 300 × 50 points over six words in the windows [0–2] and [3–5].
struct StripRig {
    CaptionWindowBoundaryEditor editor;
    // One entry for each report, holding the complete list of windows and not just those that
    // changed.
    QList<QList<CaptionRenderGroupEditor>> written;
    int commits = 0;
    QList<std::optional<qint64>> selections;

    StripRig()
    {
        darken(editor);
        editor.resize(300, 50);
        // Six words over 300 points give slots of 50 points, so boundary i stands at x = 50 × i.
        // Window ends are inclusive, and the two windows are passed in reverse order so that the
        // tests can see them come back sorted by start.
        editor.apply(timelineWords({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}),
                     {{QUuid::createUuid(), 3, 5, CaptionRenderGroupAlignment::center},
                      {QUuid::createUuid(), 0, 2, CaptionRenderGroupAlignment::center}});
        editor.onGroupsChange = [this](const QList<CaptionRenderGroupEditor> &groups) { written.append(groups); };
        editor.onCommit = [this] { ++commits; };
        editor.onBoundarySelectionChange = [this](std::optional<qint64> index) { selections.append(index); };
        editor.show();
    }
    // Index pairs of the latest report, start and inclusive end. At least one report must have
    // arrived, so callers check written first.
    QList<std::pair<qint64, qint64>> ranges() const
    {
        QList<std::pair<qint64, qint64>> result;
        for (const CaptionRenderGroupEditor &group : written.last())
            result.append({group.startWordIndex, group.endWordIndex});
        return result;
    }
};

TEST(CaptionWordRowTest, TimesReadAndWriteInTheUsersLocaleAndTheRedTrashOnlyAsks)
{
    struct Case {
        const char *locale;
        QString shownStart, typedEnd, shownEnd;
    };
    // A default-constructed QLocale takes the current default, which is kept here to be put back
    // after the loop because the default holds for the whole process.
    const QLocale original;
    for (const Case &c : {Case{"en_US", "1.500", "2.25", "2.250"}, Case{"de_DE", "1,500", "2,25", "2,250"}}) {
        SCOPED_TRACE(c.locale);
        // Must come before the row is built, so that the first text shown and the typed text are
        // both handled in this locale.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        CaptionWordEditor word{QUuid::createUuid(), QStringLiteral("hello"), 1.5, 2, QString(), QString()};
        int removals = 0;
        // The row reads and writes the word through this pair of callbacks, which refer to the
        // locals above. They are declared before the row and so outlive it.
        CaptionWordRow row({[&] { return word; }, [&](const CaptionWordEditor &next) { word = next; }},
                           [&] { ++removals; }, QColor(26, 28, 33));
        darken(row);
        row.resize(400, row.sizeHint().height());
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        EXPECT_EQ(row.startField()->text(), c.shownStart);
        EXPECT_EQ(row.textField()->text(), QStringLiteral("hello"));

        row.endField()->setFocus();
        // Makes the typed text replace the shown end time instead of being inserted into it.
        row.endField()->selectAll();
        QTest::keyClicks(row.endField(), c.typedEnd);
        QTest::keyClick(row.endField(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(word.end, 2.25);
        // After Return the field shows the stored value again with three decimals, so a typed 2.25
        // becomes 2.250.
        EXPECT_EQ(row.endField()->text(), c.shownEnd);

        // The trash is drawn in red and only asks: the word stays until its owner removes it.
        const QImage image = row.grab().toImage();
        const QRect trash(row.removeButton()->mapTo(&row, QPoint(0, 0)), row.removeButton()->size());
        int red = 0;
        for (int y = trash.top(); y <= trash.bottom(); ++y)
            for (int x = trash.left(); x <= trash.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Counts clearly red pixels with loose limits, since smoothing mixes the symbol's
                // edges with the dark ground. More than three are asked for, so a few stray pixels
                // don't pass.
                red += pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110 ? 1 : 0;
            }
        EXPECT_GT(red, 3) << "the trash symbol is red";
        // The trash says nothing under the pointer: it is the symbol alone.
        QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), row.removeButton()->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(row.removeButton(), &hover);
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        QToolTip::hideText();
        QTest::mouseClick(row.removeButton(), Qt::LeftButton);
        EXPECT_EQ(removals, 1);
        EXPECT_EQ(word.text, QStringLiteral("hello"));
    }
    QLocale::setDefault(original);
}

TEST(CaptionWindowBoundaryEditorTest, NotchesSnapToWordEdgesAndWriteTheWindowsBackOnRelease)
{
    struct Case {
        const char *name;
        int toX;
        QList<std::pair<qint64, qint64>> windows;
    };
    // The boundary goes to the nearest word edge, x / 50, but both windows must keep a word. 300
    // gives 6 and is held at 5; 175 gives 3.5 and goes up to 4; 0 is held at 1. The boundary's
    // index is the first word of the later window.
    const Case cases[] = {
        {"to the right edge: the next window keeps its last word", 300, {{0, 4}, {5, 5}}},
        {"halfway between edges snaps to the higher index", 175, {{0, 3}, {4, 5}}},
        {"to the left edge: the previous window keeps its first word", 0, {{0, 0}, {1, 5}}},
        {"a click without movement still writes back", 150, {{0, 2}, {3, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StripRig rig;
        ASSERT_EQ(rig.editor.boundaries().size(), 1);
        EXPECT_EQ(rig.editor.boundaries()[0].currentWordIndex, 3);
        EXPECT_EQ(rig.editor.boundaryX(rig.editor.boundaries()[0]), 150);
        QTest::mousePress(&rig.editor, Qt::LeftButton, {}, QPoint(150, 25));
        QTest::mouseMove(&rig.editor, QPoint(c.toX, 25));
        EXPECT_TRUE(rig.written.isEmpty()) << "nothing is reported during the drag";
        QTest::mouseRelease(&rig.editor, Qt::LeftButton, {}, QPoint(c.toX, 25));
        ASSERT_EQ(rig.written.size(), 1);
        EXPECT_EQ(rig.ranges(), c.windows) << "sorted by start";
        EXPECT_EQ(rig.commits, 1);
        // The selection follows the boundary to its new place, which is where the second window
        // now starts.
        EXPECT_EQ(rig.selections.last(), c.windows[1].first);
    }
}

TEST(CaptionWindowBoundaryEditorTest, WordSlotsSelectPositionsAndTheNotchIsDrawnWhereItsBoundaryIs)
{
    StripRig rig;
    // x 60 lies in slot 1, from 50 to 100 points, and away from the notch at 150, so it selects a
    // position and commits nothing.
    QTest::mouseClick(&rig.editor, Qt::LeftButton, {}, QPoint(60, 25));
    EXPECT_EQ(rig.selections.last(), 1);
    EXPECT_EQ(rig.commits, 0);
    const QImage before = rig.editor.grab().toImage();
    QTest::mousePress(&rig.editor, Qt::LeftButton, {}, QPoint(150, 25));
    QTest::mouseMove(&rig.editor, QPoint(200, 25));
    QTest::mouseRelease(&rig.editor, Qt::LeftButton, {}, QPoint(200, 25));
    // Plays the owner's part by handing the reported windows back, so the second image shows the
    // strip as it looks after the edit has gone round.
    rig.editor.apply(timelineWords({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}), rig.written.last());
    const QImage after = rig.editor.grab().toImage();
    // The grip, a bright 3-point bar, stands at the boundary: word 3 before, word 4 after.
    auto brightness = [](const QImage &image, int x) { return qGray(image.pixel(x, 25)); };
    EXPECT_GT(brightness(before, 150), brightness(before, 125) + 40);
    EXPECT_GT(brightness(after, 200), brightness(after, 150) + 40) << "the notch moved with its boundary";
    EXPECT_LT(brightness(after, 150), brightness(before, 150) - 40);
}

// The windows can change under a press (the caption is edited elsewhere): a drag whose notch has
// gone moves nothing, and the release still answers.
TEST(CaptionWindowBoundaryEditorTest, ADragWhoseNotchWentMovesNothing)
{
    StripRig rig;
    QTest::mousePress(&rig.editor, Qt::LeftButton, {}, QPoint(150, 25));
    // Unlike the word timeline, the strip accepts new data during a press. A single window has no
    // boundary, so the pressed notch no longer exists.
    rig.editor.apply(timelineWords({{0, 1}, {1, 2}}), {{QUuid::createUuid(), 0, 1, CaptionRenderGroupAlignment::center}});
    ASSERT_TRUE(rig.editor.boundaries().isEmpty());
    QTest::mouseMove(&rig.editor, QPoint(250, 25));
    QTest::mouseRelease(&rig.editor, Qt::LeftButton, {}, QPoint(250, 25));
    ASSERT_EQ(rig.written.size(), 1);
    // The release writes back the windows now in place, not those from the time of the press.
    EXPECT_EQ(rig.ranges(), (QList<std::pair<qint64, qint64>>{{0, 1}}));
    EXPECT_EQ(rig.commits, 1);
    EXPECT_EQ(rig.selections.last(), std::nullopt) << "no boundary is left to select";
}

// A slot's index label starts 2 points from the top and its word 16, each centred across the slot.
TEST(CaptionWindowBoundaryEditorTest, AWordsLabelsStandAtTheTopsOfTheirBoxes)
{
    StripRig rig;
    const QImage grab = rig.editor.grab().toImage();
    // Finds the topmost row with a bright pixel in slot 0, or -1 if there is none, which then
    // fails the comparison. Columns 4 to 45 leave out the borders of the 50-point slot.
    const auto firstInkRow = [&](int from, int to) {
        for (int y = from; y < to; ++y)
            for (int x = 4; x < 46; ++x)
                if (grab.pixelColor(x, y).lightness() > 120)
                    return y;
        return -1;
    };
    struct Case {
        const char *name;
        QString text;
        int boxTop;
        int pixelSize;
        QFont::Weight weight;
    };
    for (const Case &c : {Case{"index", QStringLiteral("#1"), 2, 10, QFont::Normal},
                          Case{"word", QStringLiteral("w0"), 16, 12, QFont::DemiBold}}) {
        SCOPED_TRACE(c.name);
        QFont font = rig.editor.font();
        font.setPixelSize(c.pixelSize);
        font.setWeight(c.weight);
        const QFontMetrics metrics(font);
        const int expected = c.boxTop + metrics.ascent() + metrics.tightBoundingRect(c.text).top();
        // The scan starts one row above the box, so a label set too high is noticed. Both numbers
        // are whole, so a tolerance of 0.5 demands the exact row.
        EXPECT_NEAR(firstInkRow(c.boxTop - 1, c.boxTop + 14), expected, 0.5) << "expected " << expected;
    }
}

TEST(CaptionEditorPrototypeViewsTest, ThePlainTimelineHasNoRulerBand)
{
    CaptionEditorPrototype::CaptionWordTimelineView view;
    darken(view);
    view.resize(400, 40);
    // The range of 0 to 2 s over 400 points gives 200 points per second and puts the bar at x 40
    // to 120.
    view.setData({{QUuid::createUuid(), QStringLiteral("a"), 0.2, 0.6, QString(), QString()}}, 0, 2, std::nullopt, std::nullopt);
    const QRectF bar = view.wordRect(view.words()[0]);
    EXPECT_EQ(bar.top(), 4);
    // The bar is inset 4 points at top and bottom, 40 − 2 × 4 = 32; the gap below is inset 5,
    // which leaves 30.
    EXPECT_EQ(bar.height(), 32);
    const QRectF gap = view.gapRect(0.6, 2);
    EXPECT_EQ(gap.top(), 5);
    EXPECT_EQ(gap.height(), 30);
    EXPECT_EQ(view.upperBound(), 2) << "the host's range, not one of its own";
    // The bar is the system accent at 0.18 over the view's ground, whatever the palette's highlight.
    view.show();
    const QImage drawn = view.grab().toImage();
    // x 300 stands for 1.5 s, well past the bar, so the ground is taken from the image itself.
    const QColor ground = drawn.pixelColor(300, 20);
    const QColor accent(10, 132, 255);
    // Ordinary alpha blending per channel. Over a ground of 26, 28, 33 the accent gives 23, 47,
    // 73.
    const auto over = [&](int a, int g) { return int(std::lround(g + (a - g) * 0.18)); };
    const QColor expected(over(accent.red(), ground.red()), over(accent.green(), ground.green()), over(accent.blue(), ground.blue()));
    // Two points below the bar's top is above the label, which starts 4 points down, so the sample
    // is plain fill.
    const QColor barPixel = drawn.pixelColor(int(bar.center().x()), int(bar.top()) + 2);
    EXPECT_LE(std::abs(barPixel.red() - expected.red()) + std::abs(barPixel.green() - expected.green())
                  + std::abs(barPixel.blue() - expected.blue()),
              9);
    std::optional<qsizetype> selected;
    view.onSelectionChange = [&](std::optional<qsizetype> index) { selected = index; };
    view.show();
    QTest::mouseClick(&view, Qt::LeftButton, {}, bar.center().toPoint());
    EXPECT_EQ(selected, 0);
}

TEST(CaptionEditorPrototypeViewsTest, ThePlainStripOffersWordEdgesAndEditsStoredGroups)
{
    using CaptionEditorPrototype::CaptionWindowBoundaryView;
    CaptionWindowBoundaryView empty;
    darken(empty);
    empty.resize(300, 50);
    // The outer optional tells whether the callback ran at all, the inner one what it reported. A
    // click on an empty strip must report, and report no selection.
    std::optional<std::optional<qint64>> reported;
    empty.onBoundarySelectionChange = [&](std::optional<qint64> index) { reported = index; };
    empty.show();
    const QImage blank = empty.grab().toImage();
    EXPECT_EQ(blank.pixel(150, 25), blank.pixel(5, 5)) << "nothing drawn without words";
    QTest::mouseClick(&empty, Qt::LeftButton, {}, QPoint(150, 25));
    ASSERT_TRUE(reported);
    EXPECT_FALSE(*reported);

    CaptionWindowBoundaryView strip;
    darken(strip);
    strip.resize(300, 50);
    const QList<CaptionEditorPrototype::CaptionWordEditor> words{{QUuid::createUuid(), QStringLiteral("a"), 0, 1, {}, {}},
                                                                 {QUuid::createUuid(), QStringLiteral("b"), 1, 2, {}, {}},
                                                                 {QUuid::createUuid(), QStringLiteral("c"), 2, 3, {}, {}}};
    const QList<CaptionRenderGroupModel> groups{{QUuid::createUuid(), 0, 0, CaptionRenderGroupAlignment::center},
                                                {QUuid::createUuid(), 1, 2, CaptionRenderGroupAlignment::center}};
    // Three words over 300 points put the edges at 0, 100, 200 and 300. The boundaries are passed
    // in beside the groups and must be derived from the same list.
    strip.setData(words, groups, CaptionWindowBoundaryView::boundariesFor(3, groups));
    QList<CaptionRenderGroupModel> written;
    std::optional<qint64> selection;
    strip.onRenderGroupsChange = [&](const QList<CaptionRenderGroupModel> &g) { written = g; };
    strip.onBoundarySelectionChange = [&](std::optional<qint64> index) { selection = index; };
    strip.show();
    struct Edge {
        int x;
        std::optional<qint64> edge;
    };
    // An x counts for an edge when it is near enough: 85 and 115 are 15 points from edge 1, while
    // 60 is 40 points away from it and yields none. The outer edges still answer at 29 and 270.
    for (const Edge &e : {Edge{0, 0}, Edge{29, 0}, Edge{85, 1}, Edge{115, 1}, Edge{60, std::nullopt}, Edge{185, 2},
                          Edge{270, 3}, Edge{295, 3}}) {
        SCOPED_TRACE(e.x);
        EXPECT_EQ(strip.wordEdgeIndex(QPointF(e.x, 25)), e.edge);
    }
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(295, 25));
    EXPECT_EQ(selection, 3) << "the place after the last word";
    const QImage marked = strip.grab().toImage();
    // x 200 is an inner edge that is neither selected nor a boundary between the groups, which
    // meet at 100.
    EXPECT_GT(qGray(marked.pixel(0, 10)), qGray(marked.pixel(200, 10)) + 10) << "outer edges brighter than inner";
    EXPECT_NE(marked.pixel(298, 10), marked.pixel(0, 10)) << "the selected edge is an accent bar";

    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(100, 25));
    QTest::mouseMove(&strip, QPoint(200, 25));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(200, 25));
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].endWordIndex, 1);
    EXPECT_EQ(written[1].startWordIndex, 2);
    // The dragged group keeps its id: the stored groups get new ranges and are not replaced by new
    // ones.
    EXPECT_EQ(written[1].id, groups[1].id);
}

} // namespace
} // namespace quorvel
