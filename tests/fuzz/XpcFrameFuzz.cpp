// The socket's byte stream as a peer may send it: frames cut out of arbitrary bytes, each
// payload read as a message and its arguments checked against declared kinds.

#include "platform/xpc/XpcWire.h"

#include <cstddef>
#include <cstdint>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    XpcWire::FrameReader reader;
    // Arrives in two pieces, split where the first byte says, as a socket may deliver it.
    const qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(std::uint8_t(bytes.at(0))) % (bytes.size() + 1);
    reader.append(bytes.left(cut));
    for (int round = 0; round < 2; ++round) {
        while (std::optional<QByteArray> payload = reader.next()) {
            const XpcWire::Parsed parsed = XpcWire::parseMessage(std::move(*payload));
            if (!parsed.message)
                continue;
            if (const auto *call = std::get_if<XpcWire::Call>(&*parsed.message)) {
                argumentsMatch(call->arguments, {XpcArgumentKind::data});
                argumentsMatch(call->arguments, {XpcArgumentKind::text, XpcArgumentKind::data});
            } else if (const auto *reply = std::get_if<XpcWire::Reply>(&*parsed.message)) {
                argumentsMatch(reply->arguments, {XpcArgumentKind::text});
            }
        }
        if (reader.oversized())
            break;
        reader.append(bytes.mid(cut));
    }
    return 0;
}
