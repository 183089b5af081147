/*
 * Gathers the segment count and the presence of assets and audio from the store and passes them to
 * the help tip rules. The first follow() after restart() sends a full state, the two layout flags
 * included. Later calls compare with the remembered values and report only the differences, so
 * repeated calls with nothing changed send nothing.
 */
#include "Quorvel/editor/ui/editor-page/EditorPageHelpTips.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/settings/EditorHelpTipRules.h"

namespace quorvel {

void EditorPageHelpTips::follow(bool windowWideEnoughForChat, bool chatColumnExpanded)
{
    Inputs now;
    for (const TrackRowModel &track : m_store.tracks()) {
        now.segmentCount += int(track.segments.size());
        now.hasAudioTrack = now.hasAudioTrack || track.type == AssetModelType::audio;
    }
    now.hasAssets = !m_store.assetList().assets().isEmpty();
    if (!m_last) {
        EditorHelpTipRules::PageState state;
        state.segmentCount = now.segmentCount;
        state.hasAssets = now.hasAssets;
        state.hasAudioTrack = now.hasAudioTrack;
        state.windowWideEnoughForChat = windowWideEnoughForChat;
        state.chatColumnExpanded = chatColumnExpanded;
        EditorHelpTipRules::syncHelpTipParameters(state);
        m_last = now;
        return;
    }
    // Going from 2 to 3 segments with the rest unchanged makes one call, segmentCountChanged(3).
    if (now.segmentCount != m_last->segmentCount)
        EditorHelpTipRules::segmentCountChanged(now.segmentCount);
    if (now.hasAssets != m_last->hasAssets)
        EditorHelpTipRules::assetsPresenceChanged(now.hasAssets);
    if (now.hasAudioTrack != m_last->hasAudioTrack)
        EditorHelpTipRules::audioTrackPresenceChanged(now.hasAudioTrack);
    m_last = now;
}

} // namespace quorvel
