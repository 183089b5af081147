// The lines of a Claude Code session transcript, as the tailer hands them over.

#include "shared/agents/SessionJSONLEventTranslator.h"

#include <QList>

#include <cstddef>
#include <cstdint>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SessionJSONLEventTranslator translator([](const AgentEvent &) {});
    for (const QByteArray &line : bytes.split('\n'))
        translator.ingest(QString::fromUtf8(line));
    return 0;
}
