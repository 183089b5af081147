// The tool API's request parser as a local program may drive it: the bytes after the first
// arriving in two pieces (split where the first byte says), the header block, length-delimited and chunked bodies
// under small caps, and a completed body read as JSON, copied and written back the way the
// routes do.

#include "shared/local-api/LocalHTTPRequestParser.h"
#include "shared/local-api/ToolAPIJSON.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = qsizetype(data[0]) % (bytes.size() + 1);
    LocalHTTPRequestParser parser({.maxHeaderBytes = 4096, .maxBodyBytes = 65536});
    for (const QByteArray &piece : {bytes.left(cut), bytes.mid(cut)}) {
        parser.append(piece);
        LocalHTTPRequestParser::Progress progress = parser.advance();
        while (progress == LocalHTTPRequestParser::Progress::head)
            progress = parser.advance();
        if (progress == LocalHTTPRequestParser::Progress::refused)
            return 0;
        if (progress != LocalHTTPRequestParser::Progress::complete)
            continue;
        HTTPRequest request = parser.takeRequest();
        if (request.body && !ToolAPIJSON::nestsTooDeep(*request.body)) {
            // As the server core does off its queue, and the routes after it.
            ToolAPIJSON::prepare(request);
            const std::shared_ptr<const nlohmann::json> document = ToolAPIJSON::document(request);
            if (!document->is_discarded()) {
                const nlohmann::json copy = ToolAPIJSON::objectOrEmpty(request);
                ToolAPIJSON::compact({{"json", copy}, {"document", *document}});
            }
        }
        return 0;
    }
    return 0;
}
