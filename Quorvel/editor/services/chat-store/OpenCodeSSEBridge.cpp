/*
 * Builds chat events for one agent run and passes them to the observer while that run is the
 * active one. The public make methods fill their event through makeEvent, which adds the time and
 * the stage, and send nothing themselves. A built event goes out through emitEvent, or through
 * emitHeld when the wait for the observer has to end with the store.
 */
#include "Quorvel/editor/services/chat-store/OpenCodeSSEBridge.h"

#include "platform/foundation/CallHolding.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

OpenCodeSSEBridge::OpenCodeSSEBridge(QUuid runToken, EventObserver eventObserver,
                                     std::function<std::optional<QUuid>()> activeRunTokenProvider,
                                     std::function<qint64()> timestampProvider, bool isEnabled)
    : m_runToken(runToken), m_eventObserver(std::move(eventObserver)),
      m_activeRunTokenProvider(std::move(activeRunTokenProvider)), m_timestampProvider(std::move(timestampProvider)),
      m_isEnabled(isEnabled)
{
}

SSEEvent OpenCodeSSEBridge::makeEvent(const QString &type, const QString &message,
                                      std::optional<DynamicJSONObject> metadata) const
{
    SSEEvent event;
    event.type = type;
    event.message = message;
    event.ts = m_timestampProvider();
    event.stage = QStringLiteral("opencode");
    event.metadata = std::move(metadata);
    return event;
}

SSEEvent OpenCodeSSEBridge::makeStatusEvent(const QString &message, std::optional<DynamicJSONObject> metadata) const
{
    return makeEvent(QStringLiteral("status"), message, std::move(metadata));
}

SSEEvent OpenCodeSSEBridge::makeErrorEvent(const QString &message) const
{
    return makeEvent(QStringLiteral("error"), message, DynamicJSONObject{{QStringLiteral("source"), QStringLiteral("opencode")}});
}

SSEEvent OpenCodeSSEBridge::makeFinalEvent(const QString &text) const
{
    // The reply text travels in the payload; the message is only a fixed word.
    SSEEvent event = makeEvent(QStringLiteral("final"), QStringLiteral("done"),
                               DynamicJSONObject{{QStringLiteral("source"), QStringLiteral("opencode")}});
    FinalPayload payload;
    payload.text = text;
    payload.success = true;
    event.payload = std::move(payload);
    return event;
}

QCoro::Task<> OpenCodeSSEBridge::emitEvent(SSEEvent event)
{
    if (!m_isEnabled || !m_eventObserver)
        co_return;
    // Asked anew for each event, since the active run can change between two of them. Without a
    // provider or an active run the value is empty and equals no token, so the event is dropped.
    const std::optional<QUuid> active = m_activeRunTokenProvider ? m_activeRunTokenProvider() : std::nullopt;
    if (active != m_runToken)
        co_return;
    co_await m_eventObserver(std::move(event));
}

QCoro::Task<> OpenCodeSSEBridge::emitHeld(std::shared_ptr<OpenCodeSSEBridge> bridge, SSEEvent event, CancellationToken storeGone)
{
    // A cancellation that came before the call throws here, and the observer is not started.
    if (storeGone.isCancelled())
        throw CancelledError();
    // The function holds its own bridge pointer and event copy, so neither depends on this
    // coroutine's frame once the wait is given up.
    QCoro::Task<> emitting = unlessCancelled(
        callHolding([bridge, event]() mutable { return bridge->emitEvent(std::move(event)); }), storeGone);
    co_await std::move(emitting);
}

} // namespace quorvel
