/*
 * Runs children as coroutines counted in a State that their runChild frames co-own, so a child
 * outlasting the scope can still lower the count. cancelAll() closes the scope to new children,
 * cancels the token, then runs posted resumptions for a bounded number of rounds. The destructor
 * does the same and logs how many children remain. HandedOnWork feeds a separate, process-wide
 * count.
 */
#include "platform/foundation/TaskScope.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ThreadHop.h"

#include <atomic>

namespace quorvel {

namespace {

// Rounds of already-posted resumptions a teardown runs while children are left: a wait that
// was settled before the teardown has its resumption queued, and the frame must end here too.
constexpr int taskScopeFlushRounds = 16;

std::atomic<int> g_handedOnWork = 0;

} // namespace

int handedOnWorkRunning()
{
    return g_handedOnWork.load();
}

detail::HandedOnWork::HandedOnWork()
{
    ++g_handedOnWork;
}

// Declaring this leaves the class without a move constructor, so moves count too: moving one
// object into a closure goes from 1 to 2, then back to 1 when the source dies.
detail::HandedOnWork::HandedOnWork(const HandedOnWork &)
{
    ++g_handedOnWork;
}

detail::HandedOnWork::~HandedOnWork()
{
    --g_handedOnWork;
}

struct TaskScope::State {
    explicit State(QString ownerName) : owner(std::move(ownerName)) {}

    const QString owner;
    CancellationToken token;
    std::atomic<int> running = 0;
    std::atomic<bool> closed = false;

    QString label() const { return owner.isEmpty() ? QStringLiteral("An owner") : owner; }
};

TaskScope::TaskScope(QString owner)
    : m_state(std::make_shared<State>(std::move(owner)))
{
}

TaskScope::~TaskScope()
{
    cancelAll();
    if (const int left = m_state->running.load(); left > 0)
        LogSink::warning(QStringLiteral("TaskScope"),
                         QStringLiteral("%1 went away with %2 task(s) that ignored cancellation still waiting.")
                             .arg(m_state->label())
                             .arg(left));
}

CancellationToken TaskScope::token() const
{
    return m_state->token;
}

void TaskScope::cancelAll()
{
    // Closed before the token is cancelled, so a child woken by it cannot start another.
    m_state->closed = true;
    const ThreadHop::Draining draining;
    m_state->token.cancel();
    for (int round = 0; round < taskScopeFlushRounds && m_state->running.load() > 0; ++round) {
        if (!ThreadHop::runPostedHere())
            break;
    }
}

int TaskScope::runningCount() const
{
    return m_state->running.load();
}

// False means the child was dropped unstarted; run() turns that into CancelledError.
bool TaskScope::startChild(std::function<QCoro::Task<>()> child)
{
    if (m_state->closed.load())
        return false;
    // Counted first, because a child that never suspends ends inside runChild.
    ++m_state->running;
    runChild(m_state, std::move(child));
    return true;
}

QCoro::Task<> TaskScope::runChild(std::shared_ptr<State> state, std::function<QCoro::Task<>()> child)
{
    // No exception leaves this block, so the count drops however the child ends.
    try {
        QCoro::Task<> running = child();
        co_await std::move(running);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        LogSink::warning(QStringLiteral("TaskScope"),
                         QStringLiteral("%1: a task failed: %2").arg(state->label(), QString::fromUtf8(error.what())));
    } catch (...) {
        LogSink::warning(QStringLiteral("TaskScope"), QStringLiteral("%1: a task failed.").arg(state->label()));
    }
    --state->running;
}

} // namespace quorvel
