#pragma once

namespace quorvel {

// Lowers the calling thread's scheduling priority (its nice value, which the threads it starts
// from then on inherit: a decoder's frame threads) below the sound's, so that when the cores are
// short it is the pictures that wait and are dropped, never the sound the clock plays by. Does
// nothing to a thread already at or below that priority.
void lowerPictureThreadPriority();

} // namespace quorvel
