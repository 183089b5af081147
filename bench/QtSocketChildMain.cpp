// quorvel-bench-qt-child <socket path>
// The second baseline of the background agent's benchmark: a bare QCoreApplication that binds
// the same Unix socket with QLocalServer and answers every call frame with the agent's health
// reply from its event loop. Against it, the agent's figures show our own cost rather than what
// Qt itself costs to load and run. It leaves by itself after a minute without a call.

#include "bench/RawFrames.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr int idleLimitMs = 60000;

// Answers the call frames buffered on the socket; the hello needs no answer.
void answerFrames(QLocalSocket &socket, QByteArray &buffer)
{
    buffer.append(socket.readAll());
    while (buffer.size() >= 4) {
        const auto length = qsizetype(qFromBigEndian<quint32>(buffer.constData()));
        if (buffer.size() < 4 + length)
            return;
        const std::string frame = quorvel::bench::healthReplyFrame(buffer.mid(4, length).toStdString());
        buffer.remove(0, 4 + length);
        if (!frame.empty())
            socket.write(frame.data(), qint64(frame.size()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-bench-qt-child <socket path>\n");
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    QLocalServer::removeServer(path);
    QLocalServer server;
    if (!server.listen(path)) {
        std::fprintf(stderr, "quorvel-bench-qt-child: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &application, &QCoreApplication::quit);
    idle.start(idleLimitMs);
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            auto *buffer = new QByteArray;
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, &idle] {
                idle.start(idleLimitMs);
                answerFrames(*socket, *buffer);
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
        }
    });
    const int status = QCoreApplication::exec();
    server.close();
    return status;
}
