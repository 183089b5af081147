/*
 * Translates the editor page's state into the boolean parameters that the help tips' rules read
 * from a TipStore, and retires a tip once the user has done what it suggests. A full sync writes a
 * snapshot; after that the change handlers rewrite just the parameters their value affects.
 * Nothing is remembered here between calls, so the caller passes current values and keeps the chat
 * column state it gets back.
 */
#include "Quorvel/editor/ui/settings/EditorHelpTipRules.h"

#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "platform/foundation/Sleep.h"

namespace quorvel::EditorHelpTipRules {

namespace {

// syncHelpTipParameters writes these same five parameters itself, so a new parameter that depends
// on the count has to be added in both places.
void writeSegmentParameters(int n, TipStore &store)
{
    DragFirstClipTip::timelineEmpty.set(n == 0, store);
    MeetAIChatTip::hasAtLeastOneSegment.set(n > 0, store);
    ImportMediaTip::timelineEmpty.set(n == 0, store);
    ExportReadyTip::hasAtLeastOneSegment.set(n > 0, store);
    BrowseSkillsTip::hasAtLeastOneSegment.set(n > 0, store);
}

} // namespace

void syncHelpTipParameters(const PageState &state, TipStore &store)
{
    const int n = state.segmentCount;
    DragFirstClipTip::hasAssets.set(state.hasAssets, store);
    DragFirstClipTip::timelineEmpty.set(n == 0, store);
    MeetAIChatTip::hasAtLeastOneSegment.set(n > 0, store);
    ImportMediaTip::assetsEmpty.set(!state.hasAssets, store);
    ImportMediaTip::timelineEmpty.set(n == 0, store);
    ExportReadyTip::hasAtLeastOneSegment.set(n > 0, store);
    BrowseSkillsTip::hasAtLeastOneSegment.set(n > 0, store);
    WidenWindowForChatTip::windowTooNarrow.set(!state.windowWideEnoughForChat, store);
    CollapseChatColumnTip::chevronVisible.set(state.windowWideEnoughForChat && state.chatColumnExpanded, store);
    TrackVolumeTip::hasAudioTrack.set(state.hasAudioTrack, store);
}

void segmentCountChanged(int n, TipStore &store)
{
    writeSegmentParameters(n, store);
    if (n >= 1)
        store.invalidate(DragFirstClipTip::tip(), TipInvalidationReason::actionPerformed);
}

void assetsPresenceChanged(bool hasAssets, TipStore &store)
{
    DragFirstClipTip::hasAssets.set(hasAssets, store);
    ImportMediaTip::assetsEmpty.set(!hasAssets, store);
    if (hasAssets)
        store.invalidate(ImportMediaTip::tip(), TipInvalidationReason::actionPerformed);
}

bool windowWidthForChatChanged(bool wide, bool chatColumnExpanded, TipStore &store)
{
    WidenWindowForChatTip::windowTooNarrow.set(!wide, store);
    if (wide) {
        store.invalidate(WidenWindowForChatTip::tip(), TipInvalidationReason::actionPerformed);
        // Set before the chevron parameter is written, so widening with a collapsed column writes
        // chevronVisible true and returns true.
        chatColumnExpanded = true;
    }
    // A narrow window leaves the passed state alone: wide false with an expanded column writes
    // chevronVisible false but still returns true.
    CollapseChatColumnTip::chevronVisible.set(wide && chatColumnExpanded, store);
    return chatColumnExpanded;
}

void chatColumnExpandedChanged(bool expanded, bool windowWideEnoughForChat, TipStore &store)
{
    CollapseChatColumnTip::chevronVisible.set(expanded && windowWideEnoughForChat, store);
}

void audioTrackPresenceChanged(bool hasAudioTrack, TipStore &store)
{
    TrackVolumeTip::hasAudioTrack.set(hasAudioTrack, store);
}

QCoro::Task<> runEditingDwellTimer(CancellationToken token, TipStore &store, Clock::Duration dwell,
                                   std::shared_ptr<Clock> clock)
{
    try {
        co_await sleep(dwell, token, std::move(clock));
    } catch (...) {
        // A sleep that ended early for any reason but cancellation still counts as the dwell.
    }
    // The token decides here, since the catch above would swallow a cancelled sleep as well as a
    // failed one.
    if (!token.isCancelled())
        ExportReadyTip::editingDwellReached.set(true, store);
}

} // namespace quorvel::EditorHelpTipRules
