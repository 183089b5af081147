#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvel::testing {

// A raw HTTP client over a real loopback socket, so tests control every byte and pause.
struct LoopbackHTTPAnswer {
    bool answered = false;
    int status = 0;
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

struct LoopbackHTTPExchange {
    quint16 port = 0;
    bool ipv6 = false;
    // Sent in order, each piece a separate write with a short pause between.
    QList<QByteArray> pieces;
    std::chrono::milliseconds pauseBetweenPieces{0};
    // Ends the client's half of the stream after the last piece.
    bool endStream = false;
    // Only bounds a server that never answers: media routes run real ffmpeg, which takes many
    // seconds on a loaded two-core machine.
    std::chrono::milliseconds waitForAnswer{60000};
};

LoopbackHTTPAnswer exchange(const LoopbackHTTPExchange &request);

// A connection the test writes to at its own pace, then reads the answer of.
class LoopbackConnection {
public:
    explicit LoopbackConnection(quint16 port, bool ipv6 = false);
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection &) = delete;
    LoopbackConnection &operator=(const LoopbackConnection &) = delete;

    bool isConnected() const { return m_fd >= 0; }
    // False once the server has closed or reset the connection.
    bool send(const QByteArray &bytes);
    void endStream();
    // Reads until the server closes the connection or the wait is over; answered only when a
    // whole header block arrived.
    LoopbackHTTPAnswer readAnswer(std::chrono::milliseconds wait);

private:
    int m_fd = -1;
};

// One complete request in one piece; `waitForAnswer` as in LoopbackHTTPExchange.
LoopbackHTTPAnswer request(quint16 port, const QByteArray &method, const QByteArray &target,
                           const QList<QByteArray> &headerLines, const QByteArray &body = {},
                           std::chrono::milliseconds waitForAnswer = std::chrono::milliseconds(60000));

// A JSON body for the ffmpeg route of about `size` bytes, nearly all of them empty arrays given as
// a batch's inputs: a few bytes of text for each value.
QByteArray batchOfEmptyArrays(qsizetype size);
// The same request sent whole on `count` connections at once; their answers, in order.
QList<LoopbackHTTPAnswer> sentAtOnce(quint16 port, const QByteArray &request, int count,
                                     std::chrono::milliseconds waitForAnswer = std::chrono::milliseconds(120000));

} // namespace quorvel::testing
