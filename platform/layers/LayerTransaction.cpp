/*
 * Keeps each thread's open transactions as a stack linked through the objects themselves:
 * construction remembers the previous innermost one and destruction puts it back, so transactions
 * must close in the reverse order of opening.
 */
#include "platform/layers/LayerTransaction.h"

namespace quorvel::layers {

namespace {
thread_local const LayerTransaction *innermostTransaction = nullptr;
}

LayerTransaction::LayerTransaction(bool disableActions, double animationDuration, TimingFunction timingFunction)
    : m_disableActions(disableActions), m_animationDuration(animationDuration), m_timingFunction(timingFunction),
      m_outer(innermostTransaction)
{
    innermostTransaction = this;
}

LayerTransaction::~LayerTransaction()
{
    innermostTransaction = m_outer;
}

const LayerTransaction *LayerTransaction::current()
{
    return innermostTransaction;
}

} // namespace quorvel::layers
