#pragma once

#include "platform/xpc/XpcInterface.h"

#include <QByteArray>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

// The wire format of the XPC stand-in: each frame is a 4-byte big-endian length followed by
// that many bytes of one UTF-8 JSON object. The client's first frame is a hello naming what it
// exports; after that either side sends calls and replies.
namespace quorvel::XpcWire {

// Frames above this size close the connection, as XPC invalidates on protocol errors.
inline constexpr qint64 maximumFrameSize = 64LL * 1024 * 1024;

struct Hello {
    QStringList exports;
};

struct Call {
    qint64 id = 0;
    QString selector;
    nlohmann::json arguments = nlohmann::json::array();
    bool wantsReply = false;
};

struct Reply {
    qint64 replyTo = 0;
    nlohmann::json arguments = nlohmann::json::array();
};

using Message = std::variant<Hello, Call, Reply>;

// The length prefix and the payload of one frame.
QByteArray frame(const QByteArray &payload);

QByteArray encodeHello(const QStringList &exports);
QByteArray encodeCall(qint64 id, const QString &selector, const XpcArguments &arguments, bool wantsReply);
QByteArray encodeReply(qint64 replyTo, const XpcArguments &arguments);

// Reads one frame's payload; nothing when it is not one JSON object of a known message shape.
std::optional<Message> parseMessage(const QByteArray &payload);

// Turns wire arguments into values of the declared kinds; nothing when the count, a JSON type
// or a Base64 text does not fit.
std::optional<XpcArguments> decodeArguments(const nlohmann::json &arguments,
                                            const QList<XpcArgumentKind> &kinds);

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
