#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/agents/AgentBackend.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvel {

// Stops the agent, holding it until its stop has ended, whoever waits for the stop.
inline QCoro::Task<> stopAgentHeld(std::shared_ptr<AgentBackend> agent)
{
    QCoro::Task<> stopping = agent->stop();
    co_await std::move(stopping);
}

namespace detail {

// The agent's call run to its end, holding the agent; when the store has gone meanwhile, nobody
// else is left to stop the agent, so this does, after the call.
template <typename T, typename Work>
QCoro::Task<T> agentCallThenStopIfGone(std::shared_ptr<AgentBackend> agent, Work work, CancellationToken storeGone)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr failure;
    try {
        QCoro::Task<T> calling = work(*agent);
        if constexpr (std::is_void_v<T>) {
            co_await std::move(calling);
        } else {
            value.emplace(co_await std::move(calling));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (storeGone.isCancelled()) {
        try {
            QCoro::Task<> stopping = agent->stop();
            co_await std::move(stopping);
        } catch (...) {
            // The agent's own stop has logged what went wrong; nobody is left to tell.
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*value);
}

} // namespace detail

// Awaits `work(agent)`, a call on a run's agent, until the store's `storeGone` is cancelled. The
// wait then ends at once with CancelledError and `handedOn` is set: the call goes on by itself,
// holding the agent, and stops the agent once it has ended. Nothing is started once the store
// has gone.
template <typename T, typename Work>
QCoro::Task<T> awaitAgentWork(std::shared_ptr<AgentBackend> agent, Work work, CancellationToken storeGone, bool &handedOn)
{
    if (storeGone.isCancelled())
        throw CancelledError();
    QCoro::Task<T> waiting = unlessCancelled(detail::agentCallThenStopIfGone<T>(std::move(agent), std::move(work), storeGone), storeGone);
    try {
        co_return co_await std::move(waiting);
    } catch (const CancelledError &) {
        if (storeGone.isCancelled())
            handedOn = true;
        throw;
    }
}

} // namespace quorvel
