#include "QuorvelDazovUreZezazadi/views/FCPAuthChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetThumbnailPreview.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPChatThreadCard.h"
#include "QuorvelDazovUreZezazadi/views/FCPChatsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPControlButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutBodies.h"
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include "shared/ui-kit/HoverTooltip.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace quorvel;
using namespace quorvel::testing;


namespace {

// GoogleTest builds a new fixture for each test, so each one starts with chats open, assets closed
// and settings hidden, whatever an earlier test clicked. The widgets hold references to these
// flags through their bindings, which is why the flags are members and not locals of a helper.
class FCPLayoutBodiesTest : public PanelModelTest {
protected:
    bool chatsExpanded = true;
    bool assetsExpanded = false;
    // Turns true when a layout asks for settings through the bridge. Nothing here sets it back, so
    // a test that tries two routes has to clear it between them.
    bool settingsPresented = false;

    // Both lambdas capture `storage` by reference, so the flag must outlive each widget given the
    // binding. The setter only stores the value and tells nobody: a widget that writes through it
    // has to refresh itself.
    static FCPBinding<bool> bind(bool &storage)
    {
        return {[&storage] { return storage; }, [&storage](bool value) { storage = value; }};
    }

    // A chat view's bridge: the files view exists exactly while the files pane is selected.
    FCPChromeBridge bridge()
    {
        // Each call returns a new bridge, so a test can replace one callback without touching the
        // others' use of it. The transcript and composer callbacks ignore the stage they are
        // given, which lets the same name lookup work in the mini, floor and full layouts.
        FCPChromeBridge bridge;
        bridge.isSettingsPresented = bind(settingsPresented);
        bridge.transcript = [](FCPLayoutStage) -> QWidget * {
            auto *label = makePanelLabel(QStringLiteral("transcript"), 12, QFont::Normal, Qt::white);
            label->setObjectName(QStringLiteral("transcript"));
            return label;
        };
        bridge.composer = [](FCPLayoutStage) -> QWidget * {
            auto *label = makePanelLabel(QStringLiteral("composer"), 12, QFont::Normal, Qt::white);
            label->setObjectName(QStringLiteral("composer"));
            return label;
        };
        // The model pointer is copied into the callback, so the callback depends neither on this
        // local bridge nor on the fixture's smart pointer, only on the model still being alive.
        Model *panel = model.get();
        bridge.filesView = [panel]() -> QWidget * {
            // The tab is read when the callback runs, not when the bridge is built. One bridge
            // therefore answers null while chat is selected and gives a label after
            // `selectPaneTab(files)`, with no need to rebuild the layout.
            if (panel->selectedPaneTab() != QuorvelFCPPaneTab::files)
                return nullptr;
            auto *label = makePanelLabel(QStringLiteral("files"), 12, QFont::Normal, Qt::white);
            label->setObjectName(QStringLiteral("files"));
            return label;
        };
        return bridge;
    }

    // Sizes the widget before showing it, so its first pass already has the final 700 by 700 area,
    // and drains before any test reads geometry. The same pointer comes back, so the call can wrap
    // a `new` expression; ownership stays with the caller.
    template <class Layout> Layout *shown(Layout *layout)
    {
        layout->resize(700, 700);
        layout->show();
        drain();
        return layout;
    }

    // The order is part of the contract: index 0 is mini, 1 is floor and 2 is full, and tests pick
    // layouts by index. The layouts share one model and the same flags, so a change made through
    // one is what the others read next.
    std::vector<std::unique_ptr<QWidget>> arrangements()
    {
        std::vector<std::unique_ptr<QWidget>> list;
        list.emplace_back(shown(new FCPMiniLayout(model.get(), bridge())));
        list.emplace_back(shown(new FCPFloorLayout(model.get(), bind(chatsExpanded), bind(assetsExpanded), bridge())));
        list.emplace_back(shown(new FCPFullLayout(model.get(), bind(chatsExpanded), bind(assetsExpanded), bridge())));
        return list;
    }
};

// A missing child and a hidden one both give false. `isVisibleTo(root)` disregards whether the
// root itself is on screen, so this also works for a widget that was never shown. Where a child
// must be gone and not merely hidden, the tests call `findChild` themselves.
bool shows(QWidget *root, const char *name)
{
    const QWidget *found = root->findChild<QWidget *>(QString::fromLatin1(name));
    return found && found->isVisibleTo(root);
}

TEST_F(FCPLayoutBodiesTest, FilesPaneTakesTheBodyAndLeavesOnlyTheAssetsAccordion)
{
    bindReadyWorkspace();
    // Both layouts use the same model, and the first pass ends with the files pane selected.
    // Selecting chat at the top of the loop gives the second pass the same starting point.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "floor");
        model->selectPaneTab(QuorvelFCPPaneTab::chat);
        // The explicit template argument turns both branches into pointers to the common base.
        // Left to deduction, they would be pointers to two sibling classes, which the conditional
        // operator cannot bring to one type.
        std::unique_ptr<FCPAccordionArrangement> layout(
            full ? shown<FCPAccordionArrangement>(new FCPFullLayout(model.get(), bind(chatsExpanded), bind(assetsExpanded), bridge()))
                 : shown<FCPAccordionArrangement>(new FCPFloorLayout(model.get(), bind(chatsExpanded), bind(assetsExpanded), bridge())));
        ASSERT_NE(layout->assetsAccordion(), nullptr);
        ASSERT_NE(layout->chatsAccordion(), nullptr);
        EXPECT_LT(layout->assetsAccordion()->y(), layout->chatsAccordion()->y()) << "assets come first";
        EXPECT_TRUE(shows(layout.get(), "transcript"));
        EXPECT_TRUE(shows(layout.get(), "composer"));

        model->selectPaneTab(QuorvelFCPPaneTab::files);
        drain();
        EXPECT_NE(layout->assetsAccordion(), nullptr);
        EXPECT_EQ(layout->chatsAccordion(), nullptr);
        // The accessor could return null while the old accordion still sits in the widget tree, so
        // the tree is searched as well. The transcript and composer get the same strict check
        // below.
        EXPECT_EQ(layout->findChildren<FCPChatsAccordion *>().size(), 0);
        EXPECT_TRUE(shows(layout.get(), "files"));
        EXPECT_FALSE(layout->findChild<QWidget *>(QStringLiteral("transcript")));
        EXPECT_FALSE(layout->findChild<QWidget *>(QStringLiteral("composer")));
    }
}

TEST_F(FCPLayoutBodiesTest, DockWaitsForTheArrangementAndSettingsOpenTheSheet)
{
    // The layouts are built before the flag changes, so the dock buttons have to follow the model
    // while they are up; reading the flag once at construction would not pass.
    const auto layouts = arrangements();
    model->setIsArrangingWindows(true);
    // The list holds plain `QWidget` pointers, and the cast relies on `arrangements()` putting
    // nothing in it but classes derived from `FCPArrangement`.
    for (const auto &layout : layouts)
        EXPECT_FALSE(static_cast<FCPArrangement *>(layout.get())->dockButton()->isEnabled());
    model->setIsArrangingWindows(false);
    for (const auto &layout : layouts)
        EXPECT_TRUE(static_cast<FCPArrangement *>(layout.get())->dockButton()->isEnabled());

    // Index 1 is the floor layout, whose settings button is found by its object name. The click
    // has to travel through the bridge's binding to reach the fixture's flag.
    layouts.at(1)->findChild<FCPControlButton *>(QStringLiteral("settings"))->click();
    EXPECT_TRUE(settingsPresented);
    // Cleared so that the mini layout's route must set the flag by itself; otherwise the last
    // check would pass on the floor layout's click.
    settingsPresented = false;
    // Calling `fillMenu()` directly provides the actions without opening a popup. The entry is
    // matched by the end of its text, so anything placed before the word does not matter.
    auto *overflow = layouts.at(0)->findChild<FCPOverflowMenu *>();
    overflow->fillMenu();
    for (QAction *action : overflow->menu()->actions())
        if (action->text().endsWith(QStringLiteral("Settings")))
            action->trigger();
    EXPECT_TRUE(settingsPresented) << "the mini arrangement reaches settings through its menu";
}

TEST_F(FCPLayoutBodiesTest, MiniLibraryButtonTellsWhetherALibraryIsBound)
{
    std::unique_ptr<FCPMiniLayout> layout(shown(new FCPMiniLayout(model.get(), bridge())));
    auto *library = layout->findChild<FCPLibraryButton *>();
    EXPECT_EQ(library->look(), (FCPLibraryButtonLook{false, QStringLiteral("Select a Final Cut library")}));
    // No drain stands between the setter and the next check, so the button must change its look
    // within the setter call. The same button object is read both times.
    model->setCommittedLibraryPath(QStringLiteral("/Libraries/Show.fcpbundle"));
    EXPECT_EQ(library->look(), (FCPLibraryButtonLook{true, QStringLiteral("Switch Final Cut library")}));
}

TEST_F(FCPLayoutBodiesTest, NoteAndSettlingOverlay)
{
    std::unique_ptr<FCPMiniLayout> layout(shown(new FCPMiniLayout(model.get(), bridge())));
    FCPLayoutBody *body = layout->body();
    EXPECT_FALSE(body->noteLabel()->isVisibleTo(body)) << "no note row for an empty note";
    // The tags in the note are deliberate: a label left to detect its own format could render them
    // as bold text. Checking both the text and the plain format shows that the note appears letter
    // for letter.
    model->setLastActionNote(QStringLiteral("Stop the running chat before renaming it. <b>x</b>"));
    EXPECT_TRUE(body->noteLabel()->isVisibleTo(body));
    EXPECT_EQ(body->noteLabel()->text(), QStringLiteral("Stop the running chat before renaming it. <b>x</b>"));
    EXPECT_EQ(body->noteLabel()->textFormat(), Qt::PlainText);

    // The overlay needs two things, a settling workspace and a bound one. Setting the settling
    // flag first shows that it is not enough alone; binding afterwards must then bring up the
    // overlay, with the status text that was stored earlier.
    model->setIsWorkspaceSettling(true);
    model->setWorkspaceSettlingStatusText(QStringLiteral("Exporting library…"));
    EXPECT_EQ(body->overlay(), nullptr) << "not before the library workspace is ready";
    bindReadyWorkspace();
    ASSERT_NE(body->overlay(), nullptr);
    EXPECT_EQ(body->overlay()->statusText(), QStringLiteral("Exporting library…"));
    EXPECT_EQ(body->overlay()->hintText(), QStringLiteral("Chat will unlock when the workspace is ready."));
    // The overlay lies over the transcript and composer, so clicks reach it first.
    auto *composer = body->findChild<QWidget *>(QStringLiteral("composer"));
    // `childAt` expects coordinates of the body, hence the mapping from the composer's own. It
    // returns the deepest child at that point, which may be a label inside the overlay, so the
    // overlay itself and its descendants both count as a hit.
    const QPoint centre = composer->mapTo(body, composer->rect().center());
    QWidget *hit = body->childAt(centre);
    EXPECT_TRUE(hit == body->overlay() || body->overlay()->isAncestorOf(hit));
    EXPECT_TRUE(saveGrab(layout.get(), QStringLiteral("layout-settling")));
    {
        // Each text takes up to 260 points, centred, and is as tall as its wrapped lines.
        QCoreApplication::processEvents();
        for (QLabel *label : body->overlay()->findChildren<QLabel *>()) {
            if (label->text().isEmpty() || !label->wordWrap())
                continue;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_LE(label->width(), 260);
            // Compares the real height with the height the text needs when wrapped at this width.
            // The one point of slack absorbs rounding.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()) - 1) << "no line cut";
            const QRect onOverlay(label->mapTo(body->overlay(), QPoint(0, 0)), label->size());
            EXPECT_NEAR(onOverlay.center().x(), body->overlay()->rect().center().x(), 2) << "centred";
            // The limit is the width of the short status on one line, measured in this label's own
            // font. A label squeezed narrower than that would wrap even a short status.
            EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("Exporting library…")))
                << "a short status stays on one line";
        }
    }

    model->setIsWorkspaceSettling(false);
    EXPECT_EQ(body->overlay(), nullptr);
    // The body has no overlay at this point to read a hint from, so the look for `false` is taken
    // straight from the function.
    EXPECT_EQ(settlingOverlayLook(false).hint, QStringLiteral("Refresh Final Cut context to try again."));
}

// How bright a pixel is, 0 to 255.
int luminance(QRgb pixel) { return qGray(pixel); }

// Whether a row of `image` between `left` and `right` holds a glyph's ink on the panel background.
bool rowHasInk(const QImage &image, int y, int left, int right)
{
    // Assumes light text on a darker panel: a pixel brighter than 90 of 255 counts as ink. `right`
    // itself is not examined, and coordinates are image pixels, so a caller working in widget
    // points has to scale them first.
    for (int x = left; x < right; ++x)
        if (luminance(image.pixel(x, y)) > 90)
            return true;
    return false;
}

// Builds the overlay on its own at a fixed size, so the fitting of the status can be checked
// without a layout around it. The cases cover a text that fits easily, one that may need several
// lines and one that cannot fit even at the smallest size.
TEST_F(FCPLayoutBodiesTest, ASettlingStatusShrinksThenEndsInAnEllipsisWithinThreeWholeLines)
{
    QString longStatus;
    // Steps 1 to 9 add 40 characters each and steps 10 to 12 add 41, which makes 483, or 482 once
    // the trailing space is trimmed. That would be about 160 characters on each of three lines,
    // far more than 260 points can hold at a 10 pixel font.
    for (int step = 1; step <= 12; ++step)
        longStatus += QStringLiteral("Preparing the library workspace step %1; ").arg(step);
    const struct {
        const char *name;
        QString status;
        bool cut;
    } cases[] = {
        {"short", QStringLiteral("Exporting library…"), false},
        {"three lines", QStringLiteral("Exporting the library and reading its events, projects and clips"), false},
        {"far too long", longStatus.trimmed(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FCPWorkspaceSettlingOverlay overlay(true, c.status);
        overlay.resize(400, 400);
        overlay.show();
        drain();
        QLabel *status = nullptr;
        // The label cannot be found by comparing it with the status, because its text may carry
        // line breaks or an ellipsis. It is recognised as the wrapping label that does not show
        // the hint.
        for (QLabel *label : overlay.findChildren<QLabel *>())
            if (label->wordWrap() && label->text() != overlay.hintText())
                status = label;
        ASSERT_NE(status, nullptr);
        // The overlay keeps reporting the full status even when its label shows a shortened one.
        EXPECT_EQ(overlay.statusText(), c.status);
        // Lines are counted by the breaks written into the label's text, so a text without any
        // break counts as one line.
        const QStringList lines = status->text().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size(), 3);
        EXPECT_LE(status->width(), 260);
        // 0.8 of 12 is 9.6, which becomes 10 in whole pixels.
        EXPECT_GE(QFontInfo(status->font()).pixelSize(), 10) << "never below 0.8 of 12";
        // Undoes the line breaks before comparing, so the test accepts a break at any word and
        // only fails when words are lost or altered.
        QString shown = status->text();
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_EQ(QFontInfo(status->font()).pixelSize(), 10) << "shrunk as far as it goes before cutting";
        } else {
            EXPECT_EQ(shown.simplified(), c.status.simplified());
        }
        // Every line is whole: the label is as tall as its lines and no ink touches its top row.
        EXPECT_GE(status->height(), lines.size() * QFontMetrics(status->font()).lineSpacing());
        const QImage drawn = overlay.grab().toImage();
        const QRect box(status->mapTo(&overlay, QPoint(0, 0)), status->size());
        // Grabbed images are measured in device pixels while `box` is in widget points. With a
        // ratio of 2, a label whose top is at 100 has its first row at image row 200.
        const qreal ratio = drawn.devicePixelRatio();
        EXPECT_FALSE(rowHasInk(drawn, int(box.top() * ratio), int(box.left() * ratio), int(box.right() * ratio)))
            << "glyph tops cut at the label's top edge";
    }
}

TEST_F(FCPLayoutBodiesTest, TheSettlingOverlayBlursTheTranscriptBeneathIt)
{
    bindReadyWorkspace();
    model->setIsWorkspaceSettling(true);
    // Settling state is in place before the body is built, unlike in the note test, so here the
    // overlay has to come from state the body finds rather than from a change it hears about.
    model->setWorkspaceSettlingStatusText(QStringLiteral("Exporting library…"));
    FCPChromeBridge chrome = bridge();
    // Large, bold white letters give the strongest edges the transcript could have. If the overlay
    // failed to blur them, neighbouring pixels would differ sharply.
    chrome.transcript = [](FCPLayoutStage) -> QWidget * {
        auto *label = makePanelLabel(QString(40, QLatin1Char('M')), 40, QFont::Bold, Qt::white);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        return label;
    };
    FCPLayoutBody body(model.get(), chrome, FCPLayoutStage::mini);
    body.resize(400, 400);
    body.show();
    drain();
    ASSERT_NE(body.overlay(), nullptr);
    const QImage drawn = body.grab().toImage();
    // The band above the overlay's spinner and texts, where the transcript's letters lie.
    const qreal ratio = drawn.devicePixelRatio();
    // `steepest` is the largest brightness jump between horizontal neighbours, and the other two
    // record the range over the whole band. Reading `x + 1` stays inside the image, since the scan
    // ends at 380 of the 400 points.
    int steepest = 0, darkest = 255, brightest = 0;
    for (int y = int(20 * ratio); y < int(120 * ratio); ++y)
        for (int x = int(20 * ratio); x < int(380 * ratio); ++x) {
            const int here = luminance(drawn.pixel(x, y));
            steepest = std::max(steepest, std::abs(here - luminance(drawn.pixel(x + 1, y))));
            darkest = std::min(darkest, here);
            brightest = std::max(brightest, here);
        }
    EXPECT_LE(steepest, 8) << "the letters beneath show with sharp edges";
    // This bound completes the one before it. An opaque, flat cover would have no steep edges
    // either, but its brightest and darkest pixels would be nearly equal; a difference of at least
    // 4 shows that something beneath still comes through.
    EXPECT_GE(brightest - darkest, 4) << "the transcript beneath shows through the material";
}

TEST_F(FCPLayoutBodiesTest, AccordionHeaderTogglesTheCallersExpansion)
{
    bindReadyWorkspace();
    FCPChatsAccordion chats(model.get(), bind(chatsExpanded), FCPAccordionSurface::shaded);
    // The accordion is never shown in this test, so visibility is asked relative to the accordion
    // itself; a plain `isVisible()` would be false throughout.
    EXPECT_TRUE(chats.content()->isVisibleTo(&chats));
    EXPECT_EQ(chats.headerButton()->tooltipText(), QStringLiteral("Collapse Chats"));
    chats.headerButton()->click();
    EXPECT_FALSE(chatsExpanded);
    EXPECT_FALSE(chats.content()->isVisibleTo(&chats));
    EXPECT_EQ(chats.headerButton()->tooltipText(), QStringLiteral("Expand Chats"));

    // The row follows the model: placeholder, then one card per thread whose click selects it.
    EXPECT_FALSE(chats.newChatButton()->isEnabled()) << "before the first view";
    // The new chat button was still disabled with a workspace bound, so binding alone does not
    // enable it. The view, the second binding and the hydration flag that follow complete what it
    // waits for.
    FCPView view = emptyView();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    view.chat.threads = {wireThread(first, QStringLiteral("Cut <i>one</i>")), wireThread(second, QStringLiteral("Two"))};
    // The first thread starts as the active one, so the later click on the second card causes a
    // change that can be seen in the model.
    view.chat.activeThreadID = first;
    model->applyFullView(view);
    bindReadyWorkspace();
    model->setHasHydratedFirstView(true);
    drain();
    ASSERT_EQ(chats.cards().size(), 2);
    EXPECT_TRUE(chats.newChatButton()->isEnabled());
    EXPECT_EQ(chats.newChatTooltip(), QStringLiteral("New chat"));
    chats.cards().at(1)->cardButton()->click();
    drain();
    EXPECT_EQ(model->activeChatThreadID(), second);
}

TEST_F(FCPLayoutBodiesTest, AThreadKeepsItsCardHoverScrollAndOpenConfirmationAcrossListChanges)
{
    FCPView view = emptyView();
    QList<QUuid> ids;
    for (int i = 0; i < 6; ++i) {
        ids.append(QUuid::createUuid());
        view.chat.threads.append(wireThread(ids.last(), QStringLiteral("Chat %1").arg(i)));
    }
    view.chat.activeThreadID = ids.first();
    model->applyFullView(view);
    bindReadyWorkspace();
    model->setHasHydratedFirstView(true);
    drain();
    FCPChatsAccordion chats(model.get(), bind(chatsExpanded), FCPAccordionSurface::shaded);
    // At 360 points wide the six cards do not fit, which gives the strip something to scroll. The
    // later check that the scroll value is above zero keeps the position test from passing on a
    // strip that never moved.
    chats.resize(360, 120);
    chats.show();
    ASSERT_EQ(chats.cards().size(), 6);
    auto *strip = chats.findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    const int scrolled = strip->horizontalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // The pointer rests on the second card and its close button asks for a confirmation.
    const QPointer<FCPChatThreadCard> second = chats.cards().at(1);
    // `second` is a `QPointer`, which becomes null when the card is destroyed. The test can
    // therefore tell a surviving card from one replaced by a look-alike, without touching freed
    // memory.
    hover(second, true);
    ASSERT_TRUE(second->isCloseButtonShown());
    // Only a release is sent, with no press before it, so the close button has to act on the
    // release alone. `sendEvent` delivers it at once, and the dialog is looked up right after,
    // which works only if it opens without blocking this call.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(9, 9), QPointF(9, 9), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(second->closeButton(), &release);
    const QPointer<QMessageBox> confirmation = second->findChild<QMessageBox *>();
    ASSERT_NE(confirmation, nullptr);

    // Meanwhile another chat gets news and a turn starts in a third one.
    model->setUnseenChatThreadIDs({ids.at(4)});
    // The changes concern cards 4 and 5, neither of which is the hovered card. Their flags must
    // update while card 1 keeps its identity, its hover and its open dialog.
    model->setBrokerThreadHasActiveTurn({{ids.at(5), true}});
    drain();
    ASSERT_EQ(chats.cards().size(), 6);
    EXPECT_EQ(chats.cards().at(1), second.data()) << "the same card stands for the same thread";
    ASSERT_FALSE(confirmation.isNull()) << "the open confirmation stays";
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_TRUE(second->isCloseButtonShown()) << "the resting pointer keeps the close button";
    EXPECT_TRUE(chats.cards().at(4)->flags().isUnseen);
    EXPECT_TRUE(chats.cards().at(5)->flags().isBusy);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), scrolled) << "the strip stays where it was scrolled";

    // A thread that goes takes its card; the others keep theirs, in the list's order.
    view.chat.threads.removeAt(1);
    // Removing index 1 moves "Chat 2" into its place, which the title check at the end confirms.
    view.chat.activeThreadID = ids.first();
    model->applyFullView(view);
    drain();
    ASSERT_EQ(chats.cards().size(), 5);
    // Works whether the removed card is already destroyed or still awaiting deletion: in the first
    // case the pointer is null, and null is not in the list either.
    EXPECT_FALSE(chats.cards().contains(second.data()));
    EXPECT_EQ(chats.cards().at(1)->title(), QStringLiteral("Chat 2"));
}

TEST_F(FCPLayoutBodiesTest, AStopPressedWhileTheAnalysisReportsProgressStillStopsIt)
{
    bindReadyWorkspace();
    model->setIsAnalyzingAssets(true);
    model->setAssetAnalysisStatusText(QStringLiteral("Analyzing 1 of 12"));
    FCPAssetsAccordion assets(model.get(), bind(assetsExpanded), FCPAccordionSurface::shaded, 260);
    assets.resize(500, 300);
    assets.show();
    // Held in a `QPointer` so that a button replaced during the progress updates is noticed as
    // null or as a different object. The object name tells whether the button currently stands for
    // Stop or Analyze.
    const QPointer<FCPStyledButton> stop = assets.analyzeButton();
    ASSERT_EQ(stop->objectName(), QStringLiteral("Stop"));
    const QPointF centre = QRectF(stop->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, stop->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A click needs its press and its release on the same button. Had the progress update swapped
    // the button between them, the release would arrive at a button that was never pressed and the
    // stop would be lost.
    QApplication::sendEvent(stop, &press);
    // Progress arrives between the press and the release.
    model->setAssetAnalysisStatusText(QStringLiteral("Analyzing 2 of 12"));
    model->setAssetAnalyzedCount(2);
    drain();
    // The event loop turns before the release: whatever was let go is gone by then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Widgets given to `deleteLater` are not removed by ordinary event processing inside a test,
    // so the deferred deletions were forced just before this. A discarded button would be null by
    // now.
    ASSERT_FALSE(stop.isNull());
    EXPECT_EQ(assets.analyzeButton(), stop.data()) << "the pressed button is the one shown";
    EXPECT_EQ(assets.statusText(), QStringLiteral("Analyzing 2 of 12"));
    QMouseEvent release(QEvent::MouseButtonRelease, centre, stop->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(stop, &release);
    // The changed status text in the model is the evidence that the click went all the way through
    // and not just that the button accepted it.
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Stopping analysis \u2014 keeping finished summaries..."));

    // Once the analysis has ended the same button reads Analyze again.
    model->setIsAnalyzingAssets(false);
    // The button is kept and renamed rather than replaced, so a pointer taken during the analysis
    // stays good after it ends.
    EXPECT_EQ(assets.analyzeButton(), stop.data());
    EXPECT_EQ(stop->objectName(), QStringLiteral("Analyze"));
    EXPECT_FALSE(assets.showsStatusSpinner());
}

// Analyze follows the sign-in state while the accordion is up, as it does the workspace's state.
TEST_F(FCPLayoutBodiesTest, TheAnalyzeButtonFollowsTheSignInState)
{
    using State = QuorvelWorkflowAuthModel::State;
    bindReadyWorkspace();
    model->workflowAuth().setState(State::authenticated(QStringLiteral("ada@example.com")));
    FCPAssetsAccordion assets(model.get(), bind(assetsExpanded), FCPAccordionSurface::shaded, 260);
    // Being enabled is not the same as being signed in: the button is also enabled for expired and
    // missing sign-ins. It is disabled while a sign-in, a sign-out or a check is under way, and
    // after a failure.
    const struct {
        const char *name;
        State state;
        bool enabled;
    } cases[] = {
        {"checking", State::checking(), false},
        {"signed in", State::authenticated(QStringLiteral("ada@example.com")), true},
        {"signing out", State::signingOut(QStringLiteral("ada@example.com")), false},
        {"expired", State::expired(std::nullopt), true},
        {"failed", State::failed(QStringLiteral("x")), false},
        {"missing", State::missing(), true},
        {"signing in", State::signingIn(QStringLiteral("Google")), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model->workflowAuth().setState(c.state);
        drain();
        // The model's rule and the button are checked separately, so a failure shows whether the
        // rule is wrong for a state or the button missed the change.
        EXPECT_EQ(model->derived().canAnalyzeAssets(), c.enabled);
        EXPECT_EQ(assets.analyzeButton()->isEnabled(), c.enabled);
    }
}

// An asset row is indented under its event's row by 22 points that are not the row's own: its
// hover fill and its pointer area begin after them.
TEST_F(FCPLayoutBodiesTest, AnAssetRowsIndentLiesOutsideTheRow)
{
    bindReadyWorkspace();
    assetsExpanded = true;
    QuorvelFinalCutAssetAnalysisReply::Item clip;
    clip.id = QStringLiteral("a1");
    clip.displayName = QStringLiteral("Clip 1.mov");
    clip.relativePath = QStringLiteral("media/clip1.mov");
    clip.eventName = QStringLiteral("Day 1");
    clip.statusLabel = QStringLiteral("Analyzed");
    model->setAssetAnalysisItems({clip});
    // The key for the event "Day 1" is written with a `name:` prefix and in lower case. With the
    // group expanded there is an asset row to measure; a closed group would leave nothing for the
    // lookup below.
    model->setExpandedAssetEventKeys({QStringLiteral("name:day 1")});
    FCPAssetsAccordion assets(model.get(), bind(assetsExpanded), FCPAccordionSurface::shaded, 260);
    assets.resize(500, 300);
    assets.show();
    drain();
    ASSERT_NE(assets.assetTree(), nullptr);
    auto *row = assets.assetTree()->findChild<FCPAssetRow *>();
    auto *group = assets.assetTree()->findChild<FCPEventGroupRow *>();
    ASSERT_NE(row, nullptr);
    ASSERT_NE(group, nullptr);
    QWidget *column = assets.assetTree()->widget();
    // Both positions are mapped to the tree's column so that they can be compared. The row starts
    // 22 points further right and is 22 points narrower, so its right edge lines up with the
    // group's.
    EXPECT_EQ(row->mapTo(column, QPoint()).x(), group->mapTo(column, QPoint()).x() + 22);
    EXPECT_EQ(row->width() + 22, group->width());

    const QImage resting = assets.grab().toImage();
    hover(row, true);
    // Moves the test's clock forward rather than waiting, so that the hover fill is present in the
    // second grab.
    clock->advance(std::chrono::milliseconds(150));
    QCoreApplication::processEvents();
    const QImage hovered = assets.grab().toImage();
    const QPoint origin = row->mapTo(&assets, QPoint());
    const int middle = origin.y() + row->height() / 2;
    // The samples lie 19, 10 and 3 points left of the row, spread over the 22 points of indent.
    // The last check, 3 points inside the row, proves that the hover did paint something; without
    // it, equal indent pixels would mean little.
    for (const int x : {origin.x() - 19, origin.x() - 10, origin.x() - 3}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(hovered.pixelColor(x, middle), resting.pixelColor(x, middle)) << "the indent stays bare";
    }
    EXPECT_NE(hovered.pixelColor(origin.x() + 3, middle), resting.pixelColor(origin.x() + 3, middle)) << "the row's fill";
}

// A status too long for its line ends in an ellipsis, in the header and in the empty state alike.
TEST_F(FCPLayoutBodiesTest, ALongAssetsStatusEndsInAnEllipsisOnOneLine)
{
    bindReadyWorkspace();
    assetsExpanded = true;
    const QString status = QStringLiteral("Analyzed 118 of 340 assets in Interviews Day 2 and B-camera selects, "
                                          "summaries continue in the background");
    model->setAssetAnalysisStatusText(status);
    FCPAssetsAccordion assets(model.get(), bind(assetsExpanded), FCPAccordionSurface::shaded, 260);
    assets.resize(340, 500);
    assets.show();
    QCoreApplication::processEvents();
    // The accordion reports the whole status although its labels shorten it, so the cut concerns
    // only what is drawn.
    EXPECT_EQ(assets.statusText(), status);
    ASSERT_NE(assets.emptyStateLabel(), nullptr);
    for (const QLabel *label : {assets.statusLabel(), assets.emptyStateLabel()}) {
        SCOPED_TRACE(label == assets.statusLabel() ? "header" : "empty state");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QLatin1Char('\n')));
        // Measures the drawn text with its ellipsis in the label's own font. It has to fit the
        // contents area, otherwise the ellipsis would itself be clipped at the edge.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
}


// The external-volume notice wraps onto as many lines as it needs: a volume's name wider than
// the panel wraps inside itself instead of being cut at the edge.
TEST_F(FCPLayoutBodiesTest, AVolumeNameWiderThanThePanelWrapsInTheNotice)
{
    bindReadyWorkspace();
    assetsExpanded = true;
    FCPAssetsAccordion assets(model.get(), bind(assetsExpanded), FCPAccordionSurface::shaded, 260);
    assets.resize(300, 500);
    assets.show();
    // The name is joined by underscores and has no spaces, so breaking between words cannot make
    // it fit; it has to break within the name.
    const QString volume = QStringLiteral("Client_Wedding_2026_Final_Cut_Media_Shuttle_Drive_B");
    model->setAssetsExternalVolumeNames({volume});
    ASSERT_NE(assets.externalVolumeNotice(), nullptr);
    QCoreApplication::processEvents();
    QLabel *notice = assets.externalVolumeNotice();
    const QFontMetrics metrics(notice->font());
    // Guards the premise: if the quoted name fitted on one line, the height check below would
    // prove nothing about wrapping inside it.
    ASSERT_GT(metrics.horizontalAdvance(QStringLiteral("“") + volume + QStringLiteral("”")), notice->width());
    // The height the notice asks for at its width holds every line of the wrapped text (the
    // column may give it more).
    const int lines = linesNeeded(notice->text(), notice->font(), notice->width());
    // With 4 lines at a spacing of 15, for example, the notice must ask for at least 59 points;
    // the one point less allows for rounding.
    EXPECT_GE(notice->heightForWidth(notice->width()), lines * metrics.lineSpacing() - 1) << lines << " lines at " << notice->width();
}

// One accordion is taken through an empty list, a refresh, a short tree, a long tree, progress
// ticks and a new listing. Each stage builds on the model state left by the one before, so the
// steps cannot be reordered freely. The 260 passed to the constructor is the greatest height the
// tree may take.
TEST_F(FCPLayoutBodiesTest, AssetsAccordionHeaderBodyAndTreeHeight)
{
    bindReadyWorkspace();
    assetsExpanded = true;
    // With no status text, the empty state falls back to its own message, which is the one checked
    // below.
    model->setAssetAnalysisStatusText(QString());
    FCPAssetsAccordion assets(model.get(), bind(assetsExpanded), FCPAccordionSurface::shaded, 260);
    assets.resize(500, 500);
    assets.show();
    EXPECT_EQ(assets.headerButton()->leadingSystemImage(), QStringLiteral("waveform.path.ecg"));
    ASSERT_NE(assets.emptyStateLabel(), nullptr);
    EXPECT_EQ(assets.emptyStateLabel()->text(), QStringLiteral("No assets are currently in scope."));
    EXPECT_EQ(assets.progressBar(), nullptr);
    EXPECT_EQ(assets.externalVolumeNotice(), nullptr);

    model->setIsDiscoveringAssets(true);
    model->setAssetAnalysisStatusText(QStringLiteral("Refreshing…"));
    EXPECT_EQ(assets.headerButton()->leadingSystemImage(), QStringLiteral("magnifyingglass"));
    EXPECT_TRUE(assets.showsStatusSpinner());
    EXPECT_EQ(assets.statusText(), QStringLiteral("Refreshing…"));
    // While assets are being discovered the refresh button is disabled and renamed, so a second
    // refresh cannot be started from it. The header's icon changes as well.
    EXPECT_FALSE(assets.refreshButton()->isEnabled());
    EXPECT_EQ(assets.refreshButton()->objectName(), QStringLiteral("Refreshing…"));
    EXPECT_EQ(assets.emptyStateLabel()->text(), QStringLiteral("Refreshing assets..."));
    model->setIsDiscoveringAssets(false);

    // Even numbers are analysed and odd ones are not: `item(2)` is, `item(1)` is not. The last
    // part of the test relies on this when it turns item 1 into an analysed one.
    const auto item = [](int i) {
        QuorvelFinalCutAssetAnalysisReply::Item row;
        row.id = QStringLiteral("a%1").arg(i);
        row.displayName = QStringLiteral("Clip %1.mov").arg(i);
        row.relativePath = QStringLiteral("media/clip%1.mov").arg(i);
        row.eventName = QStringLiteral("Day 1");
        row.statusLabel = QStringLiteral("Analyzed");
        row.isAnalyzed = i % 2 == 0;
        return row;
    };
    model->setAssetAnalysisItems({item(1), item(2)});
    model->setExpandedAssetEventKeys({QStringLiteral("name:day 1")});
    // The counts are set independently of the two listed items. With them in place the progress
    // bar, absent at the start, has to exist.
    model->setAssetTotalCount(12);
    model->setAssetAnalyzedCount(3);
    model->setAssetsExternalVolumeNames({QStringLiteral("Shuttle")});
    ASSERT_NE(assets.assetTree(), nullptr);
    EXPECT_LT(assets.assetTreeContentHeight(), 260) << "a short tree hugs its content";
    EXPECT_EQ(assets.assetTree()->height(), int(assets.assetTreeContentHeight()));
    EXPECT_NE(assets.progressBar(), nullptr);
    ASSERT_NE(assets.externalVolumeNotice(), nullptr);
    EXPECT_TRUE(assets.externalVolumeNotice()->text().contains(QStringLiteral("external volume “Shuttle”")));
    EXPECT_TRUE(saveGrab(&assets, QStringLiteral("assets-accordion")));
    {
        // The tree's rows sit on the accordion's card, with no box of the window colour behind.
        QCoreApplication::processEvents();
        const QImage drawn = assets.grab().toImage();
        const QRect tree(assets.assetTree()->mapTo(&assets, QPoint(0, 0)), assets.assetTree()->size());
        // The reference colour is read 3 points left of the tree, on the card itself, and compared
        // with a point just inside the tree's upper right corner. A background painted by the tree
        // would make them differ.
        const QColor card = drawn.pixelColor(tree.left() - 3, tree.center().y());
        EXPECT_EQ(drawn.pixelColor(tree.right() - 2, tree.top() + 1), card);
    }

    // Numbering from 0 makes the list index, the item's number and its id agree: `many[1]` is the
    // item with id `a1`.
    panelmodel::AssetItems many;
    for (int i = 0; i < 40; ++i)
        many.append(item(i));
    model->setAssetAnalysisItems(many);
    EXPECT_GT(assets.assetTreeContentHeight(), 260);
    EXPECT_EQ(assets.assetTree()->height(), 260) << "a long tree stops at the maximum and scrolls";

    // Status updates during an analysis keep the reader's place in the tree, as drawn.
    QCoreApplication::processEvents();
    // A scroll bar clamps what it is given, so 300 holds only if the content extends at least that
    // far beyond the visible 260 points. Forty rows provide the room.
    assets.assetTree()->verticalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    const QImage before = assets.assetTree()->grab().toImage();
    for (int analyzed = 4; analyzed < 8; ++analyzed) {
        SCOPED_TRACE(analyzed);
        model->setAssetAnalyzedCount(analyzed);
        model->setAssetAnalysisStatusText(QStringLiteral("Analyzing %1 of 40…").arg(analyzed));
        // Checked before and after events are processed. The first catches an update that resets
        // the position at once, the second a delayed layout pass that moves it later.
        EXPECT_EQ(assets.assetTree()->verticalScrollBar()->value(), 300);
        QCoreApplication::processEvents();
        EXPECT_EQ(assets.assetTree()->verticalScrollBar()->value(), 300);
    }
    // Comparing the drawing catches rows that shift under an unchanged scroll value.
    EXPECT_EQ(assets.assetTree()->grab().toImage(), before);
    // The bar carries one tooltip through those ticks, not one per tick.
    EXPECT_EQ(assets.progressBar()->findChildren<HoverTooltipModifier *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    // The pointer resting on an asset keeps its row, its hover and its preview through them.
    FCPAssetRow *rested = nullptr;
    // The row is found by its item's id, so the search does not depend on where the tree places
    // it.
    for (FCPAssetRow *row : assets.assetTree()->findChildren<FCPAssetRow *>())
        if (row->item().id == QStringLiteral("a12"))
            rested = row;
    ASSERT_NE(rested, nullptr);
    const QPointer<FCPAssetRow> guardedRow = rested;
    hover(rested, true);
    // The preview opens only after the pointer has rested for the debounce time, so the clock is
    // advanced by exactly that amount.
    clock->advance(FCPAssetRow::hoverDebounce);
    drain();
    ASSERT_TRUE(rested->isPreviewPresented());
    model->setAssetAnalyzedCount(8);
    model->setAssetAnalysisStatusText(QStringLiteral("Analyzing 8 of 40…"));
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Counts and status text do not alter the items, so this very row object must survive, even
    // after deferred deletions have run.
    ASSERT_FALSE(guardedRow.isNull());
    EXPECT_TRUE(assets.assetTree()->isAncestorOf(rested));
    EXPECT_TRUE(rested->isHovering());
    EXPECT_TRUE(rested->isPreviewPresented());

    // An asset analysed meanwhile lists the rows anew: the asset under the pointer keeps its hover
    // and its preview, beside it.
    many[1].isAnalyzed = true;
    // Here the items themselves change, and the tree may build new rows. The row is looked up
    // again by id, because `rested` may point to a deleted widget from now on.
    model->setAssetAnalysisItems(many);
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FCPAssetRow *successor = nullptr;
    for (FCPAssetRow *row : assets.assetTree()->findChildren<FCPAssetRow *>())
        if (row->item().id == QStringLiteral("a12"))
            successor = row;
    ASSERT_NE(successor, nullptr);
    EXPECT_TRUE(successor->isHovering());
    EXPECT_TRUE(successor->isPreviewPresented());
    auto *popover = successor->findChild<FCPAssetThumbnailPreviewPopover *>();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // Compares the tops in global coordinates, because the popover's frame is not measured within
    // the tree. Matching tops show that the preview sits beside the row that now stands for the
    // asset.
    EXPECT_EQ(popover->frameGeometry().top(), successor->mapToGlobal(QPoint(0, 0)).y());
}

TEST_F(FCPLayoutBodiesTest, ALongAccountAddressIsShownWholeInsideTheFullHeader)
{
    // The long library name crowds the header from its other end, so the account chip has to hold
    // its width against a competitor and not just in an empty row.
    bindReadyWorkspace(QStringLiteral("/work/space"),
                       QStringLiteral("/Libraries/Documentary Interviews Season Two Final Master Selects.fcpbundle"));
    const QString address = QStringLiteral("producer.first.lastname@documentary-studio.example.com");
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(address));
    FCPFullLayout layout(model.get(), bind(chatsExpanded), bind(assetsExpanded), bridge());
    // The full stage's narrowest width.
    layout.resize(621, 700);
    layout.show();
    drain();
    FCPAuthChip *chip = nullptr;
    // The layout may hold more than one chip; the one that shows text is the one measured.
    for (auto *candidate : layout.findChildren<FCPAuthChip *>())
        if (!candidate->shownText().isEmpty())
            chip = candidate;
    ASSERT_NE(chip, nullptr);
    // A widget's minimum size can override a requested size. This confirms that the layout really
    // got down to 621 and that the margin check runs at the intended width.
    ASSERT_EQ(layout.width(), 621);
    const QRect drawn(chip->mapTo(&layout, QPoint(0, 0)), chip->size());
    // `right()` of a `QRect` is left plus width minus one, and here it may be at most 609.
    EXPECT_LE(drawn.right(), layout.width() - 12) << "the chip keeps to the header's margin";
    EXPECT_EQ(chip->shownText(), address) << "one line, never shortened";
    EXPECT_EQ(chip->width(), chip->sizeHint().width()) << "at its ideal width";
    EXPECT_TRUE(chip->tooltipText().contains(address));
    EXPECT_TRUE(saveGrab(&layout, QStringLiteral("full-header-long-account")));
    // Under the header: the divider with the faint white over it.
    expectDividerWithFaintOverlay(&layout, layout.findChild<HairlineDivider *>(QStringLiteral("headerDivider")));
}

// Every arrangement with its accordions, grabbed at the three stage widths.
TEST_F(FCPLayoutBodiesTest, ScreenshotsOfTheArrangements)
{
    bindReadyWorkspace();
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(QStringLiteral("ana@example.com")));
    FCPView view = emptyView();
    view.chat.threads = {wireThread(QUuid::createUuid(), QStringLiteral("Rough cut")),
                         wireThread(QUuid::createUuid(), QStringLiteral("Captions <b>pass</b>"), true)};
    view.chat.activeThreadID = view.chat.threads.first().id;
    model->applyFullView(view);
    bindReadyWorkspace();
    model->setHasHydratedFirstView(true);
    model->setAssetAnalysisStatusText(QStringLiteral("3/12 analyzed"));
    model->setLastActionNote(QStringLiteral("Docking Quorvel to the right side of Final Cut."));
    // The chats value starts empty, so the root is given no explicit choice for them, while the
    // assets are explicitly open. Both optionals are declared before `host` and so outlive the
    // root, whose callbacks refer to them and which is destroyed with its parent `host`.
    std::optional<bool> chats;
    std::optional<bool> assetsOverride = true;
    QWidget host;
    auto *root = new FCPAdaptiveRoot(model.get(), bridge(),
                                     {[&] { return chats; }, [&](std::optional<bool> value) { chats = value; }},
                                     {[&] { return assetsOverride; }, [&](std::optional<bool> value) { assetsOverride = value; }},
                                     &host);
    host.resize(1000, 1000);
    host.show();
    // One root passes through all the widths, so each screenshot also follows a live change of
    // size. The host is 1000 points wide, which leaves room for the widest of them.
    for (const int width : {300, 500, 800}) {
        root->resize(width, 700);
        drain();
        EXPECT_TRUE(saveGrab(root, QStringLiteral("layout-%1").arg(width)));
        // Repeated at each width because the labels on show can differ between arrangements. Plain
        // format everywhere means that the tags in the second thread's title are shown as typed.
        for (const QLabel *label : root->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

} // namespace
