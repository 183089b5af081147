#pragma once

#include "shared/local-api/HTTPRequest.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <limits>
#include <optional>

namespace quorvel {

// Decodes a chunked body as its bytes arrive: each call looks only at bytes it has not
// consumed yet. Chunk extensions are ignored; a size line is hexadecimal with an optional "+".
class ChunkedBodyDecoder {
public:
    enum class Status { needMore, complete, malformed, tooLarge };

    explicit ChunkedBodyDecoder(qint64 maxBodyBytes = std::numeric_limits<qint64>::max());

    // Consumes from `buffer` at `position` as far as it can and moves `position` past what
    // it consumed. Once it has answered anything but needMore, it answers that again.
    Status decode(const QByteArray &buffer, qsizetype &position);
    qint64 decodedBytes() const { return m_body.size(); }
    QByteArray takeBody() { return std::move(m_body); }

private:
    enum class Step { sizeLine, data, dataEnd, lastChunk, finished };

    Status readSizeLine(const QByteArray &buffer, qsizetype &position);

    const qint64 m_maxBodyBytes;
    Step m_step = Step::sizeLine;
    Status m_final = Status::needMore;
    qint64 m_remaining = 0;
    // Bytes of the current size line already searched for its line break.
    qsizetype m_sizeLineSearched = 0;
    QByteArray m_body;
};

// Reads one tool API request as its bytes arrive, keeping its place, so each arrival costs only
// the new bytes. The header block is parsed once, the body is measured (by "content-length")
// or decoded (chunked) incrementally, and both are held to the caps: a head over
// maxHeaderBytes and a body (decoded, when chunked) over maxBodyBytes are refused with 413.
class LocalHTTPRequestParser {
public:
    struct Limits {
        qsizetype maxHeaderBytes = std::numeric_limits<qsizetype>::max();
        qint64 maxBodyBytes = std::numeric_limits<qint64>::max();
    };

    // The request line and headers of a request whose header block is complete.
    struct Head {
        QString method;
        QString target;
        QMap<QString, QString> headers;

        // The target up to its first "?".
        QString path() const { return target.section(u'?', 0, 0); }
    };

    // What the bytes so far amount to. `head` is reported once, as soon as the header block is
    // complete and before anything of the body is judged, so that the caller can check the
    // sender first; advance() then goes on.
    enum class Progress { needMore, head, complete, refused };

    struct Refusal {
        int status = 400;
        QString message;
    };

    // Without caps.
    LocalHTTPRequestParser();
    explicit LocalHTTPRequestParser(Limits limits);

    void append(const QByteArray &bytes);
    Progress advance();

    const std::optional<Head> &head() const { return m_head; }
    // What the body holds or is announced to hold: its length by "content-length", or a chunked
    // body's decoded bytes and those still to decode; 0 before the header block is read.
    qint64 bodyBytes() const;
    // Once complete: the request, moved out.
    HTTPRequest takeRequest();
    // Once the head is reported: the request without its body, whatever of it has arrived.
    HTTPRequest takeHead();
    // Once refused.
    const Refusal &refusal() const { return m_refusal; }

    // The text of a request still incomplete when its stream ends. A request that can never
    // complete (a malformed request line, invalid UTF-8 in the header block, an undecodable
    // chunk) is incomplete too: it waits, like any other, for the end of its stream or for the
    // caller's deadline.
    static QString incompleteMessage();

private:
    // `stalled`: can never complete, whatever arrives; later bytes are dropped unread, since
    // they cannot change the outcome.
    enum class Step { head, headReported, lengthBody, chunkedBody, stalled, complete, refused };

    Progress readHead();
    Progress startBody();
    Progress refuse(int status, const QString &message);
    Progress stall();
    void dropConsumedBytes();

    const Limits m_limits;
    Step m_step = Step::head;
    QByteArray m_buffer;
    // Bytes of m_buffer already looked at (head search) or consumed (chunked body).
    qsizetype m_position = 0;
    std::optional<Head> m_head;
    qint64 m_bodyLength = 0;
    ChunkedBodyDecoder m_chunks;
    std::optional<QByteArray> m_body;
    Refusal m_refusal;
};

} // namespace quorvel
