#pragma once

#include "Quorvel/editor/services/backend/SSEEvent.h"
#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Re-expresses one local agent run as the backend's chat events ("status", "error", "final") for
// an observer given to the send. It only translates and forwards: it never touches the thread,
// and it drops every event once the thread's active run is no longer its own.
class OpenCodeSSEBridge {
public:
    using EventObserver = std::function<QCoro::Task<>(SSEEvent)>;

    OpenCodeSSEBridge(QUuid runToken, EventObserver eventObserver,
                      std::function<std::optional<QUuid>()> activeRunTokenProvider,
                      std::function<qint64()> timestampProvider, bool isEnabled);

    const QUuid &runToken() const { return m_runToken; }
    // Whether the current attempt has reported an error; a final event then stays back.
    bool didEmitError = false;

    SSEEvent makeStatusEvent(const QString &message, std::optional<DynamicJSONObject> metadata = std::nullopt) const;
    SSEEvent makeErrorEvent(const QString &message) const;
    SSEEvent makeFinalEvent(const QString &text) const;
    // (Named so because Qt reserves "emit".) Never fails; dropped when disabled, without observer, or for a foreign run.
    QCoro::Task<> emitEvent(SSEEvent event);
    // The same, awaited until `storeGone` is cancelled: the observer belongs to the send's
    // caller, so the event then goes on to it by itself, holding the bridge until it is done.
    static QCoro::Task<> emitHeld(std::shared_ptr<OpenCodeSSEBridge> bridge, SSEEvent event, CancellationToken storeGone);

private:
    SSEEvent makeEvent(const QString &type, const QString &message, std::optional<DynamicJSONObject> metadata) const;

    QUuid m_runToken;
    EventObserver m_eventObserver;
    std::function<std::optional<QUuid>()> m_activeRunTokenProvider;
    std::function<qint64()> m_timestampProvider;
    bool m_isEnabled;
};

} // namespace quorvel
