// Claude Code's stream-json standard output, one line at a time.

#include "shared/agents/StreamJSONParser.h"

#include <QList>

#include <cstddef>
#include <cstdint>

using namespace quorvel;

// Splits the bytes at newlines before decoding them, feeds the lines in order to one parser whose
// callbacks discard everything, then asks it for its diagnostics summary.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    StreamJSONParser parser([](const AgentEvent &) {}, [](const QString &) {});
    for (const QByteArray &line : bytes.split('\n'))
        parser.parse(QString::fromUtf8(line));
    parser.diagnosticsSummary();
    return 0;
}
