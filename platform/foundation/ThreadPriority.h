#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace quorvel {

// The calling thread's nice value (on Linux each thread has its own), or nullopt where the system
// does not tell it.
std::optional<int> currentThreadNiceValue();

// Lowers the calling thread's scheduling priority to `niceSteps` nice steps below the process's
// own (at most the lowest, 19). On Linux the nice value belongs to each thread, and the threads
// it starts from then on inherit it (a decoder's frame threads). A thread cannot raise its
// priority again without privilege, so only threads that keep to work of that priority call it.
// Does nothing to a thread already at or below that priority.
void lowerCurrentThreadPriority(int niceSteps);

// Puts the calling thread in the scheduler's idle class (SCHED_IDLE): it then runs only on a core
// that no thread of the ordinary class wants, whatever its nice value, and one of those that wakes
// takes the core from it at once. A thread lowered by nice steps alone still took a share of the
// cores beside the pictures of a play (a 4K key frame loaded ahead as Play was pressed). The
// threads it starts from then on inherit the class (a decoder's frame threads). A thread cannot
// leave the class again without privilege, so only threads that keep to such work call it.
void moveCurrentThreadToIdleClass();
// Whether the calling thread is in the scheduler's idle class.
bool currentThreadIsInIdleClass();

// Starts a thread running `body` at the process's own priority, whoever calls: a thread started
// straight from a lowered one (utility work, a picture thread) would inherit its nice value and
// keep it for good. From a thread of another priority (or of the idle class) the thread is started
// for it by a starter thread made when the process starts. Throws std::system_error when the
// system starts no more threads.
std::thread startThreadAtProcessPriority(std::function<void()> body);

// Runs `starting`, which starts threads (a QThread's start()), so that they start at the
// process's priority: on the calling thread when it has that priority, else on the starter
// thread while the caller waits. What `starting` throws passes to the caller.
void startThreadsAtProcessPriority(const std::function<void()> &starting);

} // namespace quorvel
