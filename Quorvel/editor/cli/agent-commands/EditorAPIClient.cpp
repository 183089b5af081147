/*
 * Finds the running editor's local HTTP interface and sends it a single JSON request over a
 * blocking socket, writing the request and reading the answer by hand. An address in the
 * environment is preferred to the port recorded in the support folder. A connection or an answer
 * that cannot be used as HTTP yields none, while an error status is still an answer for the caller
 * to judge. An answer beyond the size limit is thrown instead, so that it is not mistaken for an
 * editor that is not there.
 */
#include "Quorvel/editor/cli/agent-commands/EditorAPIClient.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/MachineMemory.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace quorvel {

namespace {

constexpr qint64 maxConfigBytes = 64 * BoundedFile::kibibyte;
constexpr qint64 maxHeaderBytes = 64 * BoundedFile::kibibyte;

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<std::pair<quint16, QString>> configFileRecord(const QString &supportFolder)
{
    const std::optional<QByteArray> bytes =
        BoundedFile::readIfReadable(QDir(supportFolder).filePath(QStringLiteral("local_api.json")), maxConfigBytes);
    if (!bytes)
        return std::nullopt;
    const nlohmann::json root = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (!root.is_object() || !root.contains("port") || !root["port"].is_number_integer())
        return std::nullopt;
    // Read as 64 bits and checked before narrowing: 65537 cast straight to quint16 would become
    // port 1.
    const qint64 port = root["port"].get<qint64>();
    if (port < 1 || port > 65535)
        return std::nullopt;
    // A record without a secret still counts; post() then leaves the secret header out.
    const QString secret = root.contains("secret") && root["secret"].is_string()
                               ? QString::fromStdString(root["secret"].get<std::string>())
                               : QString();
    return std::pair{quint16(port), secret};
}

// Gives callers an object whatever the body was, so they can look up "error" without checking
// first. An empty body with status 502 becomes the error "HTTP 502"; other text is passed on, cut
// to 2000 characters.
nlohmann::json answerObject(const QByteArray &body, int status)
{
    nlohmann::json parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_object())
        return parsed;
    const QString text = QString::fromUtf8(body).trimmed().left(2000);
    return {{"success", false}, {"error", (text.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : text).toStdString()}};
}

} // namespace

EditorAPIClient::EditorAPIClient(QString host, quint16 port, QString basePath, QString secret)
    : m_host(std::move(host)), m_port(port), m_basePath(std::move(basePath)), m_secret(std::move(secret))
{
}

qint64 EditorAPIClient::maxAnswerBytes()
{
    return MachineMemory::physicalBytes() / 4;
}

std::optional<EditorAPIClient> EditorAPIClient::locate(const QProcessEnvironment &environment, const QString &supportFolder)
{
    const QString address = environment.value(QStringLiteral("QUORVEL_LOCAL_API")).trimmed();
    QString secret = environment.value(QStringLiteral("QUORVEL_LOCAL_SECRET")).trimmed();
    // An address that is set settles the matter: if it is refused the result is none, and the
    // record in the support folder is not tried. Nor is that record's secret used with it.
    if (!address.isEmpty()) {
        const QUrl url(address, QUrl::StrictMode);
        const QString host = url.host();
        if (!url.isValid() || url.scheme() != QLatin1String("http") || !isLoopbackHost(host) || !url.userInfo().isEmpty())
            return std::nullopt;
        QString base = url.path();
        // Routes begin with a slash, so trailing ones are dropped: a base of "/api/" and the route
        // "/draft/get" make "/api/draft/get".
        while (base.endsWith(u'/'))
            base.chop(1);
        return EditorAPIClient(host, quint16(url.port(80)), base, secret);
    }
    const auto record = configFileRecord(supportFolder);
    if (!record)
        return std::nullopt;
    if (secret.isEmpty())
        secret = record->second;
    return EditorAPIClient(QStringLiteral("127.0.0.1"), record->first, QString(), secret);
}

std::optional<EditorAPIClient::Answer> EditorAPIClient::post(const QString &route, const nlohmann::json &body, const QString &session) const
{
    QTcpSocket socket;
    socket.connectToHost(m_host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ? QStringLiteral("127.0.0.1") : m_host,
                         m_port);
    // The -1 here and in the waits below turns the time limit off, so a slow editor is waited for
    // as long as the connection holds.
    if (!socket.waitForConnected(-1))
        return std::nullopt;
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    // Asking for the connection to close lets the end of the stream mark the end of a body that
    // comes without a Content-Length. That length is counted in bytes of the encoded payload.
    QByteArray request = "POST " + (m_basePath + route).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                         + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size()) + "\r\n";
    if (!m_secret.isEmpty())
        request += "X-Quorvel-Secret: " + m_secret.toUtf8() + "\r\n";
    // A session id is the caller's text: it goes out only as one header line.
    if (!session.isEmpty() && !session.contains(u'\r') && !session.contains(u'\n'))
        request += "X-Quorvel-Session: " + session.toUtf8() + "\r\n";
    request += "\r\n" + payload;
    socket.write(request);
    // write() only queues the bytes, so the loop runs until the socket's buffer has been handed
    // over.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(-1))
            return std::nullopt;

    const qint64 maxBytes = maxAnswerBytes();
    const auto tooLarge = [maxBytes] {
        return AnswerTooLarge{QStringLiteral("The editor's answer is larger than %1, as much as this machine holds of one answer.")
                                  .arg(MachineMemory::describe(maxBytes))};
    };
    QByteArray received;
    qsizetype headerEnd = -1;
    qint64 contentLength = -1;
    bool connected = true;
    for (;;) {
        // Each round examines what has arrived before it waits for more. The headers are parsed
        // once, when the blank line that ends them first appears; the search covers the whole
        // buffer, so a separator split over two reads is found.
        if (headerEnd < 0) {
            headerEnd = received.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                for (const QByteArray &line : received.left(headerEnd).split('\n')) {
                    const QByteArray trimmed = line.trimmed();
                    if (trimmed.toLower().startsWith("content-length:"))
                        contentLength = trimmed.mid(15).trimmed().toLongLong();
                }
                // A declared length over the limit ends the exchange before the rest of the body
                // is collected.
                if (contentLength > maxBytes)
                    throw tooLarge();
            } else if (received.size() > maxHeaderBytes) {
                return std::nullopt;
            }
        }
        // The 4 is the blank line's own bytes: with headerEnd at 100 and a length of 50, the
        // answer is complete at 154 bytes.
        if (headerEnd >= 0 && contentLength >= 0 && received.size() - headerEnd - 4 >= contentLength)
            break;
        // Bounds an answer that declares no length, with room for the headers on top of the body.
        if (received.size() > maxBytes + maxHeaderBytes)
            throw tooLarge();
        if (!connected)
            break;
        // False only once the editor hung up or the connection failed: what came then is the
        // last of it, read above in the next round.
        connected = socket.waitForReadyRead(-1);
        received += socket.readAll();
    }
    if (headerEnd < 0 || !received.startsWith("HTTP/1."))
        return std::nullopt;
    // "HTTP/1.1 200 OK" splits into three parts and the second is the status; value(1) is empty
    // when there is none, which fails the number check.
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    bool ok = false;
    const int status = statusLine.value(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    QByteArray answerBody = received.mid(headerEnd + 4);
    // Bytes past the declared length are not part of the body and would spoil the JSON parse.
    if (contentLength >= 0)
        answerBody.truncate(contentLength);
    return Answer{status, answerObject(answerBody, status)};
}

} // namespace quorvel
