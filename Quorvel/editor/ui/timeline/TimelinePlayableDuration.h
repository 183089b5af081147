#pragma once

namespace quorvel {

class EditorStore;

// How long the editor's timeline plays: the end of the store's tracks, or the draft's stored
// duration when the store's draft-duration rule lets it count, whichever is larger; 10 s when
// that is not above 0.
double playableTimelineDuration(const EditorStore &store);
// The same for a store whose tracks end at `tracksEnd` (read once by the caller).
double playableTimelineDuration(const EditorStore &store, double tracksEnd);

} // namespace quorvel
