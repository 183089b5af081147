/*
 * Checks without any widgets when help tips are due and which of them may show. Rule functions and
 * parameters write to a tip store, the store answers whether a tip is displayable, and the
 * priority signal holds back those ranked behind a displayable one. Every test has its own scratch
 * folder, and a second store opened on it plays the next launch. The editing dwell runs on a
 * manual clock, so no test waits for real time.
 */
#include "Quorvel/editor/ui/settings/EditorHelpTipRules.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/TaskScope.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
namespace Rules = EditorHelpTipRules;

const QString kHelpTipsDomain = QStringLiteral("com.example.editor-tips");

// The ranked tips that are displayable now, in rank order.
QStringList displayableRanked(const TipStore &store)
{
    // Walking the ranked list gives the result its order and leaves unranked tips out. The widen
    // tip, for instance, is displayable in a fresh narrow window and still appears in no expected
    // list.
    QStringList ids;
    for (const auto &ranked : OnboardingPrioritySignal::orderedTips()) {
        if (store.shouldDisplay(*ranked.tip))
            ids.append(ranked.tip->id);
    }
    return ids;
}

// The ranked tips a popover would show now: displayable and not held back by a tip ahead.
QStringList presentable(const OnboardingPrioritySignal &signal)
{
    QStringList ids;
    for (const auto &ranked : OnboardingPrioritySignal::orderedTips()) {
        // The answer is null when a tip ahead holds this one back. An eligible tip need not be due
        // itself, so the store is asked as well.
        const Tip *eligible = signal.eligibleTip(*ranked.tip, ranked.rank);
        if (eligible && signal.store().shouldDisplay(*eligible))
            ids.append(ranked.tip->id);
    }
    return ids;
}

// An empty project opened in a narrow window with the chat column closed.
void openEmptyProject(TipStore &store)
{
    // The leading 0 is the number of segments; a case below passes 3 there.
    Rules::syncHelpTipParameters({0, false, false, false, false}, store);
}

TEST(HelpTipsTest, RulesAndRanksAlongTheFirstUsePath)
{
    // Both lists are in rank order, and in each case the presentable one is just the head of the
    // displayable one, since the first due tip holds back those behind it.
    const struct {
        const char *name;
        std::function<void(TipStore &)> steps;
        QStringList displayable;
        QStringList presentable;
    } cases[] = {
        {"fresh install", openEmptyProject, {"ImportMediaTip", "GenerateToolPickTip"}, {"ImportMediaTip"}},
        {"first asset",
         [](TipStore &store) {
             openEmptyProject(store);
             Rules::assetsPresenceChanged(true, store);
         },
         {"DragFirstClipTip", "GenerateToolPickTip"},
         {"DragFirstClipTip"}},
        {"first segment",
         [](TipStore &store) {
             // Each step builds on the one before: the asset retires the import tip and makes the
             // drag tip due, then the segment retires the drag tip and makes the chat and skills
             // tips due.
             openEmptyProject(store);
             Rules::assetsPresenceChanged(true, store);
             Rules::segmentCountChanged(1, store);
         },
         {"MeetAIChatTip", "BrowseSkillsTip", "GenerateToolPickTip"},
         {"MeetAIChatTip"}},
        {"segments without assets retire nothing on appearance",
         [](TipStore &store) { Rules::syncHelpTipParameters({3, false, false, false, false}, store); },
         {"MeetAIChatTip", "BrowseSkillsTip", "GenerateToolPickTip"},
         {"MeetAIChatTip"}},
        {"the editing dwell after the first segment, no export yet: due, held back by the generate tip",
         [](TipStore &store) {
             openEmptyProject(store);
             Rules::assetsPresenceChanged(true, store);
             Rules::segmentCountChanged(1, store);
             // Set directly, without the timer, since only the ranking is of interest here.
             ExportReadyTip::editingDwellReached.set(true, store);
         },
         {"MeetAIChatTip", "BrowseSkillsTip", "GenerateToolPickTip", "ExportReadyTip"},
         {"MeetAIChatTip"}},
        {"tenth message without /remember",
         [](TipStore &store) {
             // Together with the case of nine messages this fixes the threshold: nine leave the
             // tip out, the tenth makes it due.
             for (int sent = 0; sent < 10; ++sent)
                 recordChatMessageForHelpTips(QStringLiteral("make it shorter"), store);
         },
         {"GenerateToolPickTip", "RememberPreferencesTip"},
         {"GenerateToolPickTip"}},
        {"ninth message",
         [](TipStore &store) {
             for (int sent = 0; sent < 9; ++sent)
                 recordChatMessageForHelpTips(QStringLiteral("make it shorter"), store);
         },
         {"GenerateToolPickTip"},
         {"GenerateToolPickTip"}},
        {"/Remember in any letter case retires the tip",
         [](TipStore &store) {
             // Ten ordinary messages follow, enough to make the tip due by themselves, so its
             // absence shows that it was retired. The command is also found in the middle of a
             // message.
             recordChatMessageForHelpTips(QStringLiteral("please /Remember vertical video"), store);
             for (int sent = 0; sent < 10; ++sent)
                 recordChatMessageForHelpTips(QStringLiteral("again"), store);
         },
         {"GenerateToolPickTip"},
         {"GenerateToolPickTip"}},
        {"the generate tip picked: the audio tip after two inspector visits",
         [](TipStore &store) {
             // Without this the generate tip would stay due and hold back the audio tip, which is
             // ranked behind it.
             GenerateToolPickTip::hasPickedToolFamily.set(true, store);
             TrackVolumeTip::hasAudioTrack.set(true, store);
             TrackVolumeTip::trackInspectorOpenCount.set(2, store);
         },
         {"TrackVolumeTip"},
         {"TrackVolumeTip"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir folder;
        TipStore store(kHelpTipsDomain, folder.path());
        // Made before the steps, so this signal lives through the changes, while the one on the
        // reopened store starts from what was saved. Both have to give the same answer.
        OnboardingPrioritySignal signal(store);
        c.steps(store);
        EXPECT_EQ(displayableRanked(store), c.displayable);
        EXPECT_EQ(presentable(signal), c.presentable);
        // The next launch reads the same answers from the same files.
        TipStore reopened(kHelpTipsDomain, folder.path());
        OnboardingPrioritySignal reopenedSignal(reopened);
        EXPECT_EQ(displayableRanked(reopened), c.displayable);
        EXPECT_EQ(presentable(reopenedSignal), c.presentable);
    }
}

TEST(HelpTipsTest, InvalidationsOutliveTheStoreAndNeverComeBack)
{
    testing::ScratchDir folder;
    {
        TipStore store(kHelpTipsDomain, folder.path());
        openEmptyProject(store);
        Rules::assetsPresenceChanged(true, store);
        Rules::segmentCountChanged(2, store);
        // Assets are present and the timeline is empty again, so the drag tip's conditions hold
        // once more and only its stored retirement can keep it hidden.
        Rules::segmentCountChanged(0, store); // every segment deleted again
        EXPECT_TRUE(DragFirstClipTip::timelineEmpty.value(store));
    }
    TipStore reopened(kHelpTipsDomain, folder.path());
    EXPECT_EQ(reopened.invalidationReason(ImportMediaTip::tip().id), TipInvalidationReason::actionPerformed);
    EXPECT_EQ(reopened.invalidationReason(DragFirstClipTip::tip().id), TipInvalidationReason::actionPerformed);
    EXPECT_FALSE(reopened.shouldDisplay(DragFirstClipTip::tip())) << "assets and an empty timeline, but retired";
    EXPECT_FALSE(reopened.shouldDisplay(ImportMediaTip::tip()));
    // This tip became due but nobody acted on it or closed it, so no reason is stored.
    EXPECT_EQ(reopened.invalidationReason(MeetAIChatTip::tip().id), std::nullopt);
}

TEST(HelpTipsTest, WindowWidthOpensTheChatColumnAndFollowsTheChevron)
{
    testing::ScratchDir folder;
    TipStore store(kHelpTipsDomain, folder.path());
    openEmptyProject(store);
    EXPECT_TRUE(store.shouldDisplay(WidenWindowForChatTip::tip()));

    // The rule takes the column's present state and returns the new one, which the caller has to
    // keep: false becomes true on widening, and the next call gets that result and returns it
    // unchanged.
    bool expanded = Rules::windowWidthForChatChanged(true, false, store);
    EXPECT_TRUE(expanded) << "the column opens once the window is wide enough";
    EXPECT_TRUE(store.shouldDisplay(CollapseChatColumnTip::tip()));
    EXPECT_FALSE(store.shouldDisplay(WidenWindowForChatTip::tip()));

    expanded = Rules::windowWidthForChatChanged(false, expanded, store);
    EXPECT_TRUE(expanded) << "narrowing keeps the column setting";
    EXPECT_FALSE(store.shouldDisplay(CollapseChatColumnTip::tip()));
    EXPECT_FALSE(store.shouldDisplay(WidenWindowForChatTip::tip())) << "retired when the window was widened";

    // The second argument is true in both calls, so the chevron follows the first one alone.
    Rules::chatColumnExpandedChanged(true, true, store);
    EXPECT_TRUE(CollapseChatColumnTip::chevronVisible.value(store));
    Rules::chatColumnExpandedChanged(false, true, store);
    EXPECT_FALSE(CollapseChatColumnTip::chevronVisible.value(store));
    Rules::audioTrackPresenceChanged(true, store);
    EXPECT_TRUE(TrackVolumeTip::hasAudioTrack.value(store));
}

TEST(HelpTipsTest, TheEditingDwellNeedsOneWholeStay)
{
    testing::ScratchDir folder;
    TipStore store(kHelpTipsDomain, folder.path());
    auto clock = std::make_shared<ManualClock>();
    // Advancing the clock only makes the timer ready; its task goes on when events are processed.
    // A fixed number of turns is used because the checks after it expect that nothing happens,
    // which leaves no condition to wait for.
    auto drain = [] {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    };
    {
        // The page leaves after 179 s: its task ends and nothing is written afterwards.
        TaskScope page;
        page.start([&] { return Rules::runEditingDwellTimer(page.token(), store, Rules::editingDwell, clock); });
        clock->advance(179s);
        drain();
        EXPECT_EQ(page.runningCount(), 1);
    }
    // The clock now stands at 189 s, past the 180 s dwell, so a timer that had outlived its page
    // would have written the flag.
    clock->advance(10s);
    drain();
    EXPECT_FALSE(ExportReadyTip::editingDwellReached.value(store));

    // A new stay counts from its own start: the 179 s spent on the first page do not shorten it.
    TaskScope page;
    page.start([&] { return Rules::runEditingDwellTimer(page.token(), store, Rules::editingDwell, clock); });
    clock->advance(180s);
    ASSERT_TRUE(testing::processEventsUntil([&] { return page.runningCount() == 0; }));
    EXPECT_TRUE(ExportReadyTip::editingDwellReached.value(store));
}

TEST(HelpTipsTest, TickFollowsRankedTipsAndWraps)
{
    testing::ScratchDir folder;
    TipStore store(kHelpTipsDomain, folder.path());
    // Starting at the largest value makes the next tick wrap to 0, which unsigned arithmetic
    // defines, so ticks tell that something changed but not which came later.
    OnboardingPrioritySignal signal(store, std::numeric_limits<quint64>::max());
    QSignalSpy ticks(&signal, &OnboardingPrioritySignal::tickChanged);
    WidenWindowForChatTip::windowTooNarrow.set(true, store);
    store.invalidate(BeautyFiltersTip::tip(), TipInvalidationReason::actionPerformed);
    EXPECT_EQ(ticks.count(), 0) << "unranked tips change no tick";
    ImportMediaTip::assetsEmpty.set(true, store);
    EXPECT_EQ(signal.tick(), 0u);
    store.invalidate(RememberPreferencesTip::tip(), TipInvalidationReason::tipClosed);
    EXPECT_EQ(signal.tick(), 1u);
    // One tick for the changed parameter of a ranked tip and one for retiring a ranked tip.
    EXPECT_EQ(ticks.count(), 2);

    EXPECT_TRUE(OnboardingPrioritySignal::higherPriorityTips(1).isEmpty());
    EXPECT_EQ(OnboardingPrioritySignal::higherPriorityTips(2), QList<const Tip *>{&ImportMediaTip::tip()});
    // The lists hold the tips with a smaller rank number than the one asked. Equal lists for 8 and
    // 9 mean that no tip has rank 8, and so 13 yields 11 tips, not 12.
    EXPECT_EQ(OnboardingPrioritySignal::higherPriorityTips(8), OnboardingPrioritySignal::higherPriorityTips(9));
    EXPECT_EQ(OnboardingPrioritySignal::higherPriorityTips(8).size(), 7);
    EXPECT_EQ(OnboardingPrioritySignal::higherPriorityTips(13).size(), 11);

    // A displayable unranked tip holds back no ranked one, whatever the priority asked.
    GenerateToolPickTip::hasPickedToolFamily.set(true, store);
    // With the import and generate tips both out of the way, the widen tip is the one left
    // displayable. Priority 1000 lies behind every rank, so a ranked tip still due would make the
    // answer null.
    ImportMediaTip::assetsEmpty.set(false, store);
    ASSERT_TRUE(store.shouldDisplay(WidenWindowForChatTip::tip()));
    EXPECT_EQ(signal.eligibleTip(ExportReadyTip::tip(), 1000), &ExportReadyTip::tip());
}

} // namespace
} // namespace quorvel
