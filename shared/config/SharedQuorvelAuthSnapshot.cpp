/*
 * Converts the session snapshot to JSON bytes and back, both driven by the record's code() field
 * list.
 */
#include "shared/config/SharedQuorvelAuthSnapshot.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel {

QByteArray SharedQuorvelAuthSnapshot::encoded() const
{
    return coding::encodeJson(*this, coding::JsonStyle::wire);
}

SharedQuorvelAuthSnapshot SharedQuorvelAuthSnapshot::decode(const QByteArray &bytes, qsizetype maxBytes)
{
    coding::DecodeLimits limits;
    // Only the byte limit is replaced; the other limits keep their defaults.
    limits.maxBytes = maxBytes;
    return coding::decodeJson<SharedQuorvelAuthSnapshot>(bytes, limits);
}

} // namespace quorvel
