#pragma once

#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace quorvel {

// Calls `make` with `args` and awaits the task it gives, holding `make` for as long as that task
// runs. For work handed on past its caller (to unlessCancelled, say) whose maker is a callable
// the caller owns: a coroutine lambda's frame reads its captures from the lambda itself, so the
// maker must live as long as the frame.
template <typename F, typename... Args>
    requires std::is_invocable_v<F &, Args...>
std::invoke_result_t<F &, Args...> callHolding(F make, Args... args)
{
    std::invoke_result_t<F &, Args...> task = make(std::move(args)...);
    co_return co_await std::move(task);
}

} // namespace quorvel
