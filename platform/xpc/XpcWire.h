#pragma once

#include "platform/xpc/XpcInterface.h"

#include <QByteArray>
#include <QStringList>

#include <optional>
#include <variant>

// The wire format of the XPC stand-in. Each frame is a 4-byte big-endian length followed by
// that many bytes of one message; every integer in a message is big-endian.
//
//   hello  01 | u32 count | count x (u32 length | UTF-8 name)
//   call   02 | i64 id | u8 reply (0 or 1) | u32 length | UTF-8 selector | arguments
//   reply  03 | i64 id of the call | arguments
//   refusal  04 | i64 id of the call
//   arguments  u32 count | count x (u8 type | u32 length | bytes); type 01 data, 02 UTF-8 text
//
// A message ends with its last argument. Values are flat, so a frame never nests; any other
// kind or type byte, a length past the end of the frame, a count over its cap, text that is
// not UTF-8 or bytes after the message refuse the whole frame. The client's first frame is a
// hello naming what it exports; after that either side sends calls and replies.
//
// A refusal answers a call that waits for a reply and names a method nothing on this side
// exports, just before the connection closes: the caller learns that the other side does not
// offer the protocol, rather than that it went away. A peer that predates it reads it as a
// malformed frame and closes, which ends the call as the close would have.
namespace quorvel::XpcWire {

// A name a client's hello lists beside its exports to say that the connection carries one
// call: a listener that knows the name closes the connection once it has answered that call,
// instead of waiting for the client to close it. It is no protocol, so a listener that predates
// it keeps the connection until the client closes it, as before, and a client that predates it
// never sends it: either side may be the older.
inline constexpr char oneCallMark[] = "com.quorvellabs.xpc.one-call";

// Frames above this size close the connection, as XPC invalidates on protocol errors.
inline constexpr qint64 maximumFrameSize = 64LL * 1024 * 1024;
// The most arguments a call or reply carries, and the most protocols a hello names.
inline constexpr quint32 maximumArguments = 64;
inline constexpr quint32 maximumExports = 64;
// The longest selector or exported protocol name, in UTF-8 bytes.
inline constexpr quint32 maximumNameSize = 1024;

struct Hello {
    QStringList exports;
};

struct Call {
    qint64 id = 0;
    QString selector;
    XpcArguments arguments;
    bool wantsReply = false;
};

struct Reply {
    qint64 replyTo = 0;
    XpcArguments arguments;
};

struct Refusal {
    qint64 refusedCall = 0;
};

using Message = std::variant<Hello, Call, Reply, Refusal>;

// A frame's message, or the one-line reason it was refused.
struct Parsed {
    std::optional<Message> message;
    QString error;  // set when there is no message
};

// The length prefix and the payload of one frame.
QByteArray frame(const QByteArray &payload);

QByteArray encodeHello(const QStringList &exports);
QByteArray encodeCall(qint64 id, const QString &selector, const XpcArguments &arguments, bool wantsReply);
QByteArray encodeReply(qint64 replyTo, const XpcArguments &arguments);
QByteArray encodeRefusal(qint64 refusedCall);

// Reads one frame's payload. A data argument at the end of the payload takes the payload's
// buffer along rather than a copy, so the payload is taken by value: move it in.
Parsed parseMessage(QByteArray payload);

// Cuts complete frames out of a byte stream.
class FrameReader {
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next complete payload, or nothing when more bytes are needed.
    std::optional<QByteArray> next();
    // True once a length prefix announced a frame above the cap; the stream is then unusable.
    bool oversized() const { return m_oversized; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_oversized = false;
};

} // namespace quorvel::XpcWire
