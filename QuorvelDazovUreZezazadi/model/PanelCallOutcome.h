#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace quorvel::panelmodel {

// What an awaited call gave: its value, or the error it threw. The model's operations look at
// the model again after every call (it may be gone, or bound to another workspace) before they
// act on either, and co_await may not stand in a catch block.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// A call that already answers with an optional keeps that optional: absent on failure too.
template <class T>
struct CallOutcome {
    std::conditional_t<IsOptional<T>::value, T, std::optional<T>> value;
    std::exception_ptr failure;
};

template <>
struct CallOutcome<void> {
    std::exception_ptr failure;
};

template <class T>
QCoro::Task<CallOutcome<T>> outcomeOf(QCoro::Task<T> call)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            co_return CallOutcome<void>{};
        } else {
            T value = co_await std::move(call);
            co_return CallOutcome<T>{std::move(value), nullptr};
        }
    } catch (...) {
        CallOutcome<T> outcome{};
        outcome.failure = std::current_exception();
        co_return outcome;
    }
}

} // namespace quorvel::panelmodel
