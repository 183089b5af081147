#pragma once

namespace quorvel {

// Lowers the calling thread's scheduling priority to `niceSteps` nice steps below the process's
// own (at most the lowest, 19). On Linux the nice value belongs to each thread, and the threads
// it starts from then on inherit it (a decoder's frame threads). A thread cannot raise its
// priority again without privilege, so only threads that keep to work of that priority call it.
// Does nothing to a thread already at or below that priority.
void lowerCurrentThreadPriority(int niceSteps);

} // namespace quorvel
