#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/OneShot.h"
#include "platform/xpc/XpcConnection.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel::QuorvelFinalCutAgentBrokerRegistrar {

namespace {

// The one method of the agent that the application calls: its health answer.
XpcInterface healthInterface()
{
    return {QStringLiteral("FinalCutBrokerHealthXPC"),
            {XpcMethod{QStringLiteral("healthWithReply:"), {}, QList<XpcArgumentKind>{XpcArgumentKind::data}}}};
}

BrokerHealthResult unreachable(QString detail)
{
    return {false, std::move(detail), std::nullopt, std::nullopt, std::nullopt};
}

std::optional<bool> decodedTrust(const QByteArray &data)
{
    const nlohmann::json body = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    const auto ok = body.find("ok");
    const auto trusted = body.find("accessibilityTrusted");
    if (ok == body.end() || !ok->is_boolean() || trusted == body.end() || !trusted->is_boolean())
        return std::nullopt;
    return trusted->get<bool>();
}

} // namespace

QCoro::Task<BrokerHealthResult> ping(double timeoutSeconds)
{
    const auto start = Clock::shared()->now();
    auto connection = XpcConnection::connectToService(QString::fromLatin1(agentLabel));
    connection->setRemoteObjectInterface(healthInterface());
    // Every ending races to settle this; the first wins and the rest find it settled.
    OneShot<BrokerHealthResult> latch;
    const std::weak_ptr<XpcConnection> weak = connection;
    const auto end = [latch, weak](BrokerHealthResult result) {
        if (!latch.resume(std::move(result)))
            return;
        if (const auto live = weak.lock())
            live->invalidate();
    };
    const QString invalidated = QString::fromUtf8("Connection invalidated \u2014 the broker is not running or not registered.");
    const QString interrupted = QString::fromUtf8("Connection interrupted \u2014 the broker crashed or was terminated.");
    connection->setInvalidationHandler([end, invalidated] { end(unreachable(invalidated)); });
    connection->setInterruptionHandler([end, interrupted] { end(unreachable(interrupted)); });
    connection->resume();
    const double wait = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? timeoutSeconds : 0;
    TimerHandle timer = Clock::shared()->scheduleAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(wait)), [end, timeoutSeconds] {
            end(unreachable(QStringLiteral("Timed out after ") + QString::number(qint64(std::trunc(timeoutSeconds))) +
                            QStringLiteral("s waiting for the broker.")));
        });
    connection->call(QStringLiteral("healthWithReply:"), {}, [end, start](XpcReply reply) {
        if (!reply.succeeded()) {
            // A call fails too when its connection ends; that ending belongs to the connection's own
            // handlers (invalidated when it was never made, interrupted when its peer went away, as
            // it does after refusing a method it lacks), which always run, whichever report comes first.
            switch (reply.error->kind()) {
            case XpcError::Kind::connectionFailed:
            case XpcError::Kind::invalidated:
            case XpcError::Kind::interrupted:
            case XpcError::Kind::notOffered:
                return;
            default:
                end(unreachable(QStringLiteral("XPC error: ") + reply.error->description()));
                return;
            }
        }
        const QByteArray data = reply.arguments.isEmpty() ? QByteArray() : std::get<QByteArray>(reply.arguments.front());
        const double latency = std::chrono::duration<double, std::milli>(Clock::shared()->now() - start).count();
        end({true, QStringLiteral("Broker responded to health ping."), latency, data.size(), decodedTrust(data)});
    });
    auto waiting = latch.wait();
    BrokerHealthResult result = co_await std::move(waiting);
    timer.cancel();
    co_return result;
}

} // namespace quorvel::QuorvelFinalCutAgentBrokerRegistrar
