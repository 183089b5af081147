/*
 * Rethrows a stored exception so that the first matching handler can choose its text; the pointer
 * must not be null.
 */
#include "shared/broker-client/HostErrorText.h"

#include "shared/protocol/BrokerWireError.h"
#include "shared/protocol/FCPReplyCheck.h"

namespace quorvel {

QString hostErrorText(const std::exception_ptr &error)
{
    // The two broker types are caught first so that their description() is preferred to a plain
    // what().
    try {
        std::rethrow_exception(error);
    } catch (const BrokerWireError &failure) {
        return failure.description();
    } catch (const FCPClientBrokerClientError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

} // namespace quorvel
