/*
 * Drives the panel's fades, slides and fills to chosen moments and checks how far each has come. A
 * test changes the model, hovers or clicks, advances the fixture's clock, lets pending frames run,
 * and then reads opacity, height or pixels. That order matters: advancing the clock sets the time,
 * but geometry catches up only once events are processed. Many checks sit at half the duration,
 * where the easing is exactly half done, and again at the end, where leaving widgets must be
 * hidden or dropped.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAccordionShell.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPChatsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutBodies.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPTransitions.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using std::chrono::milliseconds;

// The views' entering and leaving motion, stepped on the manual clock and read from the grabbed
// pixels and the laid-out geometry.
class FCPTransitionsTest : public PanelModelTest {
protected:
    FCPChromeBridge bridge()
    {
        FCPChromeBridge bridge;
        bridge.transcript = [](FCPLayoutStage) -> QWidget * {
            auto *label = makePanelLabel(QStringLiteral("transcript"), 12, QFont::Normal, Qt::white);
            label->setObjectName(QStringLiteral("transcript"));
            // Without this a label leaves its background unpainted and the palette's Window colour
            // below would not show.
            label->setAutoFillBackground(true);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, QColor(200, 40, 40));
            label->setPalette(palette);
            return label;
        };
        bridge.composer = [](FCPLayoutStage) -> QWidget * {
            return makePanelLabel(QStringLiteral("composer"), 12, QFont::Normal, Qt::white);
        };
        return bridge;
    }

    // Events until the frame ticker has laid the views out for the clock's present time.
    static void settleFrames() { drain(); processEventsUntil([] { return false; }, milliseconds(40)); }

    // Keeps motion on for the whole test; a ScopedEffects(false) in an inner block suspends it for
    // that block.
    const ScopedEffects motion{true};
};

// The point is in image pixels, which match widget coordinates at a device pixel ratio of 1.
QColor pixel(QWidget *widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

// Each channel of `mid` lies `share` of the way from `from` to `to`, within rounding.
void expectBlend(const QColor &mid, const QColor &from, const QColor &to, double share)
{
    // The difference is signed, so the same formula serves rising and falling channels: from 200
    // to 40 at share 0.5 expects 120, give or take 3.
    const auto channel = [&](int a, int b, int m, const char *name) {
        EXPECT_NEAR(m, a + share * (b - a), 3) << name << " share " << share;
    };
    channel(from.red(), to.red(), mid.red(), "red");
    channel(from.green(), to.green(), mid.green(), "green");
    channel(from.blue(), to.blue(), mid.blue(), "blue");
}

TEST_F(FCPTransitionsTest, AnAccordionHeadersHoverFillEasesInAndOutOverTwelveHundredthsOfASecond)
{
    const ScopedEffects motion(true);
    bindReadyWorkspace();
    bool expanded = false;
    // The accordion keeps its expansion in the test's variable through these two callbacks. They
    // capture it by reference, so it is declared first and outlives the accordion.
    FCPChatsAccordion chats(model.get(), {[&] { return expanded; }, [&](bool value) { expanded = value; }},
                            FCPAccordionSurface::shaded);
    chats.resize(400, 120);
    chats.show();
    FCPAccordionHeaderButton *header = chats.headerButton();
    // Where the header's fill shows: its leading padding, left of the chevron.
    const auto fillAt = [header] { return header->grab().toImage().pixelColor(2, header->height() / 2).red(); };
    const int rest = fillAt();
    hover(header, true);
    // The advances add up: the checks fall at 0, 60 and 120 ms after the pointer enters.
    const struct {
        milliseconds advance;
        double share;
    } entering[] = {{milliseconds(0), 0}, {milliseconds(60), 0.5}, {milliseconds(60), 1}};
    for (const auto &step : entering) {
        clock->advance(step.advance);
        SCOPED_TRACE(step.share);
        EXPECT_NEAR(header->hoverAmount(), step.share, 0.01);
    }
    // White at 6 % lifts a channel by 0.06 * (255 - rest), about 13 from a rest of 40, so a rise
    // of more than 8 leaves room for rounding.
    EXPECT_GT(fillAt(), rest + 8) << "white at 6 % over the card once in";
    hover(header, false);
    clock->advance(milliseconds(60));
    EXPECT_NEAR(header->hoverAmount(), 0.5, 0.01);
    clock->advance(milliseconds(60));
    EXPECT_NEAR(header->hoverAmount(), 0, 0.01);
    EXPECT_EQ(fillAt(), rest);
}

TEST_F(FCPTransitionsTest, AccordionBodySlidesDownAndFadesInThenBackOverSixteenHundredthsOfASecond)
{
    bindReadyWorkspace();
    bool expanded = false;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *chats = new FCPChatsAccordion(model.get(), {[&] { return expanded; }, [&](bool value) { expanded = value; }},
                                        FCPAccordionSurface::shaded);
    column->addWidget(chats);
    // The stretch takes up the window's spare height, so the accordion's height follows its own
    // content and can be compared between states.
    column->addStretch(1);
    window.resize(500, 300);
    window.show();
    settleFrames();
    SlideFadeSlot *reveal = chats->bodyReveal();
    EXPECT_FALSE(reveal->isVisible());
    const int collapsedHeight = chats->height();

    // Where the body stands once open, as the layout places it without motion.
    expanded = true;
    // Assigning the variable notifies nobody, so the accordion has to be told to read it again.
    // This route skips the animation: the clock is not advanced, yet the full height is there to
    // measure.
    chats->syncExpansion();
    settleFrames();
    const int full = reveal->height();
    // The height checks below are fractions of this value, and with a tolerance of 1.5 they would
    // prove little on a very short body.
    ASSERT_GT(full, 40);
    expanded = false;
    chats->syncExpansion();
    settleFrames();

    // A click, unlike the direct sync above, goes through the setter and starts the timed slide.
    chats->headerButton()->click();
    EXPECT_TRUE(expanded);
    // Ease-in-out over 0.16 s: a quarter in at 0.04 s is an eighth of the way, half at 0.08 s.
    const struct {
        milliseconds advance;
        double share;
    } opening[] = {{milliseconds(0), 0}, {milliseconds(40), 0.125}, {milliseconds(40), 0.5}, {milliseconds(80), 1}};
    for (const auto &step : opening) {
        clock->advance(step.advance);
        settleFrames();
        SCOPED_TRACE(step.share);
        EXPECT_NEAR(reveal->presence(), step.share, 0.01);
        // The slot's height follows on its next frame, which a loaded machine may hold back.
        ASSERT_TRUE(processEventsUntil([&] { return std::abs(reveal->height() - step.share * full) <= 1.5; }));
        EXPECT_NEAR(reveal->height(), step.share * full, 1.5);
    }
    EXPECT_TRUE(chats->content()->isVisibleTo(chats));
    // Fully open, the content must fill the slot exactly, with no slide offset left. The
    // accordion's own height is settled by a later layout pass, hence the wait before the two
    // checks.
    ASSERT_TRUE(processEventsUntil([&] { return chats->content()->geometry() == reveal->rect() && chats->height() > collapsedHeight + full - 2; }));
    EXPECT_EQ(chats->content()->geometry(), reveal->rect());
    EXPECT_GT(chats->height(), collapsedHeight + full - 2);

    chats->headerButton()->click();
    EXPECT_FALSE(expanded);
    clock->advance(milliseconds(80));
    settleFrames();
    EXPECT_NEAR(reveal->presence(), 0.5, 0.01);
    EXPECT_TRUE(reveal->isVisibleTo(chats)) << "the body is still leaving";
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(reveal->height() - 0.5 * full) <= 1.5; }));
    EXPECT_NEAR(reveal->height(), 0.5 * full, 1.5);
    clock->advance(milliseconds(80));
    // At the end of the slide the content is hidden, and the accordion must return to the very
    // height it had before it was first opened.
    settleFrames();
    EXPECT_FALSE(chats->content()->isVisibleTo(chats));
    ASSERT_TRUE(processEventsUntil([&] { return chats->height() == collapsedHeight; }));
    EXPECT_EQ(chats->height(), collapsedHeight);
}

TEST_F(FCPTransitionsTest, SettlingOverlayFadesInAndOutAndOnlyWhenItComesOrGoes)
{
    bindReadyWorkspace();
    // The layout holds a raw pointer to the fixture's model; as a local it is destroyed before the
    // fixture is.
    std::unique_ptr<FCPMiniLayout> layout(new FCPMiniLayout(model.get(), bridge()));
    layout->resize(500, 500);
    layout->show();
    settleFrames();
    FCPLayoutBody *body = layout->body();
    const QPoint spot(body->width() / 2, 20);
    const QColor bare = pixel(body, spot);

    model->setIsWorkspaceSettling(true);
    model->setWorkspaceSettlingStatusText(QStringLiteral("Exporting library…"));
    ASSERT_NE(body->overlay(), nullptr);
    settleFrames();
    // The overlay already exists, but the clock has not moved since, so it must not alter a single
    // pixel yet.
    EXPECT_EQ(pixel(body, spot), bare) << "it starts transparent";
    clock->advance(milliseconds(180));
    settleFrames();
    const QColor covered = pixel(body, spot);
    EXPECT_NE(covered, bare);

    // Half-way in: ease-in-out is half done at half the time.
    model->setIsWorkspaceSettling(false);
    // The body gives up its current overlay at once and keeps the old widget as the leaving one
    // until the fade ends, so "no overlay" here does not mean nothing is drawn.
    ASSERT_EQ(body->overlay(), nullptr);
    ASSERT_NE(body->leavingOverlay(), nullptr);
    // The hit may be the transcript, another child or null; what matters is that it is neither the
    // leaving overlay nor anything inside it.
    QWidget *hit = body->childAt(spot);
    EXPECT_TRUE(hit != body->leavingOverlay() && !body->leavingOverlay()->isAncestorOf(hit))
        << "a leaving overlay lets the chat be used";
    clock->advance(milliseconds(90));
    settleFrames();
    // 90 of 180 ms have passed, so the pixel lies midway between the covered and the bare colour.
    expectBlend(pixel(body, spot), covered, bare, 0.5);
    clock->advance(milliseconds(90));
    // Time alone does not remove the overlay; the event loop has to run before the pointer clears.
    EXPECT_TRUE(processEventsUntil([&] { return body->leavingOverlay() == nullptr; }));
    EXPECT_EQ(pixel(body, spot), bare);

    // New words on a shown overlay replace the old ones without a fade.
    model->setIsWorkspaceSettling(true);
    // Runs the fade to its end first, so that the overlay is fully shown when its words change.
    clock->advance(milliseconds(180));
    settleFrames();
    model->setWorkspaceSettlingStatusText(QStringLiteral("Indexing media…"));
    ASSERT_NE(body->overlay(), nullptr);
    EXPECT_EQ(body->overlay()->statusText(), QStringLiteral("Indexing media…"));
    settleFrames();
    // The clock has stood still since the words changed, so a fade started by the new text would
    // show here as the bare colour.
    EXPECT_EQ(pixel(body, spot), covered);
}

TEST_F(FCPTransitionsTest, LastActionNoteFadesInAndOutKeepingItsWordsAsItLeaves)
{
    std::unique_ptr<FCPMiniLayout> layout(new FCPMiniLayout(model.get(), bridge()));
    layout->resize(500, 500);
    layout->show();
    settleFrames();
    FCPLayoutBody *body = layout->body();
    QLabel *note = body->noteLabel();
    // The fade is a child object of the note, and its opacity is read from there instead of from
    // pixels.
    const auto fade = [&] { return note->findChild<FCPFadeTransition *>()->opacity(); };

    model->setLastActionNote(QStringLiteral("Stop the running chat before renaming it."));
    EXPECT_TRUE(note->isVisibleTo(body));
    // The note takes its place in the layout immediately; only its opacity starts from zero.
    EXPECT_EQ(fade(), 0);
    clock->advance(milliseconds(90));
    EXPECT_NEAR(fade(), 0.5, 0.01);
    clock->advance(milliseconds(90));
    settleFrames();
    EXPECT_EQ(fade(), 1);

    model->setLastActionNote(QString());
    clock->advance(milliseconds(90));
    settleFrames();
    EXPECT_NEAR(fade(), 0.5, 0.01);
    EXPECT_TRUE(note->isVisibleTo(body));
    // The model's note is already empty, but the label must hold its old words until it is hidden,
    // or an empty label would be seen fading.
    EXPECT_EQ(note->text(), QStringLiteral("Stop the running chat before renaming it."));
    clock->advance(milliseconds(90));
    EXPECT_TRUE(processEventsUntil([&] { return !note->isVisibleTo(body); }));
}

// Whether the analysis bar's fill covers the point at `share` of the bar's width, as drawn.
bool barFilledAt(QWidget *window, QWidget *bar, double share)
{
    // Samples the window, not the bar, so a fading bar is read as blended with what lies behind
    // it. Two pixels down is inside the bar, and a blue channel above 150 tells fill from track.
    const QColor seen = pixel(window, bar->mapTo(window, QPoint(int(share * bar->width()), 2)));
    return seen.blue() > 150;
}

TEST_F(FCPTransitionsTest, TheAnalysisBarFillsOverThreeTenthsOfASecondAndFadesOnceAllAreAnalysed)
{
    bindReadyWorkspace();
    bool expanded = true;
    QuorvelFinalCutAssetAnalysisReply::Item item;
    item.id = QStringLiteral("a1");
    item.displayName = QStringLiteral("Clip 1.mov");
    item.relativePath = QStringLiteral("media/clip1.mov");
    item.eventName = QStringLiteral("Day 1");
    model->setAssetAnalysisItems({item});
    // The counts are set apart from the item list: with a single item listed, 3 of 12 still gives
    // a fill of 0.25.
    model->setAssetTotalCount(12);
    model->setAssetAnalyzedCount(3);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *assets = new FCPAssetsAccordion(model.get(), {[&] { return expanded; }, [&](bool value) { expanded = value; }},
                                          FCPAccordionSurface::shaded, 260);
    column->addWidget(assets);
    column->addStretch(1);
    window.resize(500, 400);
    window.show();
    settleFrames();
    QWidget *bar = assets->progressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(barFilledAt(&window, bar, 0.2));
    EXPECT_FALSE(barFilledAt(&window, bar, 0.3)) << "3 of 12 fill a quarter at once";

    // 6 of 12: ease-in-out over 0.3 s, half-way (three eighths) at 0.15 s.
    model->setAssetAnalyzedCount(6);
    settleFrames();
    // No time has passed since the count changed, so the fill must still stand at 0.25.
    EXPECT_FALSE(barFilledAt(&window, bar, 0.3));
    clock->advance(milliseconds(150));
    settleFrames();
    // Half-way from 0.25 to 0.5 is 0.375, which the samples at 0.34 and 0.42 enclose.
    EXPECT_TRUE(barFilledAt(&window, bar, 0.34));
    EXPECT_FALSE(barFilledAt(&window, bar, 0.42));
    clock->advance(milliseconds(150));
    settleFrames();
    EXPECT_TRUE(barFilledAt(&window, bar, 0.48));

    // All analysed: the bar is no longer the accordion's at once, but fills up as it fades out.
    const QPoint end = bar->mapTo(&window, QPoint(bar->width() - 3, 2));
    model->setAssetAnalyzedCount(12);
    EXPECT_EQ(assets->progressBar(), nullptr);
    clock->advance(milliseconds(150));
    settleFrames();
    ASSERT_TRUE(bar->isVisible()) << "still fading";
    EXPECT_NEAR(bar->findChild<FCPFadeTransition *>()->opacity(), 0.5, 0.01);
    // Half faded, three quarters filled: the fill at 70 % is drawn, the end is still track.
    const QColor filling = pixel(&window, bar->mapTo(&window, QPoint(int(0.7 * bar->width()), 2)));
    // The fill has run half-way from 0.5 to 1, so 0.7 is inside it and the end is not. The two
    // points are compared with each other because the fade dims both, which rules out the fixed
    // threshold used earlier.
    EXPECT_GT(filling.blue(), pixel(&window, end).blue() + 30);
    clock->advance(milliseconds(150));
    EXPECT_TRUE(processEventsUntil([&] { return !bar->isVisible(); })) << "gone once faded";
}

TEST_F(FCPTransitionsTest, AnEventGroupsRowsSlideDownAndFadeInOverSixteenHundredthsOfASecondAndBackUp)
{
    bindReadyWorkspace();
    bool expanded = true;
    panelmodel::AssetItems items;
    // The four items share one event name, so the tree has a single group to fold.
    for (int i = 0; i < 4; ++i) {
        QuorvelFinalCutAssetAnalysisReply::Item item;
        item.id = QStringLiteral("a%1").arg(i);
        item.displayName = QStringLiteral("Clip %1.mov").arg(i);
        item.relativePath = QStringLiteral("media/clip%1.mov").arg(i);
        item.eventName = QStringLiteral("Day 1");
        items.append(item);
    }
    model->setAssetAnalysisItems(items);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *assets = new FCPAssetsAccordion(model.get(), {[&] { return expanded; }, [&](bool value) { expanded = value; }},
                                          FCPAccordionSurface::shaded, 260);
    column->addWidget(assets);
    column->addStretch(1);
    window.resize(500, 500);
    window.show();
    settleFrames();
    // Looked up afresh on each use, so no row pointer is held across a change to the tree.
    const auto groupRow = [&] { return assets->assetTree()->findChild<FCPEventGroupRow *>(); };
    ASSERT_TRUE(groupRow());
    const int shut = assets->assetTree()->height();
    // Where the tree stands with the group open, as laid out without motion.
    {
        // With motion off the group takes its final height without the clock advancing. Motion
        // returns at the end of the block, before the timed clicks below.
        const ScopedEffects still(false);
        groupRow()->foldButton()->click();
        settleFrames();
    }
    const int open = assets->assetTree()->height();
    ASSERT_GT(open, shut + 60);
    {
        const ScopedEffects still(false);
        groupRow()->foldButton()->click();
        settleFrames();
    }
    ASSERT_EQ(assets->assetTree()->height(), shut);

    // Opening: ease-in-out over 0.16 s, half-way at 0.08 s; a status update meanwhile keeps it moving.
    groupRow()->foldButton()->click();
    settleFrames();
    EXPECT_NEAR(assets->assetTree()->height(), shut, 1);
    clock->advance(milliseconds(40));
    // Sent between two steps of 40 ms. Had the update restarted the slide, only 40 ms would count
    // and the tree would stand an eighth of the way open instead of half.
    model->setAssetAnalysisStatusText(QStringLiteral("Analyzing 1 of 4…"));
    clock->advance(milliseconds(40));
    settleFrames();
    EXPECT_NEAR(assets->assetTree()->height(), shut + 0.5 * (open - shut), 2);
    clock->advance(milliseconds(80));
    settleFrames();
    EXPECT_EQ(assets->assetTree()->height(), open);
    // The update during the slide must leave no duplicate or missing rows.
    EXPECT_EQ(assets->assetTree()->findChildren<FCPAssetRow *>().size(), 4);

    // Closing runs the same backwards.
    groupRow()->foldButton()->click();
    clock->advance(milliseconds(80));
    settleFrames();
    EXPECT_NEAR(assets->assetTree()->height(), shut + 0.5 * (open - shut), 2);
    clock->advance(milliseconds(80));
    settleFrames();
    EXPECT_EQ(assets->assetTree()->height(), shut);
}

TEST_F(FCPTransitionsTest, TheExternalVolumeNoticeFadesInOverTwoTenthsOfASecond)
{
    bindReadyWorkspace();
    bool expanded = true;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *assets = new FCPAssetsAccordion(model.get(), {[&] { return expanded; }, [&](bool value) { expanded = value; }},
                                          FCPAccordionSurface::shaded, 260);
    column->addWidget(assets);
    column->addStretch(1);
    window.resize(500, 400);
    window.show();
    settleFrames();
    EXPECT_EQ(assets->externalVolumeNotice(), nullptr);

    model->setAssetsExternalVolumeNames({QStringLiteral("Shuttle")});
    QLabel *notice = assets->externalVolumeNotice();
    ASSERT_NE(notice, nullptr);
    settleFrames();
    // The fade belongs to the notice's parent, so the lookup starts there. It works through the
    // saved pointer, which is still needed after the accordion has stopped returning the notice.
    const auto opacity = [&] { return notice->parentWidget()->findChild<FCPFadeTransition *>()->opacity(); };
    EXPECT_EQ(opacity(), 0);
    clock->advance(milliseconds(100));
    settleFrames();
    EXPECT_NEAR(opacity(), 0.5, 0.01);
    clock->advance(milliseconds(100));
    settleFrames();
    EXPECT_EQ(opacity(), 1);
    const QRect place(notice->mapTo(&window, QPoint(0, 0)), notice->size());
    const QImage drawn = window.grab().toImage();
    // Full opacity does not prove that anything was painted, so the card's lightness just left of
    // the notice is taken as the reference for the brightest pixel inside it.
    const int card = drawn.pixelColor(place.left() - 2, place.top()).lightness();
    int brightest = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            brightest = std::max(brightest, drawn.pixelColor(x, y).lightness());
    EXPECT_GT(brightest, card + 40) << "the notice's words are drawn";

    model->setAssetsExternalVolumeNames({});
    // As with the overlay and the bar, the accordion drops the notice at once while the widget
    // itself goes on fading.
    EXPECT_EQ(assets->externalVolumeNotice(), nullptr);
    clock->advance(milliseconds(100));
    settleFrames();
    EXPECT_NEAR(opacity(), 0.5, 0.01);
    clock->advance(milliseconds(100));
    // Hiding follows when events are processed after the fade's 200 ms, not at the moment the
    // clock is advanced.
    EXPECT_TRUE(processEventsUntil([&] { return !notice->isVisible(); }));
}

} // namespace
