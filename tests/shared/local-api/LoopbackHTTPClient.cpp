#include "tests/shared/local-api/LoopbackHTTPClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace quorvel::testing {

QByteArray LoopbackHTTPAnswer::header(const QByteArray &name) const
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

LoopbackHTTPAnswer exchange(const LoopbackHTTPExchange &request)
{
    LoopbackHTTPAnswer answer;
    const int fd = ::socket(request.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return answer;
    int connected = -1;
    if (request.ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(request.port);
        address.sin6_addr = in6addr_loopback;
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(request.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    if (connected != 0) {
        ::close(fd);
        return answer;
    }
    for (qsizetype i = 0; i < request.pieces.size(); ++i) {
        if (i > 0 && request.pauseBetweenPieces.count() > 0)
            std::this_thread::sleep_for(request.pauseBetweenPieces);
        const QByteArray &piece = request.pieces[i];
        if (::send(fd, piece.constData(), piece.size(), MSG_NOSIGNAL) < 0)
            break;
    }
    if (request.endStream)
        ::shutdown(fd, SHUT_WR);

    QByteArray received;
    const auto giveUp = std::chrono::steady_clock::now() + request.waitForAnswer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[65536];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        received.append(chunk, count);
    }
    ::close(fd);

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

LoopbackHTTPAnswer request(quint16 port, const QByteArray &method, const QByteArray &target,
                           const QList<QByteArray> &headerLines, const QByteArray &body)
{
    QByteArray message = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &line : headerLines)
        message += line + "\r\n";
    if (!body.isEmpty())
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    message += "\r\n" + body;
    return exchange({.port = port, .pieces = {message}});
}

} // namespace quorvel::testing
