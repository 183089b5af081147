#include "EditorPageFixture.h"

#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/chrome/VideoExportButton.h"
#include "Quorvel/editor/ui/editor-page/EditorChatColumnHost.h"
#include "Quorvel/editor/ui/editor-page/TopScreenToolbar.h"
#include "Quorvel/editor/ui/inspector/ChatColumnToggleChevron.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "tests/shared/ui-kit/TestWidgets.h"

namespace quorvel::testing {
namespace {

// Puts the tip parameters this test writes back as a fresh store holds them.
struct TipParametersReset {
    ~TipParametersReset()
    {
        for (const BoolTipParameter *parameter :
             {&GenerateToolPickTip::hasPickedToolFamily, &ExportReadyTip::editingDwellReached, &ImportMediaTip::assetsEmpty,
              &ImportMediaTip::timelineEmpty, &MeetAIChatTip::hasAtLeastOneSegment, &CollapseChatColumnTip::chevronVisible,
              &BrowseSkillsTip::hasAtLeastOneSegment})
            parameter->set(false);
        HelpTipsSetting::shared().set(false);
    }
};

class EditorPageHelpTipsTest : public EditorPageFixture {};

// The page's toolbar buttons and chat column carry their tips; as each tip ahead stops being due,
// the next one opens its popover beneath its own control (320 wide, its arrow on the control, the
// body 8 below) and every other one stays closed; the first-ranked tip, once due, takes the place
// of the last.
TEST_F(EditorPageHelpTipsTest, EachTipOpensBeneathItsControlWhenNoTipAheadIsDue)
{
    const TipParametersReset reset;
    HelpTipsSetting::shared().set(true);
    GenerateToolPickTip::hasPickedToolFamily.set(true); // ranked ahead of the export tip
    ExportReadyTip::editingDwellReached.set(true);
    showPage(makeProject(QStringLiteral("Tips"), 1920, 1080), QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    auto *toolbar = page->findChild<TopScreenToolbar *>();
    ASSERT_NE(toolbar, nullptr);
    struct Step {
        const char *name;
        QWidget *control;
        const Tip &tip;
        int rank;
        std::function<void()> makeDue; // before the step; the tip shown before stops being due
        bool below = true; // false: a control as tall as the page, the popover over its lower part
    };
    const Step steps[] = {
        {"chat column", page->findChild<EditorChatColumnHost *>(), MeetAIChatTip::tip(), 3, [] {}, false},
        {"chevron", page->findChild<ChatColumnToggleChevron *>(), CollapseChatColumnTip::tip(), 4,
         [] { MeetAIChatTip::hasAtLeastOneSegment.set(false); }},
        {"skills", toolbar->skillsButton(), BrowseSkillsTip::tip(), 5,
         [] { CollapseChatColumnTip::chevronVisible.set(false); }},
        {"export", toolbar->exportButton(), ExportReadyTip::tip(), 11,
         [] { BrowseSkillsTip::hasAtLeastOneSegment.set(false); }},
        {"add assets", toolbar->findChild<AddAssetsButton *>(), ImportMediaTip::tip(), 1,
         [] {
             ImportMediaTip::assetsEmpty.set(true);
             ImportMediaTip::timelineEmpty.set(true);
         }},
    };
    QList<HelpTipPopoverModifier *> modifiers;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NE(step.control, nullptr);
        HelpTipPopoverModifier *found = nullptr;
        for (auto *modifier : step.control->findChildren<HelpTipPopoverModifier *>(Qt::FindDirectChildrenOnly))
            if (modifier->tip().id == step.tip.id)
                found = modifier;
        ASSERT_NE(found, nullptr) << "the control carries its tip";
        EXPECT_EQ(found->priority(), step.rank);
        modifiers.append(found);
    }
    for (qsizetype i = 0; i < modifiers.size(); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(step.name);
        step.makeDue();
        HelpTipPopoverModifier *shown = modifiers[i];
        if (TipStore::shared().invalidationReason(step.tip.id)) {
            // Retired by an earlier test of this run (an import retires the import tip): it
            // never returns.
            QCoreApplication::processEvents();
            EXPECT_FALSE(shown->constrainedPopoverPresented());
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return shown->popover() && shown->popover()->isVisible(); },
                                       std::chrono::seconds(5)));
        for (HelpTipPopoverModifier *other : modifiers)
            if (other != shown) {
                EXPECT_FALSE(other->constrainedPopoverPresented()) << other->tip().id.toStdString();
            }
        HelpTipPopoverWindow *frame = shown->popoverWindow();
        ASSERT_NE(frame, nullptr);
        const QRect control(step.control->mapToGlobal(QPoint(0, 0)), step.control->size());
        const QPoint tip = frame->mapToGlobal(frame->arrowTip());
        EXPECT_EQ(shown->popover()->width(), HelpTipPopoverModifier::popoverWidth);
        EXPECT_TRUE(page->frameGeometry().united(page->screen()->availableGeometry()).contains(frame->frameGeometry()))
            << "on screen";
        EXPECT_NEAR(tip.x(), control.center().x(), step.control->width() / 2) << "the arrow points at the control";
        if (step.below) {
            EXPECT_EQ(frame->arrowEdge(), HelpTipPopoverWindow::ArrowEdge::top);
            EXPECT_EQ(tip.y(), control.y() + control.height()) << "the arrow's tip touches the control";
            EXPECT_EQ(shown->popover()->mapToGlobal(QPoint(0, 0)).y(), tip.y() + HelpTipPopoverWindow::arrowHeight);
        }
    }
}

// The export tip's editing dwell counts one whole stay on the page: leaving after 179 s writes
// nothing, and a page shown again starts counting from zero.
TEST_F(EditorPageHelpTipsTest, TheEditingDwellCountsOneWholeStay)
{
    const TipParametersReset reset;
    SteppedClock clock;
    showPage(makeProject(QStringLiteral("Dwell"), 1920, 1080), QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    const auto reached = [] { return ExportReadyTip::editingDwellReached.value(); };
    clock.advance(std::chrono::seconds(179));
    page->hide();
    clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(reached());

    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    clock.advance(std::chrono::seconds(179));
    EXPECT_FALSE(reached()) << "the second stay counts from its own start";
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(processEventsUntil(reached));
}

} // namespace
} // namespace quorvel::testing
