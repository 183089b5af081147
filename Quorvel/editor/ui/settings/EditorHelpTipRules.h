#pragma once

// What the editor page writes into the help tips' rule parameters as the user works, and which
// tips it retires, as functions of the page's state that its handlers call.

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "platform/tips/TipStore.h"

#include <QCoroTask>

#include <chrono>

namespace quorvel::EditorHelpTipRules {

struct PageState {
    int segmentCount = 0; // segments over every track of the editor store
    bool hasAssets = false;
    bool hasAudioTrack = false;
    bool windowWideEnoughForChat = false;
    bool chatColumnExpanded = false;
};

inline constexpr std::chrono::seconds editingDwell{180};

// When the page appears: every parameter below but the dwell, in the page's order; retires nothing.
void syncHelpTipParameters(const PageState &state, TipStore &store = TipStore::shared());
// The segment count changed to n; one segment or more retires the drag tip.
void segmentCountChanged(int n, TipStore &store = TipStore::shared());
// Whether the project has assets changed; assets retire the import tip.
void assetsPresenceChanged(bool hasAssets, TipStore &store = TipStore::shared());
// The window became wide enough for the chat column, or stopped being: a wide window retires the
// widen tip and opens the chat column. Gives the chat column's expanded state after the change,
// for the page to store.
bool windowWidthForChatChanged(bool wide, bool chatColumnExpanded, TipStore &store = TipStore::shared());
void chatColumnExpandedChanged(bool expanded, bool windowWideEnoughForChat, TipStore &store = TipStore::shared());
void audioTrackPresenceChanged(bool hasAudioTrack, TipStore &store = TipStore::shared());
// The page's task: after `dwell` of one continuous stay the export tip's dwell is reached. A
// cancelled wait (the page went away) changes nothing.
QCoro::Task<> runEditingDwellTimer(CancellationToken token, TipStore &store = TipStore::shared(),
                                   Clock::Duration dwell = editingDwell, std::shared_ptr<Clock> clock = Clock::shared());

} // namespace quorvel::EditorHelpTipRules
