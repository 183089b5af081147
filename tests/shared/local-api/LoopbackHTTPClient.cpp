/*
 * Speaks HTTP/1.1 to a server on this machine over plain POSIX sockets, with no HTTP library
 * between the test and the wire. exchange() opens a LoopbackConnection, sends the pieces, may
 * close its sending side and then reads the answer; request() builds one message for exchange(),
 * while sentAtOnce() gives each connection its own thread. A negative descriptor marks a
 * connection that did not open, and sending, ending and reading all check for it. Socket failures
 * come back as false or as an answer with answered unset, not as exceptions.
 */
#include "tests/shared/local-api/LoopbackHTTPClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

namespace quorvel::testing {

QByteArray LoopbackHTTPAnswer::header(const QByteArray &name) const
{
    // Splitting on '\n' leaves a '\r' at the end of each line, which trimmed() drops from the
    // value. Of repeated headers the first wins.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

LoopbackConnection::LoopbackConnection(quint16 port, bool ipv6)
{
    m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return;
    int connected = -1;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    if (connected != 0) {
        ::close(m_fd);
        // Without this the destructor would close the same number again, when it may already
        // belong to another socket.
        m_fd = -1;
    }
}

LoopbackConnection::~LoopbackConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackConnection::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // The kernel may take only part of the bytes, so the loop goes on from the first unsent
        // one. MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would
        // end the test process.
        const ssize_t count = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += count;
    }
    return m_fd >= 0;
}

void LoopbackConnection::endStream()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

LoopbackHTTPAnswer LoopbackConnection::readAnswer(std::chrono::milliseconds wait)
{
    LoopbackHTTPAnswer answer;
    QByteArray received;
    // One deadline covers the whole read, so a server trickling bytes cannot extend the wait.
    // Content-Length is not consulted: a connection kept open holds the caller until the deadline,
    // even with the answer complete.
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[65536];
        const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        received.append(chunk, count);
    }

    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return answer;
    answer.answered = true;
    answer.head = received.left(headEnd);
    answer.body = received.mid(headEnd + 4);
    const QList<QByteArray> statusLine = answer.head.left(answer.head.indexOf("\r\n")).split(' ');
    answer.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    return answer;
}

LoopbackHTTPAnswer exchange(const LoopbackHTTPExchange &request)
{
    LoopbackConnection connection(request.port, request.ipv6);
    if (!connection.isConnected())
        return {};
    for (qsizetype i = 0; i < request.pieces.size(); ++i) {
        if (i > 0 && request.pauseBetweenPieces.count() > 0)
            std::this_thread::sleep_for(request.pauseBetweenPieces);
        // A server may answer and close before it has taken everything, so a failed send still
        // goes on to the read.
        if (!connection.send(request.pieces[i]))
            break;
    }
    if (request.endStream)
        connection.endStream();
    return connection.readAnswer(request.waitForAnswer);
}

LoopbackHTTPAnswer request(quint16 port, const QByteArray &method, const QByteArray &target,
                           const QList<QByteArray> &headerLines, const QByteArray &body,
                           std::chrono::milliseconds waitForAnswer)
{
    QByteArray message = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &line : headerLines)
        message += line + "\r\n";
    if (!body.isEmpty())
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    message += "\r\n" + body;
    return exchange({.port = port, .pieces = {message}, .waitForAnswer = waitForAnswer});
}

QByteArray batchOfEmptyArrays(qsizetype size)
{
    QByteArray body = R"({"command":"-i {input} -f null -","batch_inputs":[)";
    // Each turn adds three bytes to an opening of 50: for a size of 100, 17 turns reach 101,
    // chop() drops the last comma and the two closing characters make 102.
    while (body.size() < size)
        body += "[],";
    body.chop(1);
    return body + "]}";
}

QList<LoopbackHTTPAnswer> sentAtOnce(quint16 port, const QByteArray &request, int count, std::chrono::milliseconds waitForAnswer)
{
    std::vector<std::future<LoopbackHTTPAnswer>> answers;
    // launch::async starts each request on its own thread; the default policy could put a call off
    // until get(). The captured references stay valid because every future is waited for before
    // this returns.
    for (int i = 0; i < count; ++i)
        answers.push_back(std::async(std::launch::async, [&] {
            LoopbackConnection connection(port);
            connection.send(request);
            return connection.readAnswer(waitForAnswer);
        }));
    QList<LoopbackHTTPAnswer> answered;
    for (auto &answer : answers)
        answered.append(answer.get());
    return answered;
}

} // namespace quorvel::testing
