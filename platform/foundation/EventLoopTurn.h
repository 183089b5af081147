#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"

#include <QCoroTask>
#include <QTimer>

namespace quorvel {

// Resumes the awaiting coroutine on a later turn of its thread's event loop, always: whatever
// started it returns first. (A short sleep does not promise that: on a busy machine its deadline
// can pass before the sleep looks, and it then goes on at once.) Throws CancelledError when
// `token` is cancelled first. With a `context`, the turn belongs to that object and never comes
// once the object has gone.
inline QCoro::Task<> nextEventLoopTurn(CancellationToken token = {}, const QObject *context = nullptr)
{
    OneShot<> turn;
    if (context)
        QTimer::singleShot(0, context, [turn] { turn.resume(); });
    else
        QTimer::singleShot(0, [turn] { turn.resume(); });
    QCoro::Task<> waiting = turn.wait(std::move(token));
    co_await std::move(waiting);
}

} // namespace quorvel
