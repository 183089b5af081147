/*
 * Shows help tip popovers and the widen banner in a small real window and checks their placement,
 * their drawing and how they go away. Parameters in the tip store make a tip due, the priority
 * signal holds it back while a better ranked one is due, and a modifier attached to a button opens
 * the popover. Closing it or clicking elsewhere retires the tip in the store, while switching the
 * help tips setting off only hides it. That setting is shared by the whole process, so the fixture
 * switches it on before each test and removes the stored value afterwards.
 */
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"

#include "Quorvel/editor/ui/settings/EditorHelpTipRules.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "tests/testkit/WidgetPixels.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace testing;
// A store opened with this domain on the same folder reads what an earlier one wrote there, which
// is how a restart is played.
const QString kPopoverTipsDomain = QStringLiteral("com.example.popover-tips");

// An editor-like window: the add-assets button, an asset tile and a spot to click elsewhere.
class HelpTipPopoverTest : public ::testing::Test {
protected:
    HelpTipPopoverTest()
    {
        // Set before any banner or modifier exists, because with the setting off none of them
        // would show.
        HelpTipsSetting::shared().set(true);
        auto *column = new QVBoxLayout(&window);
        banner = new WidenWindowForChatBanner(store);
        column->addWidget(banner);
        auto *row = new QHBoxLayout;
        importButton = new QPushButton(QStringLiteral("Add assets"));
        tile = new QPushButton(QStringLiteral("clip.mov"));
        elsewhere = new QPushButton(QStringLiteral("Canvas"));
        row->addWidget(importButton);
        row->addWidget(tile);
        row->addWidget(elsewhere);
        column->addLayout(row);
        column->addStretch(1);
        window.resize(900, 500);
        // An empty project in a narrow window: the import tip and the widen banner are due.
        EditorHelpTipRules::syncHelpTipParameters({0, false, false, false, false}, store);
    }
    // Removes the stored value instead of writing one, so later tests in the process start from
    // the default.
    ~HelpTipPopoverTest() override { StandardDefaults::remove(QStringLiteral("FeatureFlags.UserSettings.showHelpTips")); }

    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // calling test runs on after a failure.
    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The order of these members matters. The store needs the folder's path and the signal needs
    // the store; on the way out the window goes first, taking its banner and buttons with it while
    // store and signal still exist.
    ScratchDir folder;
    TipStore store{kPopoverTipsDomain, folder.path()};
    OnboardingPrioritySignal signal{store};
    QWidget window;
    // Owned by the window through its layout, like the buttons below; they are not to be deleted
    // here.
    WidenWindowForChatBanner *banner;
    QPushButton *importButton;
    QPushButton *tile;
    QPushButton *elsewhere;
};

TEST_F(HelpTipPopoverTest, ThePopoverShowsItsSymbolAndCloseButtonAndClosingRetiresTheTip)
{
    DragFirstClipTip::hasAssets.set(true, store); // due as well, but ranked after the import tip
    auto *importTip = new HelpTipPopoverModifier(importButton, ImportMediaTip::tip(), 1, signal);
    auto *dragTip = new HelpTipPopoverModifier(tile, DragFirstClipTip::tip(), 2, signal);
    showWindow();

    ASSERT_TRUE(importTip->constrainedPopoverPresented());
    EXPECT_FALSE(dragTip->constrainedPopoverPresented()) << "held back by the tip ranked ahead";
    ConstrainedHelpTipPopoverContent *popover = importTip->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_EQ(popover->width(), 320);
    EXPECT_GE(popover->height(), popover->heightForWidth(320)) << "the wrapped message is shown whole";
    // Below its view: the arrow's tip touches the view's bottom at its centre, the body 8 lower.
    HelpTipPopoverWindow *frame = importTip->popoverWindow();
    ASSERT_NE(frame, nullptr);
    // The middle of the button's lower edge in screen coordinates. For a button 100 wide and 30
    // high at (200, 300) this is (250, 330), so the arrow's tip is at y 330 and the body starts at
    // 338.
    const QPoint anchor = importButton->mapToGlobal(QPoint(importButton->width() / 2, importButton->height()));
    EXPECT_EQ(frame->arrowEdge(), HelpTipPopoverWindow::ArrowEdge::top);
    EXPECT_EQ(frame->mapToGlobal(frame->arrowTip()), anchor);
    EXPECT_EQ(popover->mapToGlobal(QPoint(0, 0)).y(), anchor.y() + HelpTipPopoverWindow::arrowHeight);

    const QImage image = popover->grab().toImage();
    ASSERT_NE(popover->iconView(), nullptr);
    EXPECT_EQ(popover->iconView()->size(), QSize(28, 28));
    // Counting pixels against a low threshold proves that something in this colour is drawn inside
    // the icon's rectangle, without fixing its exact shape.
    EXPECT_GT(pixelsNear(image, rectIn(popover, popover->iconView()), QColor(0x0A, 0x84, 0xFF)), 10) << "the blue symbol";
    ASSERT_NE(popover->closeButton(), nullptr);
    EXPECT_EQ(popover->closeButton()->size(), QSize(22, 22));
    EXPECT_TRUE(popover->closeButton()->isVisible());
    // The background is taken from the popover's own palette, so the glyph check does not depend
    // on a fixed colour.
    const QColor surface = popover->palette().color(QPalette::Window);
    EXPECT_GT(inkIn(image, rectIn(popover, popover->closeButton()), surface), 5) << "the close glyph is drawn";

    QTest::mouseClick(popover->closeButton(), Qt::LeftButton);
    // No turn of the event loop is needed: the click closes this popover, records the reason and
    // opens the next one before it returns.
    EXPECT_FALSE(importTip->constrainedPopoverPresented());
    EXPECT_EQ(store.invalidationReason(ImportMediaTip::tip().id), TipInvalidationReason::tipClosed);
    EXPECT_TRUE(dragTip->constrainedPopoverPresented()) << "the next tip opens once the one ahead is gone";

    // Remembered across a restart: the same files, a fresh store, a new view.
    TipStore reopened(kPopoverTipsDomain, folder.path());
    // The first store is still open at this point, so the retirement must have reached the files
    // when the tip was closed, not when the store is destroyed.
    OnboardingPrioritySignal reopenedSignal(reopened);
    QPushButton again(QStringLiteral("Add assets"));
    auto *fresh = new HelpTipPopoverModifier(&again, ImportMediaTip::tip(), 1, reopenedSignal);
    again.show();
    EXPECT_FALSE(fresh->constrainedPopoverPresented());
}

// The popover's window as the user sees it: a rounded panel and its arrow, nothing around them.
QImage popoverPicture(HelpTipPopoverWindow *frame)
{
    // A new QImage has undefined content, so it is cleared first. Rendering is limited to the
    // window's mask, and whatever lies outside it stays transparent, which the alpha checks rely
    // on.
    QImage picture(frame->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    frame->render(&picture, QPoint(), frame->mask());
    return picture;
}

TEST_F(HelpTipPopoverTest, ThePopoverPointsAtItsViewAndStaysOnScreen)
{
    // The window stands on the screen's bottom edge.
    showWindow();
    const QRect screen = window.screen()->availableGeometry();
    // QRect::bottom() is the last row inside, hence the 1. On a screen with rows 0 to 1079 and a
    // frame 530 high the window moves to y 550 and ends on row 1079.
    window.move(window.x(), screen.bottom() + 1 - window.frameGeometry().height());
    QCoreApplication::processEvents();
    // The rectangle around both window and screen, so a popover inside a window that reaches past
    // the screen is accepted too.
    const QRect area = window.frameGeometry().united(screen);
    // The views are 30 by 24, so the offsets place them flush with an edge: in a window of 900 by
    // 500 the third starts at x 870 and the fourth at y 476. An allowance of 15 is half a view's
    // width, which keeps the arrow's tip from leaving the view.
    const struct {
        const char *name;
        QPoint at; // the view's place in the window
        HelpTipPopoverWindow::ArrowEdge edge;
        int arrowOffCentre; // at most, where the panel is kept inside
    } cases[] = {
        {"in the middle: centred below", {400, 150}, HelpTipPopoverWindow::ArrowEdge::top, 0},
        {"at the window's left edge: kept inside", {0, 150}, HelpTipPopoverWindow::ArrowEdge::top, 15},
        {"at the right edge", {window.width() - 30, 150}, HelpTipPopoverWindow::ArrowEdge::top, 15},
        {"at the screen's bottom: opens above", {400, window.height() - 24}, HelpTipPopoverWindow::ArrowEdge::bottom, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A child of the window but outside its layout, so the geometry set here is kept. As a
        // local it leaves the window at the end of each round.
        QPushButton view(QStringLiteral("Skills"), &window);
        view.setGeometry(QRect(c.at, QSize(30, 24)));
        auto *tip = new HelpTipPopoverModifier(&view, ImportMediaTip::tip(), 1, signal);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(tip->constrainedPopoverPresented());
        HelpTipPopoverWindow *frame = tip->popoverWindow();
        ASSERT_NE(frame, nullptr);
        const QRect placed = frame->frameGeometry();
        EXPECT_TRUE(area.contains(placed)) << "on screen";
        EXPECT_EQ(frame->arrowEdge(), c.edge);
        // Horizontal centre, but the top edge vertically: a popover above touches this y, one
        // below touches it plus the view's height.
        const QPoint viewCentre = view.mapToGlobal(QPoint(view.width() / 2, 0));
        const QPoint tipAt = frame->mapToGlobal(frame->arrowTip());
        EXPECT_LE(std::abs(tipAt.x() - viewCentre.x()), c.arrowOffCentre) << "the arrow points at the view";
        EXPECT_EQ(tipAt.y(), c.edge == HelpTipPopoverWindow::ArrowEdge::top ? viewCentre.y() + view.height() : viewCentre.y());
        EXPECT_EQ(frame->body()->width(), HelpTipPopoverModifier::popoverWidth);

        // The panel's rounded corners and the arrow are drawn; beside the arrow is nothing.
        const QImage picture = popoverPicture(frame);
        const QColor surface = QColor::fromRgbF(0.16f, 0.17f, 0.20f);
        // Both rows are counted from the side the arrow is on. In a picture 100 high with the
        // arrow at the bottom, row 96 crosses the arrow three rows above its last one, and with an
        // arrow height of 8 row 91 is the panel's last.
        const int arrowRow = c.edge == HelpTipPopoverWindow::ArrowEdge::top ? 3 : picture.height() - 4;
        const int panelRow = c.edge == HelpTipPopoverWindow::ArrowEdge::top ? HelpTipPopoverWindow::arrowHeight
                                                                            : picture.height() - 1 - HelpTipPopoverWindow::arrowHeight;
        const QPoint local = frame->arrowTip();
        EXPECT_LT(colourDistance(picture.pixelColor(local.x(), arrowRow), surface), 40) << "the arrow";
        // A full arrow width from the tip is well past the arrow's side, which is at most half a
        // width away.
        EXPECT_EQ(picture.pixelColor(local.x() + HelpTipPopoverWindow::arrowWidth, arrowRow).alpha(), 0) << "beside the arrow";
        EXPECT_EQ(picture.pixelColor(0, panelRow).alpha(), 0) << "the panel's corner is round";
        EXPECT_LT(colourDistance(picture.pixelColor(picture.width() / 2, picture.height() / 2), surface), 40);
        // Deleted while its view still exists, and before the next round attaches the same tip to
        // another view.
        delete tip;
    }
}

TEST_F(HelpTipPopoverTest, ViewsCarryingTheSameTipEachShowItUntilOneRetiresIt)
{
    // Equal ranks do not hold each other back; only a tip with a better rank does. Retirement is
    // kept per tip id, so closing either popover ends both.
    auto *first = new HelpTipPopoverModifier(importButton, ImportMediaTip::tip(), 1, signal);
    auto *second = new HelpTipPopoverModifier(tile, ImportMediaTip::tip(), 1, signal);
    showWindow();
    ASSERT_TRUE(first->constrainedPopoverPresented());
    ASSERT_TRUE(second->constrainedPopoverPresented());
    EXPECT_NE(first->popoverWindow(), second->popoverWindow()) << "each view has its own popover";
    QTest::mouseClick(second->popover()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(second->constrainedPopoverPresented());
    EXPECT_FALSE(first->constrainedPopoverPresented()) << "a retired tip leaves every view";
}

TEST_F(HelpTipPopoverTest, ClickingOutsideRetiresADueTip)
{
    auto *importTip = new HelpTipPopoverModifier(importButton, ImportMediaTip::tip(), 1, signal);
    showWindow();
    ASSERT_TRUE(importTip->constrainedPopoverPresented());
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(importTip->constrainedPopoverPresented());
    // A click elsewhere counts as closing the tip, with the same reason as the close button.
    EXPECT_EQ(store.invalidationReason(ImportMediaTip::tip().id), TipInvalidationReason::tipClosed);
}

TEST_F(HelpTipPopoverTest, TheSettingOffHidesEveryTipWithoutRetiringIt)
{
    auto *importTip = new HelpTipPopoverModifier(importButton, ImportMediaTip::tip(), 1, signal);
    showWindow();
    ASSERT_TRUE(banner->isShowingTip());
    // Kept to tell later whether the banner has given up its room, not merely stopped drawing.
    const int bannerHeight = banner->height();
    EXPECT_GT(inkIn(window.grab().toImage(), rectIn(&window, banner->tipView()),
                             window.palette().color(QPalette::Window)),
              100)
        << "the banner is drawn";
    // On a panel with round corners: the window shows at the panel's corner, the surface inside.
    const QImage banner_ = banner->grab().toImage();
    const QRect body = banner->tipView()->geometry();
    EXPECT_LT(colourDistance(banner_.pixelColor(body.topLeft()), window.palette().color(QPalette::Window)), 30);
    EXPECT_LT(colourDistance(banner_.pixelColor(body.center()), QColor::fromRgbF(0.16f, 0.17f, 0.20f)), 30);
    EXPECT_EQ(body.left(), 16);
    EXPECT_EQ(body.top(), 8);
    // QRect::right() is the last column inside, hence the 1: in a banner 900 wide a body ending at
    // column 883 leaves 900 - 883 - 1 = 16.
    EXPECT_EQ(banner->width() - body.right() - 1, 16);
    ASSERT_TRUE(importTip->constrainedPopoverPresented());

    HelpTipsSetting::shared().set(false);
    EXPECT_FALSE(importTip->constrainedPopoverPresented());
    // The popover's content is gone, not just hidden, so a pointer to it must not be kept across a
    // change of the setting.
    EXPECT_EQ(importTip->popover(), nullptr);
    EXPECT_FALSE(banner->isShowingTip());
    // The height follows from a new layout pass, which needs events; the states above change at
    // once.
    ASSERT_TRUE(processEventsUntil([&] { return banner->height() < bannerHeight; })) << "the banner takes no room";
    // With no reason recorded both tips are still due, so switching the setting on again can bring
    // them back.
    EXPECT_EQ(store.invalidationReason(ImportMediaTip::tip().id), std::nullopt);
    EXPECT_EQ(store.invalidationReason(WidenWindowForChatTip::tip().id), std::nullopt);

    // Off before the views are made: nothing shows at all.
    QWidget other;
    auto *otherBanner = new WidenWindowForChatBanner(store, &other);
    // Declared after its parent, so it is destroyed first and the parent does not try to delete a
    // local.
    QPushButton otherButton(QStringLiteral("Add assets"), &other);
    auto *otherTip = new HelpTipPopoverModifier(&otherButton, ImportMediaTip::tip(), 1, signal);
    other.show();
    EXPECT_FALSE(otherBanner->isShowingTip());
    EXPECT_FALSE(otherTip->constrainedPopoverPresented());

    HelpTipsSetting::shared().set(true);
    EXPECT_TRUE(importTip->constrainedPopoverPresented());
    EXPECT_TRUE(banner->isShowingTip());
}

TEST_F(HelpTipPopoverTest, TheTipsFollowTheStoredSettingWhoeverWritesIt)
{
    auto *importTip = new HelpTipPopoverModifier(importButton, ImportMediaTip::tip(), 1, signal);
    showWindow();
    ASSERT_TRUE(importTip->constrainedPopoverPresented());
    ASSERT_TRUE(banner->isShowingTip());
    const QString key = QStringLiteral("FeatureFlags.UserSettings.showHelpTips");
    // Three ways to write the same stored key. Each one switches off and then on again, so the
    // next starts with both tips showing.
    const struct {
        const char *name;
        std::function<void(bool)> write;
    } writers[] = {
        {"the flag's own setter", [](bool show) { FeatureFlags::UserSettings::setShowHelpTips(show); }},
        {"the user defaults", [&](bool show) { StandardDefaults::setBool(key, show); }},
        {"another thread", [](bool show) { std::thread([show] { FeatureFlags::UserSettings::setShowHelpTips(show); }).join(); }},
    };
    for (const auto &writer : writers) {
        SCOPED_TRACE(writer.name);
        writer.write(false);
        EXPECT_TRUE(processEventsUntil([&] { return !importTip->constrainedPopoverPresented() && !banner->isShowingTip(); }));
        writer.write(true);
        EXPECT_TRUE(processEventsUntil([&] { return importTip->constrainedPopoverPresented() && banner->isShowingTip(); }));
    }
}

TEST_F(HelpTipPopoverTest, WideningTheWindowRetiresTheBanner)
{
    showWindow();
    ASSERT_TRUE(banner->isShowingTip());
    // The rule writes to the store alone, and the banner follows from there. The reason recorded
    // tells a tip whose advice was followed from one that was closed.
    EditorHelpTipRules::windowWidthForChatChanged(true, false, store);
    EXPECT_FALSE(banner->isShowingTip());
    EXPECT_EQ(store.invalidationReason(WidenWindowForChatTip::tip().id), TipInvalidationReason::actionPerformed);
}

TEST_F(HelpTipPopoverTest, PerTipAttachments)
{
    // The answer can be null, so callers have to check it before use.
    EXPECT_EQ(FirstAssetDragTipModifier::apply(tile, false), nullptr) << "only the first tile carries the drag tip";
    EXPECT_EQ(BeautyFiltersTipModifier::apply(elsewhere), nullptr);
    // The window is never shown, so this compares only which tip and rank each attachment carries.
    // Several attachments share one button, and applying one does not replace another.
    const struct {
        const char *name;
        HelpTipPopoverModifier *modifier;
        const Tip *tip;
        int rank;
    } cases[] = {
        {"import", ImportMediaTipModifier::apply(importButton), &ImportMediaTip::tip(), 1},
        {"first tile", FirstAssetDragTipModifier::apply(tile, true), &DragFirstClipTip::tip(), 2},
        {"chat column", MeetAIChatTipModifier::apply(elsewhere), &MeetAIChatTip::tip(), 3},
        {"chevron", CollapseChatColumnTipModifier::apply(elsewhere), &CollapseChatColumnTip::tip(), 4},
        {"skills", BrowseSkillsTipModifier::apply(elsewhere), &BrowseSkillsTip::tip(), 5},
        {"track volume", TrackVolumeTipModifier::apply(elsewhere), &TrackVolumeTip::tip(), 10},
        {"export", ExportReadyTipModifier::apply(elsewhere), &ExportReadyTip::tip(), 11},
        {"composer", RememberPreferencesTipModifier::apply(elsewhere), &RememberPreferencesTip::tip(), 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.modifier, nullptr);
        EXPECT_EQ(c.modifier->tip().id, c.tip->id);
        EXPECT_EQ(c.modifier->priority(), c.rank);
    }
}

} // namespace
} // namespace quorvel
