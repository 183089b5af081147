#include "QuorvelDazovUreZezazadi/views/QuorvelDazovUreZezazadiXPCEventSink.h"

#include "platform/foundation/JsonCoding.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quorvel {

QuorvelDazovUreZezazadiXPCEventSink::QuorvelDazovUreZezazadiXPCEventSink(QString expectedJobID, EventHandler onEvent)
    : m_expectedJobID(std::move(expectedJobID))
    , m_onEvent(std::move(onEvent))
{
}

std::optional<QuorvelFinalCutAgentBrokerEvent>
QuorvelDazovUreZezazadiXPCEventSink::acceptedEvent(const QByteArray &eventData, const QString &expectedJobID)
{
    QuorvelFinalCutAgentBrokerEvent event;
    try {
        event = coding::decodeJson<QuorvelFinalCutAgentBrokerEvent>(eventData);
    } catch (...) {
        // Not an event of this flow: dropped without a word, as the agent expects no answer.
        return std::nullopt;
    }
    if (event.jobID != expectedJobID)
        return std::nullopt;
    return event;
}

void QuorvelDazovUreZezazadiXPCEventSink::receiveEvent(const QByteArray &eventData) const
{
    auto event = acceptedEvent(eventData, m_expectedJobID);
    if (!event || !m_onEvent)
        return;
    // One hand-over per event, queued: the connection's queue never waits for the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler = m_onEvent, event = std::move(*event)] { handler(event); },
        Qt::QueuedConnection);
}

void QuorvelDazovUreZezazadiXPCEventSink::turnFinished(const QString &) const {}

} // namespace quorvel
