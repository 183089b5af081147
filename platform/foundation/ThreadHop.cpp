#include "platform/foundation/ThreadHop.h"

#include "platform/foundation/HandlerTurn.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include <mutex>

namespace quorvel {

namespace detail {

// The per-thread target of queued invocations. Posting and the thread's exit meet under one
// mutex, so work is never posted to a context object that is being destroyed.
struct ThreadMailbox {
    std::mutex mutex;
    QObject *target = nullptr;
};

} // namespace detail

namespace {

// This thread's mailbox once it has one, and how many teardowns are draining it.
thread_local const detail::ThreadMailbox *currentThreadMailbox = nullptr;
thread_local int currentThreadDrainDepth = 0;

class ThreadMailboxOwner {
public:
    ThreadMailboxOwner()
        : m_mailbox(std::make_shared<detail::ThreadMailbox>())
        , m_context(std::make_unique<QObject>())
    {
        m_mailbox->target = m_context.get();
        currentThreadMailbox = m_mailbox.get();
    }

    ~ThreadMailboxOwner()
    {
        {
            std::lock_guard lock(m_mailbox->mutex);
            m_mailbox->target = nullptr;
        }
        m_context.reset();
        currentThreadMailbox = nullptr;
    }

    const std::shared_ptr<detail::ThreadMailbox> &mailbox() const { return m_mailbox; }

private:
    std::shared_ptr<detail::ThreadMailbox> m_mailbox;
    std::unique_ptr<QObject> m_context;
};

} // namespace

ThreadHop ThreadHop::current()
{
    if (!QAbstractEventDispatcher::instance())
        return ThreadHop();
    thread_local ThreadMailboxOwner owner;
    return ThreadHop(owner.mailbox());
}

void ThreadHop::post(std::function<void()> work) const
{
    if (!m_mailbox) {
        work();
        return;
    }
    // Work for this very thread, posted during a handler's turn, runs as that turn ends.
    if (m_mailbox.get() == currentThreadMailbox && HandlerTurn::keep(work))
        return;
    std::lock_guard lock(m_mailbox->mutex);
    if (m_mailbox->target)
        QMetaObject::invokeMethod(m_mailbox->target, std::move(work), Qt::QueuedConnection);
}

void ThreadHop::resumeOrPost(std::function<void()> work) const
{
    if (!wouldPostFromHere()) {
        work();
        return;
    }
    post(std::move(work));
}

bool ThreadHop::wouldPostFromHere() const
{
    return m_mailbox && !(currentThreadDrainDepth > 0 && m_mailbox.get() == currentThreadMailbox);
}

bool ThreadHop::runPostedHere()
{
    if (!currentThreadMailbox || !currentThreadMailbox->target)
        return false;
    QCoreApplication::sendPostedEvents(currentThreadMailbox->target, QEvent::MetaCall);
    HandlerTurn::runKept();
    return true;
}

ThreadHop::Draining::Draining()
{
    ++currentThreadDrainDepth;
}

ThreadHop::Draining::~Draining()
{
    --currentThreadDrainDepth;
}

} // namespace quorvel
