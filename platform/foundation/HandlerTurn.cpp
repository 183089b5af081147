#include "platform/foundation/HandlerTurn.h"

#include "platform/foundation/ThreadHop.h"

namespace quorvel {

namespace {

// How many turns are open on this thread, and what they kept, oldest first.
thread_local int handlerTurnDepth = 0;
thread_local std::vector<std::function<void()>> handlerTurnKept;

} // namespace

HandlerTurn::HandlerTurn()
{
    ++handlerTurnDepth;
}

HandlerTurn::~HandlerTurn()
{
    --handlerTurnDepth;
    if (!handlerTurnKept.empty())
        ThreadHop::runPostedHere();
}

bool HandlerTurn::keep(std::function<void()> &work)
{
    if (handlerTurnDepth == 0)
        return false;
    handlerTurnKept.push_back(std::move(work));
    return true;
}

void HandlerTurn::runKept()
{
    // Work kept while this runs belongs to a turn still open further up, or, when none is, goes
    // to the loop's queue: taken once, so a coroutine that keeps posting itself cannot hold the
    // thread here.
    std::vector<std::function<void()>> kept;
    kept.swap(handlerTurnKept);
    for (std::function<void()> &work : kept)
        work();
    // The list goes back for the next turn, so a turn that keeps work costs no allocation.
    kept.clear();
    if (handlerTurnKept.empty())
        handlerTurnKept.swap(kept);
}

} // namespace quorvel
