// The socket's byte stream as a peer may send it: frames cut out of arbitrary bytes, each
// payload read as a message, a call's arguments decoded against declared kinds.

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
        while (const std::optional<QByteArray> payload = reader.next()) {
            const std::optional<XpcWire::Message> message = XpcWire::parseMessage(*payload);
            if (!message)
                continue;
            if (const auto *call = std::get_if<XpcWire::Call>(&*message)) {
                XpcWire::decodeArguments(call->arguments, {XpcArgumentKind::data});
                XpcWire::decodeArguments(call->arguments, {XpcArgumentKind::text, XpcArgumentKind::data});
            } else if (const auto *reply = std::get_if<XpcWire::Reply>(&*message)) {
                XpcWire::decodeArguments(reply->arguments, {XpcArgumentKind::text});
            }
        }
        if (reader.oversized())
            break;
        reader.append(bytes.mid(cut));
    }
    return 0;
}
