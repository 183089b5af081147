/*
 * Builds the three kinds of broker failure through named factories that share one private
 * constructor. Each factory fills only the field its kind uses, and description() picks the
 * sentence by kind.
 */
#include "shared/protocol/BrokerWireError.h"

#include "platform/foundation/NumberFormat.h"

namespace quorvel {

BrokerWireError::BrokerWireError(Case kind, double afterSeconds, QString failure)
    : m_case(kind), m_afterSeconds(afterSeconds), m_failure(std::move(failure))
{
    // Runs after the fields are set, since description() reads them. The UTF-8 bytes are kept in
    // the object because what() returns a pointer into them, which a temporary would leave
    // dangling.
    m_what = description().toUtf8();
}

BrokerWireError BrokerWireError::timedOut(double afterSeconds)
{
    return BrokerWireError(Case::timedOut, afterSeconds, {});
}

BrokerWireError BrokerWireError::connectionFailed(QString failureDescription)
{
    return BrokerWireError(Case::connectionFailed, 0, std::move(failureDescription));
}

BrokerWireError BrokerWireError::noProxy()
{
    return BrokerWireError(Case::noProxy, 0, {});
}

QString BrokerWireError::description() const
{
    switch (m_case) {
    case Case::timedOut:
        return QStringLiteral("Final Cut agent broker call timed out after ")
               + formatFixed(m_afterSeconds, 1)
               + QStringLiteral("s (the other side did not respond within its deadline).");
    case Case::connectionFailed:
        return QStringLiteral("Final Cut agent broker connection failed: ") + m_failure;
    case Case::noProxy:
        return QStringLiteral("Final Cut agent broker XPC proxy was unavailable.");
    }
    return {};
}

} // namespace quorvel
