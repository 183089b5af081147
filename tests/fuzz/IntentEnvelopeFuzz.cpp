// The request data of handleIntentWithRequestData:withReply:, as any local process may send it.

#include "platform/foundation/JsonCoding.h"
#include "shared/protocol/FCPIntent.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto envelope = coding::decodeJson<FCPIntentEnvelope>(bytes);
        coding::encodeJson(envelope, coding::JsonStyle::wire);
    } catch (const std::exception &) {
    }
    return 0;
}
