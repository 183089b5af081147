#include "Quorvel/companion/finalcut/FinalCutLogReader.h"

#include "platform/foundation/BoundedFile.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace quorvel::FinalCutLogReader {

namespace {

// The agent caps its debug log well below this; a larger file is not read whole.
constexpr qint64 kMaxLogBytes = 64 * BoundedFile::mebibyte;

} // namespace

LogTail tailBrokerLog(int maxLines, const QString &path)
{
    LogTail tail;
    tail.path = path;
    if (!QFileInfo::exists(path))
        return tail;
    tail.exists = true;
    const auto bytes = BoundedFile::readIfReadable(path, kMaxLogBytes);
    QString text;
    bool valid = bytes.has_value();
    if (valid) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(*bytes);
        valid = !decoder.hasError();
    }
    if (!valid) {
        LoggingService::warn(QStringLiteral("FinalCutDiagnostics"), QStringLiteral("tailBrokerLog: could not read ") + path);
        tail.lines = {QStringLiteral("(could not read the log file)")};
        return tail;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    const qsizetype keep = std::clamp<qsizetype>(maxLines, 0, lines.size());
    tail.lines = lines.mid(lines.size() - keep);
    tail.byteCount = bytes->size();
    return tail;
}

} // namespace quorvel::FinalCutLogReader
