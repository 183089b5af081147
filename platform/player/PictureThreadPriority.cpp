#include "platform/player/PictureThreadPriority.h"

#include "platform/foundation/ThreadPriority.h"

namespace quorvel {

namespace {

// Nice steps below the sound: a competing thread at this value gets about two fifths of the
// share of a thread at the default.
constexpr int kPictureNice = 4;

} // namespace

void lowerPictureThreadPriority()
{
    lowerCurrentThreadPriority(kPictureNice);
}

} // namespace quorvel
