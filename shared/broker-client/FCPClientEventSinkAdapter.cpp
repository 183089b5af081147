/*
 * Passes the agent's calls on a streaming connection to three callbacks. exportOn() installs a
 * dispatcher that picks the method by selector and hands over the first argument if it has the
 * expected type; a call with another selector or type is ignored and does not reach m_touch.
 */
#include "shared/broker-client/FCPClientEventSinkAdapter.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"

#include "platform/xpc/XpcConnection.h"

namespace quorvel {

FCPClientEventSinkAdapter::FCPClientEventSinkAdapter(std::optional<QUuid> expectedJobID, std::function<void()> touch,
                                                     std::function<void(const QByteArray &)> onEventData,
                                                     std::function<void()> onTurnFinished)
    : m_expectedJobID(std::move(expectedJobID))
    , m_touch(std::move(touch))
    , m_onEventData(std::move(onEventData))
    , m_onTurnFinished(std::move(onTurnFinished))
{
}

void FCPClientEventSinkAdapter::receiveEvent(const QByteArray &eventData) const
{
    m_touch();
    m_onEventData(eventData);
}

void FCPClientEventSinkAdapter::turnFinished(const QString &jobIDText) const
{
    m_touch();
    // toString() gives lower-case hex, hence toUpper(); the comparison is case-sensitive, so a
    // lower-case id is ignored. Without an expected job no notice can match.
    if (m_expectedJobID && jobIDText == m_expectedJobID->toString(QUuid::WithoutBraces).toUpper())
        m_onTurnFinished();
}

void FCPClientEventSinkAdapter::exportOn(const std::shared_ptr<XpcConnection> &connection,
                                         std::shared_ptr<const FCPClientEventSinkAdapter> adapter)
{
    // The handler shares ownership of the adapter, which therefore lives as long as the handler
    // does.
    connection->exportObject(brokerEventSinkProtocol(), [adapter = std::move(adapter)](const XpcIncomingCall &call) {
        if (call.arguments.isEmpty())
            return;
        if (call.selector == QLatin1String("receiveEventWithEventData:")) {
            if (const auto *bytes = std::get_if<QByteArray>(&call.arguments.front()))
                adapter->receiveEvent(*bytes);
        } else if (call.selector == QLatin1String("turnFinishedWithJobID:")) {
            if (const auto *text = std::get_if<QString>(&call.arguments.front()))
                adapter->turnFinished(*text);
        }
    });
}

} // namespace quorvel
