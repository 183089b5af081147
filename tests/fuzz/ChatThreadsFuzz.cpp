// A workspace's ".quorvel/chat_threads.json", which the agent working in the workspace can
// rewrite: decoded, upgraded and checked as the store does on load, then encoded again.

#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "platform/foundation/JsonCoding.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using Store = QuorvelFCPChatThreadsStore;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        auto sidecar = coding::decodeJson<FCPChatThreadsSidecar>(bytes, coding::DateStrategy::iso8601);
        Store::upgradeClaudeCodeBindings(sidecar);
        Store::normalizeActiveThread(sidecar);
        Store::validate(sidecar);
        Store::encode(sidecar);
    } catch (const std::exception &) {
    }
    return 0;
}
