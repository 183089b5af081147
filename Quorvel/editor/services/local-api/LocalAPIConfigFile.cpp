/*
 * Reads, writes and removes the small JSON file that names the local API's port and secret. The
 * object holds just the folder and the file path, so the file itself is the shared state and is
 * read afresh for each decision. Claiming takes the file lock, reads the present record and, if
 * that differs from the new one, sends its server an HTTP request over loopback before deciding
 * whether to write. Releasing takes the same lock and compares records before removing.
 */
#include "Quorvel/editor/services/local-api/LocalAPIConfigFile.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace quorvel {

namespace {

constexpr qint64 maxConfigBytes = 64 * BoundedFile::kibibyte;
constexpr int probeConnectMilliseconds = 1000;
constexpr int probeAnswerMilliseconds = 2000;

std::optional<LocalAPIConfigFile::Record> decodeConfig(const QByteArray &bytes)
{
    // The final false turns parse exceptions off: broken text gives a discarded value, which is
    // not an object, so the next test covers it.
    const nlohmann::json root = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    const auto port = root.find("port");
    const auto secret = root.find("secret");
    if (port == root.end() || !port->is_number_integer() || secret == root.end() || !secret->is_string())
        return std::nullopt;
    const auto number = port->get<qint64>();
    // Tested at 64 bits, before the narrowing to quint16 below, where 65537 would wrap round to
    // port 1.
    if (number < 1 || number > 65535)
        return std::nullopt;
    return LocalAPIConfigFile::Record{quint16(number), QString::fromStdString(secret->get<std::string>())};
}

QByteArray encodeConfig(const LocalAPIConfigFile::Record &record)
{
    const nlohmann::json object = {{"port", record.port}, {"secret", record.secret.toStdString()}};
    return QByteArray::fromStdString(object.dump(2)) + '\n';
}

} // namespace

LocalAPIConfigFile::LocalAPIConfigFile(QString supportFolder)
    : m_folder(std::move(supportFolder)), m_path(QDir(m_folder).filePath(QStringLiteral("local_api.json")))
{
}

std::optional<LocalAPIConfigFile::Record> LocalAPIConfigFile::read() const
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(m_path, maxConfigBytes);
    return bytes ? decodeConfig(*bytes) : std::nullopt;
}

bool LocalAPIConfigFile::claim(const Record &record) const
{
    QDir().mkpath(m_folder);
    // Two editors starting at once take turns, so neither writes over the other's fresh file.
    const FileLock lock(m_path);
    // An equal record skips the probe and is written again; a missing or malformed file reads as
    // nothing and is replaced.
    if (const std::optional<Record> present = read(); present && !(*present == record) && answers(*present))
        return false;
    AtomicFile::write(m_path, encodeConfig(record), AtomicFile::secretMode);
    return true;
}

void LocalAPIConfigFile::release(const Record &record) const
{
    if (!QFileInfo::exists(m_path))
        return;
    const FileLock lock(m_path);
    // Compared under the lock, so no other claim can slip in before the removal. A malformed file
    // reads as nothing, equals no record and stays.
    if (read() == std::optional<Record>(record))
        QFile::remove(m_path);
}

bool LocalAPIConfigFile::answers(const Record &record)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), record.port);
    if (!socket.waitForConnected(probeConnectMilliseconds))
        return false;
    const QByteArray request = "GET " + instancePath.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quorvel-Secret: "
                               + record.secret.toUtf8() + "\r\nConnection: close\r\n\r\n";
    socket.write(request);
    if (!socket.waitForBytesWritten(probeConnectMilliseconds))
        return false;
    // Only the status line matters: a stranger on the port, or another server with another
    // secret, answers anything but 200.
    QByteArray answer;
    // The status line may arrive in pieces, so reads are joined until a line end, 256 bytes, or a
    // wait of 2000 ms without data.
    while (!answer.contains("\r\n") && answer.size() < 256 && socket.waitForReadyRead(probeAnswerMilliseconds))
        answer += socket.read(256 - answer.size());
    return answer.startsWith("HTTP/1.1 200 ");
}

} // namespace quorvel
