// A workspace's ".quorvel/chat_threads.json", which the agent working in the workspace can
// rewrite: decoded with the store's date rule, then encoded again.

#include "platform/foundation/JsonCoding.h"
#include "shared/protocol/FCPChatThreadsSidecar.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto sidecar = coding::decodeJson<FCPChatThreadsSidecar>(bytes, coding::DateStrategy::iso8601);
        coding::encodeJson(sidecar, coding::JsonStyle::file, coding::DateStrategy::iso8601);
    } catch (const std::exception &) {
    }
    return 0;
}
