#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::FinalCutLogReader {

struct LogTail {
    QStringList lines; // oldest first
    QString path;
    bool exists = false;
    std::optional<qint64> byteCount; // of the whole file
    bool operator==(const LogTail &) const = default;
};

// The last `maxLines` lines of a UTF-8 text file, split at line feeds only (a carriage return
// and the line feed after it are one character, inside a line). The file is judged whole as it
// streams past, however large, holding only the lines kept. Never fails: an unreadable file or
// one that is not UTF-8 gives one placeholder line and a warning.
LogTail tailBrokerLog(int maxLines, const QString &path);

} // namespace quorvel::FinalCutLogReader
