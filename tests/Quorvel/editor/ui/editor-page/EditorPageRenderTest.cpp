/*
 * Shows the real editor page at chosen window sizes and compares what it paints with where its
 * layout says each region is. Tests take the regions from the page, grab it as an image and sample
 * or count pixels near an expected colour; some change a setting, the window size or the playhead
 * and compare a second grab with the first. Shared helpers count matching pixels and find the
 * columns that changed. Several feature flags and defaults are global, so tests that switch them
 * set them back.
 */
#include "EditorPageFixture.h"

#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"

#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"
#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"
#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/editor-page/ColumnSeamProbeOverlay.h"
#include "Quorvel/editor/ui/editor-page/EditorPageLayout.h"
#include "Quorvel/editor/ui/editor-page/EditorPlayheadOverlay.h"
#include "Quorvel/editor/ui/editor-page/EditorRenderingOverlay.h"
#include "shared/ui-kit/SystemColors.h"
#include "Quorvel/editor/ui/editor-page/EditorTransportBar.h"
#include "Quorvel/editor/ui/editor-page/TopScreenToolbar.h"
#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"

#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>

namespace quorvel::testing {
namespace {

const QColor pageShade = QColor::fromRgbF(0.1f, 0.11f, 0.13f);
const QColor transportShade = QColor::fromRgbF(0.055f, 0.055f, 0.065f);

// The area is cut to the image, so parts outside it count as no match. Callers that subtract the
// result from the area's full size to get the number of drawn pixels therefore need an area that
// lies wholly inside the grab.
int countNear(const QImage &image, const QRect &area, const QColor &wanted, int tolerance = 24)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += isNear(image.pixel(x, y), wanted, tolerance);
    return count;
}

// The columns in `area` where two grabs differ: what moved between them.
QList<int> changedColumns(const QImage &a, const QImage &b, const QRect &area)
{
    QList<int> columns;
    // Unlike countNear this does not clip, so the area must lie inside both images. Each column is
    // added once and from left to right, which lets callers take first() and last() as the edges
    // of what moved.
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns.append(x);
                break;
            }
    return columns;
}

// Holds the ruler check that is run for both timeline looks; the other tests use the page fixture
// directly.
class EditorPageRenderTest : public EditorPageFixture {
protected:
    // The title clip starts at 1 s: with the playhead there, the ruler's handle (what moves in the
    // ruler when the playhead leaves) is centred on the clip's left edge (the first clip pixel on
    // its row's middle line) and on the ruler's own x for 1 s.
    void expectRulerHandleOverTheTitleClip(bool magnetic)
    {
        // The look is chosen before the page is shown, because the leading inset used below
        // depends on it.
        FeatureFlags::UserSettings::setMagneticTimelineEnabled(magnetic);
        showPage(makeProject(QStringLiteral("Ruler"), 1920, 1080), QSize(1400, 900));
        const EditorPage::Regions regions = page->regions();
        auto *lanes = page->findChild<LaneContentView *>();
        ASSERT_NE(lanes, nullptr);
        // The lanes take their snapshot after the page is shown, so the test waits for both tracks
        // before it asks for row frames.
        ASSERT_TRUE(processEventsUntil([&] { return lanes->snapshot().tracks.size() == 2; }, std::chrono::seconds(10)));
        store.setPlayhead(4.0);
        const QImage away = grabPage();
        store.setPlayhead(1.0);
        const QImage at = grabPage();
        const QUuid titles = trackNamed(QStringLiteral("Titles")).id;
        ASSERT_TRUE(lanes->layoutPass().trackFrames().contains(titles));
        const QRectF row = lanes->layoutPass().trackFrames().value(titles);
        // Row frames are in the lanes' coordinates, while the grab covers the page, so the row's
        // middle is mapped before pixels are read.
        const QPoint rowMiddle = lanes->mapTo(page.get(), QPoint(0, int(row.center().y())));
        const double inset = TimelineLaneMeasures::effectiveLeadingInset();
        const QRgb empty = at.pixel(rowMiddle.x() + int(inset + 10), rowMiddle.y()); // 0.2 s: before the clip
        int clipLeft = -1;
        // The scan starts at 20 / 50 = 0.4 s, still before the clip, and takes the first pixel
        // that differs from the empty row. If nothing is drawn it ends with -1, which the
        // assertion below reports.
        for (int x = rowMiddle.x() + int(inset + 20); x < regions.lanes.right(); ++x)
            if (!isNear(at.pixel(x, rowMiddle.y()), QColor::fromRgb(empty), 10)) {
                clipLeft = x;
                break;
            }
        ASSERT_GT(clipLeft, 0) << "the title clip is drawn on its row";
        // The strip ends at 3 s, which is inset + 150. The handle of the other grab stands at 4 s,
        // or inset + 200, so the changes found here come from the handle at 1 s.
        const QList<int> moved =
            changedColumns(at, away, QRect(regions.ruler.left(), regions.ruler.top(), int(inset + 3 * 50), regions.ruler.height()));
        ASSERT_FALSE(moved.isEmpty()) << "the handle is drawn in the ruler";
        // The handle has a width, so the middle between its outermost changed columns is compared,
        // with 2 pixels allowed for rounding and soft edges.
        const double handleCentre = (moved.first() + moved.last()) / 2.0;
        EXPECT_NEAR(handleCentre, clipLeft, 2) << "handle " << moved.first() << "…" << moved.last();
        EXPECT_NEAR(handleCentre, regions.ruler.left() + inset + 1.0 * 50, 2);
    }
};

TEST_F(EditorPageRenderTest, WithoutAGivenColumnThePageShowsTheEditorsChatColumn)
{
    // Must be set before the page is shown, since that is when the fixture would supply its plain
    // swatch as the column.
    swatchChatColumn = false;
    showPage(makeProject(QStringLiteral("Chat"), 1920, 1080), QSize(1400, 900));
    const EditorPage::Regions regions = page->regions();
    auto *column = page->findChild<EditorChatColumnView *>();
    ASSERT_NE(column, nullptr);
    ASSERT_FALSE(regions.chatColumn.isEmpty());
    EXPECT_TRUE(regions.chatColumn.contains(column->mapTo(page.get(), column->rect().center())));
    const QImage image = grabPage();
    // Only the middle third is sampled, 4 pixels in from the sides, to stay clear of what the
    // column shows at its top and bottom.
    const QRect inside = regions.chatColumn.adjusted(4, regions.chatColumn.height() / 3, -4, -regions.chatColumn.height() / 3);
    // A quarter of the sample is enough, which leaves room for text or controls over the
    // background.
    EXPECT_GT(countNear(image, inside, EditorChatColumnView::background, 6), inside.width() * inside.height() / 4)
        << "the column's own background fills its region";
}

TEST_F(EditorPageRenderTest, WideLandscapePageDrawsEveryRegionWhereTheLayoutPutsIt)
{
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(false); // the classic look draws the line
    showPage(makeProject(QStringLiteral("Wide"), 1920, 1080), QSize(1400, 900));
    store.setPlayhead(2.0);
    const EditorPage::Regions regions = page->regions();
    const double mainHeight = regions.mainArea.height();
    ASSERT_TRUE(page->windowWideEnoughForChat());
    ASSERT_TRUE(page->usesStackedLayout());
    // Regions are whole pixels while the layout functions return fractions, so expected values are
    // rounded in the same way before they are compared. The literal 325 below also pins the
    // formula's result at this width.
    EXPECT_EQ(regions.chatColumn.width(), std::lround(EditorPageLayout::chatColumnWidth(1400, mainHeight)));
    EXPECT_EQ(regions.chatColumn.width(), 325);
    // A chosen height of -1 stands for a timeline the user has not resized, so the split uses its
    // default share.
    const EditorPageLayout::StackedSplit split = EditorPageLayout::stackedSplit(mainHeight, -1);
    EXPECT_EQ(regions.timelineArea.height(), std::lround(split.timelineHeight));
    EXPECT_EQ(regions.timelineArea.left(), regions.chatColumn.right() + 1);
    EXPECT_EQ(regions.canvas.height(), std::lround(split.canvasHeight));

    const QImage image = grabPage();
    // The chat column fills its width and nothing beyond.
    EXPECT_TRUE(isNear(image.pixel(regions.chatColumn.left() + 5, regions.chatColumn.center().y()), SwatchChatColumn::swatch, 2));
    EXPECT_TRUE(isNear(image.pixel(regions.chatColumn.right() - 1, regions.mainArea.bottom() - 5), SwatchChatColumn::swatch, 2));
    // A strip one pixel wide just past the column has to be free of the swatch colour; a column
    // painted too wide would show up here.
    EXPECT_EQ(countNear(image, QRect(regions.chatColumn.right() + 2, regions.mainArea.top(), 1, regions.mainArea.height()),
                        SwatchChatColumn::swatch, 2),
              0);
    // The toolbar row draws its controls on the page's shade, with the hairline under it.
    const QRect toolbar = regions.toolbar;
    EXPECT_TRUE(isNear(image.pixel(toolbar.center().x(), toolbar.top() + 2), pageShade, 6));
    // Every pixel that is not the page's shade counts as drawn, so the check holds without knowing
    // the shapes of the icons.
    const int drawn = toolbar.width() * toolbar.height() - countNear(image, toolbar, pageShade, 6);
    EXPECT_GT(drawn, 200) << "the toolbar's buttons and name are drawn";
    const QPoint settings = page->toolbar()->settingsButton()->mapTo(page.get(), QPoint(14, 14));
    EXPECT_GT(settings.x(), 1300) << "settings sit at the trailing end";
    EXPECT_GT(qRed(image.pixel(700, toolbar.bottom() + 1)), qRed(image.pixel(700, toolbar.bottom() - 1)));
    // That hairline is the platform's divider, white at 0.1 over the page.
    const QColor line = SystemColors::separator();
    // Ordinary alpha blending over the page's shade: with white at 0.1, red becomes 25.5 + 0.9 x
    // 25.5, about 48, and green and blue come to about 51 and 55.
    const auto overPage = [&](int top, double below) {
        return int(std::lround(top * line.alphaF() + 255 * below * (1 - line.alphaF())));
    };
    EXPECT_TRUE(isNear(image.pixel(700, toolbar.bottom() + 1),
                       QColor(overPage(line.red(), 0.1), overPage(line.green(), 0.11), overPage(line.blue(), 0.13)), 2));

    // Without the glass look the canvas area stands on black: its own dim layer over black is black.
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    // This grab is kept apart from the first one, which the checks further down go on using; it
    // was taken with the glass look on.
    const QImage opaque = grabPage();
    for (const QPoint corner : {regions.canvas.topLeft() + QPoint(2, 2), regions.canvas.bottomRight() - QPoint(2, 2)})
        EXPECT_TRUE(isNear(opaque.pixel(corner), Qt::black, 1)) << QColor(opaque.pixel(corner)).name().toStdString();
    FeatureFlags::UserSettings::setGlassCanvasBackground(true);

    // The transport bar lies at the top of the timeline area, on the dark strip, with its time.
    const QRect bar = regions.transportBar;
    EXPECT_EQ(bar.top(), regions.timelineArea.top() + 2);
    EXPECT_EQ(bar.left(), regions.timelineArea.left() + 2);
    EXPECT_TRUE(isNear(image.pixel(bar.center().x(), bar.center().y()), transportShade, 6));
    EXPECT_EQ(page->transportBar()->timeLabel()->text(), QStringLiteral("2.00s"));
    // The label's geometry is relative to the transport bar, so it is moved by the bar's origin to
    // match the grab of the page.
    const QRect time = page->transportBar()->timeLabel()->geometry().translated(bar.topLeft());
    EXPECT_GT(time.width() * time.height() - countNear(image, time, transportShade, 30), 10) << "the time is drawn";
    EXPECT_GT(regions.ruler.top(), bar.bottom());
    EXPECT_GT(regions.lanes.top(), regions.ruler.bottom());
    // A hairline of white at 0.09 over the dark strip runs under the transport bar and another under
    // the ruler, across the whole area.
    const auto whiteOverStrip = [](double below) { return int(std::lround(255 * (below + 0.09 * (1 - below)))); };
    // White at 0.09 over 0.055 gives 0.055 + 0.09 x 0.945 = 0.14, or 36 of 255, and the blue
    // channel comes to 38.
    const QColor rule(whiteOverStrip(0.055), whiteOverStrip(0.055), whiteOverStrip(0.065));
    // Both rules are sampled near each end of the timeline area, so one that stops short on either
    // side fails.
    for (const int ruleY : {bar.bottom() + 1, regions.ruler.bottom() + 1})
        for (const int ruleX : {regions.timelineArea.left() + 1, regions.timelineArea.right() - 50})
            EXPECT_TRUE(isNear(image.pixel(ruleX, ruleY), rule, 2))
                << "rule at " << ruleX << "," << ruleY << ": " << QColor(image.pixel(ruleX, ruleY)).name().toStdString();

    // The playhead overlay: a pale line and handle while snapped (the lanes' own playhead stays amber).
    page->playheadOverlay()->setSnappedToBoundary(true);
    const QImage snapped = grabPage();
    // The lanes are drawn at 50 points a second, so 2 s stands 100 points after the leading inset.
    const int x = regions.lanes.left() + int(std::lround(TimelineLaneMeasures::effectiveLeadingInset() + 2.0 * 50));
    const QColor pale = EditorPlayheadOverlay::snappedColor();
    // The line is looked for halfway down the lanes, far from the handle, in a strip 5 pixels wide
    // that absorbs rounding of x.
    EXPECT_GT(countNear(snapped, QRect(x - 2, regions.lanes.center().y(), 5, 1), pale, 12), 0);
    // This box reaches from 3 pixels above the lanes to 3 below their first row, where the
    // handle's bar sits. More than 20 matching pixels cannot come from a line one or two pixels
    // wide, which would give at most 14.
    EXPECT_GT(countNear(snapped, QRect(x - 10, regions.lanes.top() - 3, 21, 7), pale, 12), 20) << "the handle's bar";
    // The same row a little to the right has to be free of the colour, which shows that the match
    // above is a line and not a filled area.
    EXPECT_EQ(countNear(snapped, QRect(x + 20, regions.lanes.center().y(), 40, 1), pale, 12), 0);
    // The look is read when the playhead next moves: it goes away and back to 2 s.
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(true);
    store.setPlayhead(3.0);
    store.setPlayhead(2.0);
    page->playheadOverlay()->setSnappedToBoundary(true);
    const QImage magnetic = grabPage();
    // The magnetic look has no track headers: the lanes, and the playhead, start further left.
    const int magneticX = regions.lanes.left() + int(std::lround(TimelineLaneMeasures::effectiveLeadingInset() + 2.0 * 50));
    EXPECT_EQ(countNear(magnetic, QRect(magneticX - 2, regions.lanes.center().y(), 5, 1), pale, 12), 0)
        << "the magnetic look leaves the overlay's line clear";
    EXPECT_GT(countNear(magnetic, QRect(magneticX - 10, regions.lanes.top() - 3, 21, 7), pale, 12), 20)
        << "the magnetic look still shows the handle, in the playhead's colour";
}

TEST_F(EditorPageRenderTest, TheRulersHandleStandsOverTheClipThatStartsAtThePlayhead)
{
    expectRulerHandleOverTheTitleClip(true);
}

TEST_F(EditorPageRenderTest, InTheClassicLookTooTheRulersHandleStandsOverTheClip)
{
    expectRulerHandleOverTheTitleClip(false);
    // The helper leaves the classic look switched on, and the flag is global, so it is set back
    // for whatever runs next.
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(true);
}

TEST_F(EditorPageRenderTest, TheRenderingOverlayDimsThePageAndARenderErrorIsAnAlert)
{
    showPage(makeProject(QStringLiteral("Render"), 1920, 1080), QSize(1400, 900));
    const QImage before = grabPage();
    // An empty message makes the overlay fall back to its default text; the later call with a text
    // replaces it while the overlay stays up.
    page->sheets().setRendering(true, {});
    ASSERT_TRUE(page->sheets().isRendering());
    EXPECT_EQ(page->sheets().renderingOverlay()->shownText(), EditorRenderingOverlay::defaultText);
    const QImage dimmed = grabPage();
    // A point near the bottom left is well away from the centred panel, so it shows the dimming
    // alone.
    const QPoint corner(20, page->height() - 20);
    // The limit is 60 percent of the earlier grey, plus 2 so that rounding does not fail an
    // already dark pixel. A grey of 100 would have to fall below 62.
    EXPECT_LT(qGray(dimmed.pixel(corner)), qGray(before.pixel(corner)) * 0.6 + 2) << "the page is dimmed";
    const QRect panel = page->sheets().renderingOverlay()->panelRect();
    EXPECT_NEAR(panel.center().x(), page->width() / 2, 2);
    EXPECT_NEAR(panel.center().y(), page->height() / 2, 2);
    // The panel has the same shade as the undimmed page, so finding it here shows that the panel
    // is painted above the dimming and not under it.
    EXPECT_TRUE(isNear(dimmed.pixel(panel.left() + 6, panel.center().y()), QColor::fromRgbF(0.1f, 0.11f, 0.13f), 4));
    const QList<QLabel *> texts = page->sheets().renderingOverlay()->findChildren<QLabel *>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first()->font().pixelSize(), 13) << "the headline text style";
    EXPECT_EQ(texts.first()->font().weight(), QFont::DemiBold);
    page->sheets().setRendering(true, QStringLiteral("Rendering 40%"));
    EXPECT_EQ(page->sheets().renderingOverlay()->shownText(), QStringLiteral("Rendering 40%"));
    page->sheets().setRendering(false, {});
    EXPECT_FALSE(page->sheets().isRendering());
    // The comparison is exact: once rendering ends, no trace of the dimming may remain.
    EXPECT_EQ(grabPage().pixel(corner), before.pixel(corner));

    page->sheets().setRenderError(QStringLiteral("ffmpeg exited with status 1"));
    QMessageBox *alert = page->sheets().renderErrorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Render Error"));
    EXPECT_FALSE(alert->text().isEmpty());
    alert->button(QMessageBox::Ok)->click();
    // The click's effects may be delivered through the event loop, so it is turned once before the
    // error is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->sheets().renderError().has_value()) << "OK clears the error";
}

TEST_F(EditorPageRenderTest, EveryToolbarAndTransportTileDrawsItsSymbol)
{
    showPage(makeProject(QStringLiteral("Symbols"), 1920, 1080), QSize(1400, 900));
    QCoreApplication::processEvents();
    // One grab serves every tile, so a button has to be visible at this moment for its cut-out to
    // mean anything.
    const QImage shown = grabPage(); // the tiles as they stand on the page
    const auto inkOf = [&](QWidget *button) {
        const QImage image = shown.copy(QRect(button->mapTo(page.get(), QPoint(0, 0)), button->size()));
        // The ground colour is read at the left edge, halfway down, where the tile's background is
        // expected rather than its symbol. Ink is then any pixel whose grey is more than 20 away
        // from it, so light and dark symbols both count.
        const QRgb ground = image.pixel(1, image.height() / 2);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 20;
        return ink;
    };
    // Counting the visible tiles keeps the loops from passing without having checked anything: the
    // test needs at least 12 in the end.
    int tiles = 0;
    for (ToolbarIconButton *button : page->findChildren<ToolbarIconButton *>()) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->symbolName().toStdString());
        ++tiles;
        // The name has to be known to ChromeSymbol as well, because ink alone would not tell the
        // right symbol from a substitute.
        EXPECT_TRUE(ChromeSymbol::has(button->symbolName()));
        EXPECT_GT(inkOf(button), 30) << "a symbol, not a dot";
    }
    for (TimelineIconHoverButton *button : page->findChildren<TimelineIconHoverButton *>()) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->symbolName().toStdString());
        ++tiles;
        EXPECT_TRUE(ChromeSymbol::has(button->symbolName()));
        EXPECT_GT(inkOf(button), 20) << "a symbol, not a dot";
    }
    EXPECT_GE(tiles, 12) << "the toolbar's and the transport bar's tiles";
}

TEST_F(EditorPageRenderTest, NarrowPortraitPageDrawsTheColumnsAndTheSeamProbe)
{
    // At this size the minimums of 750 and 300 add up to 1050, so the canvas column runs 50 points
    // past the window's right edge. That is the case in which the position of the seam matters.
    showPage(makeProject(QStringLiteral("Tall"), 1080, 1920), QSize(1000, 400), QSizeF(1080, 1920));
    const EditorPage::Regions regions = page->regions();
    EXPECT_FALSE(page->windowWideEnoughForChat());
    EXPECT_TRUE(regions.chatColumn.isEmpty());
    ASSERT_FALSE(page->usesStackedLayout());
    // The page's own main area height and timeline height are passed in, so the page is compared
    // with the same inputs it lays itself out from.
    const EditorColumnLayout layout =
        EditorColumnLayout::compute(1000, regions.mainArea.height(), page->columnTimelineHeight());
    EXPECT_EQ(layout.canvasWidth, 300);
    EXPECT_EQ(layout.leftPaneWidth, 750);
    EXPECT_EQ(regions.inspector.width(), 750);
    EXPECT_EQ(regions.canvas.left(), 750);
    EXPECT_EQ(regions.timelineArea.width(), 750);
    EXPECT_EQ(regions.timelineArea.height(), 280);
    EXPECT_EQ(page->seamProbe()->region(750), QStringLiteral("canvasLeadingProbe"));

    const QImage image = grabPage();
    const int y = regions.seamProbe.top() + 20;
    // The seam line (yellow at 0.85) straddles x 749–750; the red band lies left of it, the blue right.
    const QRgb seam = image.pixel(749, y);
    // Yellow at 0.85 gives red and green at least 0.85 x 255 = 216 and leaves blue at most 38, so
    // these limits hold over any background.
    EXPECT_GT(qRed(seam), 180);
    EXPECT_GT(qGreen(seam), 180);
    EXPECT_LT(qBlue(seam), 120);
    // The bands are see-through, so only the order of the channels is compared, 50 pixels to each
    // side of the seam.
    EXPECT_GT(qRed(image.pixel(700, y)), qBlue(image.pixel(700, y)));
    EXPECT_GT(qBlue(image.pixel(800, y)), qRed(image.pixel(800, y)));
    EXPECT_EQ(countNear(image, QRect(0, regions.mainArea.top(), 1000, regions.mainArea.height()),
                        SwatchChatColumn::swatch, 2),
              0)
        << "no chat column below 1400 wide";
    // The transport bar sits in the left pane's timeline area, on its dark strip.
    const QRect bar = regions.transportBar;
    EXPECT_LT(bar.right(), 750);
    EXPECT_EQ(bar.top(), regions.timelineArea.top() + 2);
    // A point 400 pixels in is used because the bar's controls would hide the strip's colour.
    EXPECT_TRUE(isNear(image.pixel(bar.left() + 400, bar.center().y()), transportShade, 8));
    // Wide enough for both columns, the canvas column rounds its bottom-right corner only: the page
    // shows through that corner, while the square top-right corner and a point inside the curve stay
    // the canvas's own (dark without the glass look).
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    // 1300 is more than 750 + 300, so the canvas column now ends at the window's edge, and its
    // last pixel is 1299. At the earlier width its corner was outside the grab.
    page->resize(1300, 600);
    const QImage fitted = grabPage();
    const QRect canvas = page->regions().canvas;
    ASSERT_EQ(canvas.right(), 1299);
    const auto isPage = [&](int x, int y) { return isNear(fitted.pixel(x, y), pageShade, 4); };
    // Four points tell one rounded corner from other shapes: the corner itself shows the page,
    // while the top corner, a point 12 in from both edges and a point 30 along the bottom edge
    // belong to the canvas.
    EXPECT_TRUE(isPage(canvas.right(), canvas.bottom()));
    EXPECT_FALSE(isPage(canvas.right(), canvas.top() + 1));
    EXPECT_FALSE(isPage(canvas.right() - 12, canvas.bottom() - 12));
    EXPECT_FALSE(isPage(canvas.right() - 30, canvas.bottom()));
    FeatureFlags::UserSettings::setGlassCanvasBackground(true);
}

TEST_F(EditorPageRenderTest, TheWidenWindowTipStandsAboveTheWorkspaceWhileTheWindowIsNarrow)
{
    // Help tips are a shared setting, so it is switched on before the page is shown and off again
    // at the end.
    HelpTipsSetting::shared().set(true);
    showPage(makeProject(QStringLiteral("Narrow"), 1920, 1080), QSize(1200, 800));
    // The band appears only once the tip is offered, which can take some turns of the event loop
    // after the page is shown.
    ASSERT_TRUE(processEventsUntil([&] { return !page->regions().helpTipBanner.isEmpty(); }, std::chrono::seconds(5)));
    EditorPage::Regions regions = page->regions();
    EXPECT_EQ(regions.helpTipBanner.top(), regions.mainArea.top());
    // The workspace has to move down by exactly the band's height, with no gap and no overlap;
    // QRect's bottom() is the last row inside, hence the + 1.
    EXPECT_EQ(regions.inspector.top(), regions.helpTipBanner.bottom() + 1);
    const QImage image = grabPage();
    const int drawn = regions.helpTipBanner.width() * regions.helpTipBanner.height()
                      - countNear(image, regions.helpTipBanner, pageShade, 6);
    EXPECT_GT(drawn, 100) << "the tip is drawn in its band";

    // Without help tips the workspace takes the whole main area again.
    HelpTipsSetting::shared().set(false);
    // The tip goes away asynchronously too, so the test waits for an empty band before it checks
    // that the inspector is back at the top.
    ASSERT_TRUE(processEventsUntil([&] { return page->regions().helpTipBanner.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(page->regions().inspector.top(), page->regions().mainArea.top());
}

TEST_F(EditorPageRenderTest, AtALaptopsSizeTheTipBandIsSlimAndTheCanvasKeepsItsFittedSizeUnderTheAspectPicker)
{
    HelpTipsSetting::shared().set(true);
    showPage(makeProject(QStringLiteral("Laptop"), 1920, 1080), QSize(1280, 800));
    ASSERT_TRUE(processEventsUntil([&] { return !page->regions().helpTipBanner.isEmpty(); }, std::chrono::seconds(5)));
    const QImage image = grabPage();
    const EditorPage::Regions regions = page->regions();
    EXPECT_LE(regions.helpTipBanner.height(), 64) << "the tip's title and message take a line each";
    auto *banner = page->findChild<WidenWindowForChatBanner *>();
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(banner->tipView(), nullptr);
    EXPECT_LE(banner->tipView()->geometry().bottom(), regions.helpTipBanner.height()) << "the tip is not cut off";

    // The canvas has the whole fitted size of the view it is given, its column (the canvas, 2
    // points, the transport bar) centred in it.
    auto *canvas = page->findChild<CanvasView *>();
    ASSERT_NE(canvas, nullptr);
    const QSizeF view(canvas->size());
    // The expected size comes from the same fitting function, given the whole view. A canvas made
    // smaller to leave room for the picker or the transport bar would therefore fail below.
    const QSizeF fitted = canvasDisplaySize(view, 16.0 / 9.0);
    ASSERT_GT(fitted.height(), 0);
    const QRectF drawn = canvas->canvasRect();
    const QWidget *transport = canvas->playbackTransportBar();
    ASSERT_NE(transport, nullptr);
    // The transport bar hangs from the canvas's lower edge, and its position is cut to whole
    // pixels, so the expected value is cut in the same way.
    EXPECT_EQ(transport->geometry().top(), int(drawn.bottom() + CanvasView::canvasColumnSpacing));
    const double column = fitted.height() + CanvasView::canvasColumnSpacing + transport->sizeHint().height();
    // The canvas is centred as part of the column and not by itself, so it sits higher than the
    // view's middle by half of the spacing plus the bar's height.
    const QRectF expected(QPointF((view.width() - fitted.width()) / 2, (view.height() - column) / 2), fitted);
    EXPECT_NEAR(drawn.left(), expected.left(), 0.5);
    EXPECT_NEAR(drawn.top(), expected.top(), 0.5);
    EXPECT_NEAR(drawn.width(), expected.width(), 0.5);
    EXPECT_NEAR(drawn.height(), expected.height(), 0.5);

    // The grab shows it there: the canvas's faint rim is the first lit pixel met coming in from the
    // view's left, right and top edges over the dark outer background.
    const QPoint origin = canvas->mapTo(page.get(), QPoint(0, 0));
    const auto grey = [&](int x, int y) { return qGray(image.pixel(origin.x() + x, origin.y() + y)); };
    // Each pixel is compared with the one 2 in from the left on its own row, so the outer
    // background may change from top to bottom without upsetting the scan.
    const auto lit = [&](int x, int y) { return grey(x, y) > grey(2, y) + 6; };
    const int row = int(expected.center().y());
    // The downward scan runs at a quarter of the canvas's width, clear of the picker, which would
    // otherwise be the first lit thing met at the top right.
    const int columnX = int(expected.left() + expected.width() / 4);
    // The three scans stop at the view's far side if nothing is lit, so a canvas that is not drawn
    // gives values the checks below reject.
    int left = 0, right = canvas->width() - 3, top = 0;
    while (left < canvas->width() && !lit(left, row))
        ++left;
    while (right > 0 && !lit(right, row))
        --right;
    while (top < canvas->height() && !lit(columnX, top))
        ++top;
    // The rim lies one pixel outside the canvas. On the left and top that is the edge less 1; on
    // the right it is the edge itself, because a QRectF's right() is already one past the last
    // pixel.
    EXPECT_NEAR(left, expected.left() - 1, 1.5);
    EXPECT_NEAR(right, expected.right(), 1.5);
    EXPECT_NEAR(top, expected.top() - 1, 1.5);

    // The picker, 140 wide, 12 in from the view's right in a 32-point bar along its top, lies over the
    // canvas's top-right corner and is drawn over it.
    QComboBox *picker = canvas->aspectRatioPicker();
    EXPECT_EQ(picker->geometry().width(), 140);
    // QRect's right() is the last column inside, so 1 is added to get the true edge before the
    // distance of 12 is measured.
    EXPECT_EQ(picker->geometry().right() + 1, canvas->width() - 12);
    EXPECT_NEAR(picker->geometry().center().y() + 0.5, 16, 1);
    const QRect overlap = picker->geometry().intersected(expected.toAlignedRect());
    // Without an overlap the two checks below would have nothing to look at, so the test insists
    // that this size produces one.
    ASSERT_FALSE(overlap.isEmpty()) << "the fitted canvas reaches under the picker at this size";
    // The picker is hidden for one grab and shown again, and any difference inside the overlap
    // must then be the picker painted over the canvas.
    picker->hide();
    const QImage bare = grabPage();
    picker->show();
    EXPECT_FALSE(changedColumns(image, bare, overlap.translated(origin)).isEmpty())
        << "the picker is drawn over the canvas";
    // childAt gives the widget on top at that point, so clicks there reach the picker and not
    // something that covers it.
    EXPECT_EQ(canvas->childAt(overlap.center()), picker);
}

TEST_F(EditorPageRenderTest, ChatColumnFollowsTheWidthTheSettingAndTheTerminalRule)
{
    showPage(makeProject(QStringLiteral("Wide"), 1920, 1080), QSize(1399, 900));
    EXPECT_FALSE(page->windowWideEnoughForChat());
    EXPECT_TRUE(page->regions().chatColumn.isEmpty());
    // Closed while the window is narrow, the column opens as soon as the window is wide enough;
    // narrowing again hides it but keeps the setting.
    page->setChatColumnExpanded(false);
    // Reads the stored default afresh on each call, so the checks see what was saved and not only
    // what the page shows.
    const auto expandedSetting = [] { return StandardDefaults::boolValue(EditorPage::chatColumnExpandedKey); };
    page->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->regions().chatColumn.isEmpty());
    EXPECT_TRUE(expandedSetting());
    EXPECT_TRUE(CollapseChatColumnTip::chevronVisible.value(TipStore::shared())) << "the chevron's tip is eligible";
    page->resize(1399, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->regions().chatColumn.isEmpty());
    EXPECT_TRUE(expandedSetting()) << "narrowing keeps the column setting";
    EXPECT_FALSE(CollapseChatColumnTip::chevronVisible.value(TipStore::shared()));
    page->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->regions().chatColumn.isEmpty());
    // In a wide window the same call closes the column at once; it is only the change from narrow
    // to wide that opens it again.
    page->setChatColumnExpanded(false);
    EXPECT_TRUE(page->regions().chatColumn.isEmpty());
    page->setChatColumnExpanded(true);

    // With terminal mode, claude as the terminal agent and Claude Code in a terminal as the chat's
    // backend, the chat column stays; without a terminal manager no terminal column can show.
    FeatureFlags::UserSettings::setTerminalModeEnabled(true);
    StandardDefaults::setString(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent"), QStringLiteral("claude"));
    StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QStringLiteral("claudecodePTY"));
    EXPECT_TRUE(EditorChatColumnPlacement::isClaudeCodeTerminalChat());
    // Only the backend differs between the two checks, so terminal mode together with the agent
    // choice is not enough to count as a terminal chat.
    StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QStringLiteral("claudecode"));
    EXPECT_FALSE(EditorChatColumnPlacement::isClaudeCodeTerminalChat());
    EXPECT_FALSE(page->chatColumn().showsTerminalColumn()) << "no terminal manager";
    // These defaults are stored outside the page, so they are removed again or later tests would
    // start with them.
    StandardDefaults::remove(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent"));
    StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
    FeatureFlags::UserSettings::setTerminalModeEnabled(false);

    // The host is rebuilt only for other stores; its toast callback shows the page's toast.
    EditorChatColumnHost *host = page->chatColumn().chatColumnHost();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->buildCount(), 1);
    // The stores are the same and only the closure is new, so update reports no rebuild and goes
    // on using the closure from the first build. A caller therefore cannot replace the toast
    // callback this way.
    EXPECT_FALSE(host->update({chatStore.get(), &store, [](const QString &) {}}));
    EXPECT_EQ(host->buildCount(), 1);
    ASSERT_TRUE(host->inputs().onPresentToast) << "the first closure is kept";
    host->inputs().onPresentToast(QStringLiteral("From the chat"));
    EXPECT_TRUE(page->toast().isShown());
    EXPECT_EQ(page->toast().message(), QStringLiteral("From the chat"));
    ASSERT_TRUE(columnToast);
    // A different EditorStore is enough to force a second build, even though the chat store stays
    // the same.
    EditorStore other;
    EXPECT_TRUE(host->update({chatStore.get(), &other, {}}));
    EXPECT_EQ(host->buildCount(), 2);
}

// The inspector's chat chevron shows only while the window is wide enough for the chat column,
// and after each click it shows what the next click does.
TEST_F(EditorPageRenderTest, TheChatChevronShowsInAWideWindowAndFollowsTheColumn)
{
    showPage(makeProject(QStringLiteral("Chevron"), 1920, 1080), QSize(1399, 900));
    // The chevron is looked up anew each time, because it may not exist yet, or may be another
    // widget after the layout changes. It gives null when there is none, which the narrow case
    // accepts.
    const auto chevron = [&]() -> ChatColumnToggleChevron * {
        for (auto *found : page->findChildren<ChatColumnToggleChevron *>())
            return found;
        return nullptr;
    };
    EXPECT_TRUE(!chevron() || !chevron()->isVisible()) << "no chevron while the column cannot show";
    page->resize(1400, 900);
    QCoreApplication::processEvents();
    ASSERT_TRUE(chevron());
    ASSERT_TRUE(chevron()->isVisible());
    ASSERT_FALSE(page->regions().chatColumn.isEmpty());
    // Each row is the state after one click: the first click closes the column, so the symbol must
    // then offer to expand it, and the second click reverses both.
    const struct {
        bool columnShown;
        const char *symbol;
        const char *tooltip;
    } clicks[] = {
        {false, "chevron.right", "Expand chat"},
        {true, "chevron.left", "Collapse chat"},
    };
    EXPECT_EQ(chevron()->symbolName(), QStringLiteral("chevron.left"));
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.symbol);
        QTest::mouseClick(chevron(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(!page->regions().chatColumn.isEmpty(), c.columnShown);
        EXPECT_EQ(chevron()->symbolName(), QString::fromLatin1(c.symbol));
        // The tooltip text is checked through the accessible name, so the wording read out to a
        // screen reader has to follow the column as well.
        EXPECT_EQ(chevron()->accessibleName(), QString::fromLatin1(c.tooltip));
    }
    // The column is open again after the second click, so it is the width alone that hides the
    // chevron here.
    page->resize(1200, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(chevron()->isVisible()) << "hidden again when the window narrows";
}

} // namespace
} // namespace quorvel::testing
