#pragma once

#include "shared/agents/AgentBackend.h"
#include "tests/testkit/TestEnvironment.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace quorvel::testing {

// Everything one run's stream delivered, and the error it ended with.
struct RunOutcome {
    QList<AgentEvent> events;
    std::optional<OpenCodeError> error;
};

// The events one per line, for a failing check's message.
inline QString described(const QList<AgentEvent> &events)
{
    QStringList lines;
    for (const AgentEvent &event : events)
        lines.append(describeAgentEvent(event));
    return lines.join(QLatin1Char('\n'));
}

inline QCoro::Task<RunOutcome> collect(AgentEventStream stream)
{
    RunOutcome outcome;
    try {
        while (auto event = co_await stream.next())
            outcome.events.append(*event);
    } catch (const OpenCodeError &error) {
        outcome.error = error;
    }
    co_return outcome;
}

// Runs a task that may throw: a throwing task would leave runTask's event loop running.
inline std::optional<OpenCodeError> attempt(QCoro::Task<> task)
{
    return runTask([](QCoro::Task<> inner) -> QCoro::Task<std::optional<OpenCodeError>> {
        try {
            co_await std::move(inner);
        } catch (const OpenCodeError &error) {
            co_return error;
        }
        co_return std::nullopt;
    }(std::move(task)));
}

} // namespace quorvel::testing
