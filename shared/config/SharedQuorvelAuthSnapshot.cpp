#include "shared/config/SharedQuorvelAuthSnapshot.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel {

QByteArray SharedQuorvelAuthSnapshot::encoded() const
{
    return coding::encodeJson(*this, coding::JsonStyle::wire);
}

SharedQuorvelAuthSnapshot SharedQuorvelAuthSnapshot::decode(const QByteArray &bytes)
{
    // A snapshot is a few hundred bytes; anything far larger is not one.
    return coding::decodeJson<SharedQuorvelAuthSnapshot>(bytes, coding::DecodeLimits{1024 * 1024, 16});
}

SharedQuorvelAuthSnapshot SharedQuorvelAuthSnapshot::decode(const QByteArray &bytes, qsizetype maxBytes)
{
    coding::DecodeLimits limits;
    limits.maxBytes = maxBytes;
    return coding::decodeJson<SharedQuorvelAuthSnapshot>(bytes, limits);
}

} // namespace quorvel
