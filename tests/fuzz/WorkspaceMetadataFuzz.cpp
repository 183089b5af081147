// A workspace's "workspace.json", which the agent working in the workspace can rewrite.

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "platform/foundation/JsonCoding.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace quorvel;

// Decodes the bytes as workspace metadata and encodes the result again, with ISO 8601 dates both
// ways; a standard exception from either step counts as an ordinary refusal, while a crash still
// ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto metadata = coding::decodeJson<QuorvelFinalCutWorkspaceMetadata>(bytes, coding::DateStrategy::iso8601);
        coding::encodeJson(metadata, coding::JsonStyle::file, coding::DateStrategy::iso8601);
    } catch (const std::exception &) {
    }
    return 0;
}
