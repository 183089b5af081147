/*
 * Sends one compact JSON line over a local socket and blocks for one line in return; failures to
 * connect, to get an answer or to parse it come back as an object with "ok" false, not as
 * exceptions.
 */
#include "platform/finalcut/StandinCommands.h"

#include <QJsonDocument>
#include <QLocalSocket>

namespace quorvel {

QJsonObject StandinCommands::send(const QString &socketPath, const QJsonObject &command, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return {{"ok", false}, {"error", QStringLiteral("Final Cut Pro (the stand-in) is not running: %1").arg(socketPath)}};
    socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QByteArray line;
    // An answer may arrive in pieces. The timeout bounds each wait, not the whole exchange.
    while (!line.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return {{"ok", false}, {"error", QStringLiteral("The stand-in did not answer.")}};
        line += socket.readAll();
    }
    const QJsonDocument answer = QJsonDocument::fromJson(line.left(line.indexOf('\n')));
    return answer.isObject() ? answer.object() : QJsonObject{{"ok", false}, {"error", QStringLiteral("Unreadable answer.")}};
}

} // namespace quorvel
