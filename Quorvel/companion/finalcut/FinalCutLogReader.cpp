#include "Quorvel/companion/finalcut/FinalCutLogReader.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Utf8Check.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>

#include <deque>

namespace quorvel::FinalCutLogReader {

namespace {

constexpr qint64 kPieceBytes = BoundedFile::mebibyte;

// The end of a log as it streams past: the bytes of its last `segments` lines (the pieces between
// line feeds), so a log of any size is judged whole while only the lines asked for are held. A
// carriage return and the line feed after it are one character that ends no line.
class LastLines {
public:
    explicit LastLines(qsizetype segments) : m_segments(segments) {}

    void add(QByteArrayView piece)
    {
        if (m_segments == 0)
            return;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const char previous = i > 0 ? piece[i - 1] : m_last;
            if (piece[i] == '\n' && previous != '\r')
                m_breaks.push_back(m_start + m_kept.size() + i);
        }
        if (!piece.isEmpty())
            m_last = piece.back();
        m_kept.append(piece);
        while (qsizetype(m_breaks.size()) >= m_segments) {
            m_kept.remove(0, m_breaks.front() + 1 - m_start);
            m_start = m_breaks.front() + 1;
            m_breaks.pop_front();
        }
    }

    // The kept lines in file order; the file's own byte order mark is no text.
    QStringList lines() const
    {
        QStringList lines;
        if (m_segments == 0)
            return lines;
        qint64 from = m_start;
        const auto text = [this](qint64 begin, qint64 end) {
            QByteArrayView bytes = QByteArrayView(m_kept).sliced(begin - m_start, end - begin);
            if (begin == 0 && bytes.startsWith("\xEF\xBB\xBF"))
                bytes = bytes.sliced(3);
            return QString::fromUtf8(bytes);
        };
        for (const qint64 at : m_breaks) {
            lines << text(from, at);
            from = at + 1;
        }
        lines << text(from, m_start + m_kept.size());
        return lines;
    }

private:
    qsizetype m_segments;
    QByteArray m_kept;
    qint64 m_start = 0;
    std::deque<qint64> m_breaks;
    char m_last = 0;
};

} // namespace

LogTail tailBrokerLog(int maxLines, const QString &path)
{
    LogTail tail;
    tail.path = path;
    if (!QFileInfo::exists(path))
        return tail;
    tail.exists = true;
    // One line more than asked: the last may be the empty one a final line feed leaves.
    const qsizetype wanted = std::max(maxLines, 0);
    LastLines last(wanted == 0 ? 0 : wanted + 1);
    Utf8Check utf8;
    qint64 size = 0;
    bool valid = true;
    try {
        BoundedFile::readPieces(path, kPieceBytes, [&](QByteArrayView piece) {
            utf8.feed(piece);
            size += piece.size();
            last.add(piece);
            return true;
        });
    } catch (const FileSystemError &) {
        valid = false;
    }
    valid = valid && utf8.valid();
    if (!valid) {
        LoggingService::warn(QStringLiteral("FinalCutDiagnostics"), QStringLiteral("tailBrokerLog: could not read ") + path);
        tail.lines = {QStringLiteral("(could not read the log file)")};
        return tail;
    }
    QStringList lines = last.lines();
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    const qsizetype keep = std::clamp<qsizetype>(wanted, 0, lines.size());
    tail.lines = lines.mid(lines.size() - keep);
    tail.byteCount = size;
    return tail;
}

} // namespace quorvel::FinalCutLogReader
