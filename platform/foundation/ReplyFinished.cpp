#include "platform/foundation/ReplyFinished.h"

namespace quorvel {

void ReplyFinished::await_suspend(std::coroutine_handle<> awaiting)
{
    // A reply finishes once; the connection goes with that one emission.
    const Qt::ConnectionType delivery = m_resume == Resume::inTheSignal ? Qt::DirectConnection : Qt::QueuedConnection;
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [awaiting] { awaiting.resume(); },
                     Qt::ConnectionType(delivery | Qt::SingleShotConnection));
}

} // namespace quorvel
