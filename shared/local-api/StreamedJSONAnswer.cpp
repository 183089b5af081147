/*
 * Writes a JSON answer piece by piece into a new file, so that a large captured output is copied
 * in chunks instead of held in memory. raw() passes text through unchanged, while string() and
 * capture() write quoted, escaped literals. capture() reads its file twice: holdsUTF8 judges it
 * whole, then the text is replaced, escaped and counted against a budget. Failed writes are only
 * recorded, so finish() must come last to report them.
 */
#include "shared/local-api/StreamedJSONAnswer.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonWriter.h"
#include "shared/process/OutputLimitError.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace quorvel {

namespace {

constexpr qint64 chunkBytes = 64 * 1024;

// How many bytes at the end of the text begin a UTF-8 sequence that goes on past it (a chunk
// boundary can cut one): 0 when the text ends on a whole character.
qsizetype cutSequenceBytes(const QByteArray &text)
{
    // Three bytes back are enough, since a cut character lacks at least one of at most four. For a
    // text ending in E2 82, the lead byte is found at back 2, needs 3 bytes, and the result is 2.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, text.size()); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return needed > back ? back : 0;
        }
    }
    return 0;
}

// The earliest replacement that starts before `limit`, the longest where several start at once.
std::pair<qsizetype, const std::pair<QByteArray, QByteArray> *> firstMatch(const QByteArray &text, qsizetype from, qsizetype limit,
                                                                          const StreamedJSONAnswer::Replacements &replacements)
{
    std::pair<qsizetype, const std::pair<QByteArray, QByteArray> *> best{-1, nullptr};
    for (const auto &replacement : replacements) {
        // An empty text would match everywhere without moving the caller's position, and its loop
        // would never end.
        if (replacement.first.isEmpty())
            continue;
        const qsizetype at = text.indexOf(replacement.first, from);
        // The limit bounds where a match starts, not where it ends.
        if (at < 0 || at >= limit)
            continue;
        if (best.first < 0 || at < best.first || (at == best.first && replacement.first.size() > best.second->first.size()))
            best = {at, &replacement};
    }
    return best;
}

} // namespace

// NewOnly makes the open fail when the path already exists, so an earlier file is never
// overwritten; the new one is readable and writable by its owner alone.
StreamedJSONAnswer::StreamedJSONAnswer(const QString &path) : m_path(path), m_file(path)
{
    // Unbuffered, so a write that fails says why at once.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, QFile::ReadOwner | QFile::WriteOwner))
        throw FileSystemError(FileSystemError::Kind::ioFailed, path, 0, m_file.errorString());
}

void StreamedJSONAnswer::write(const char *data, qint64 size)
{
    // After the first failure later writes do nothing, which keeps the first cause for finish().
    if (m_writeError != 0 || size <= 0)
        return;
    // Cleared so that a stale value is not taken for this write's cause; a short write that sets
    // no errno is recorded as EIO.
    errno = 0;
    if (m_file.write(data, size) != size)
        m_writeError = errno != 0 ? errno : EIO;
}

void StreamedJSONAnswer::raw(const QByteArray &text)
{
    write(text.constData(), text.size());
}

void StreamedJSONAnswer::string(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    write("\"", 1);
    escaped(bytes.constData(), bytes.size());
    write("\"", 1);
}

qint64 StreamedJSONAnswer::escaped(const char *data, qsizetype size)
{
    // The writer escapes as every other JSON of ours is escaped; its quotes are left off.
    JsonWriter writer;
    writer.string(std::string_view(data, std::size_t(size)));
    const std::string &text = writer.text();
    // Skips the opening quote and stops before the closing one: "ab" comes back as four bytes, of
    // which two are written and counted.
    write(text.data() + 1, qint64(text.size()) - 2);
    return qint64(text.size()) - 2;
}

void StreamedJSONAnswer::capturedEscaped(const char *data, qsizetype size)
{
    // The budget counts bytes after escaping and replacement, and the total carries on from one
    // capture to the next. Prefix, suffix and the notice for binary output bypass it. The piece
    // that exceeds the budget is already written when the exception leaves.
    m_capturedBytes += escaped(data, size);
    if (m_capturedBytes > m_captureBudget)
        throw OutputLimitError(m_captureBudget);
}

QString StreamedJSONAnswer::notText(qint64 bytes)
{
    return QStringLiteral("[%1 bytes that are not UTF-8 text, not shown: write binary output to a file]").arg(bytes);
}

void StreamedJSONAnswer::capture(const QString &prefix, const QString &capturePath, const Replacements &replacements,
                                 const QString &suffix)
{
    const QByteArray head = prefix.toUtf8();
    write("\"", 1);
    escaped(head.constData(), head.size());
    QFile capture(capturePath);
    // A file that cannot be opened also lands here: the notice appears if it has a size, and
    // nothing if it is missing or empty.
    if (!holdsUTF8(capturePath)) {
        if (const qint64 size = QFileInfo(capturePath).size(); size > 0) {
            const QByteArray notice = notText(size).toUtf8();
            escaped(notice.constData(), notice.size());
        }
    } else if (capture.open(QIODevice::ReadOnly)) {
        qsizetype longest = 0;
        for (const auto &replacement : replacements)
            longest = std::max(longest, replacement.first.size());
        // A replaced text may straddle two chunks: the last bytes of one wait for the next.
        QByteArray pending;
        for (;;) {
            const QByteArray chunk = capture.read(chunkBytes);
            pending += chunk;
            // Only an empty read ends the loop, so the held bytes get one last pass with the limit
            // at their end.
            const bool last = chunk.isEmpty();
            // Not past a character cut by the chunk's end either.
            const qsizetype held = std::max(std::max<qsizetype>(0, longest - 1), cutSequenceBytes(pending));
            // With a longest replaced text of 5 bytes and 100 pending, 4 are held and matches may
            // start at 0 to 95; one at 95 still fits whole.
            const qsizetype limit = last ? pending.size() : std::max<qsizetype>(0, pending.size() - held);
            qsizetype at = 0;
            for (auto match = firstMatch(pending, at, limit, replacements); match.second;
                 match = firstMatch(pending, at, limit, replacements)) {
                capturedEscaped(pending.constData() + at, match.first - at);
                capturedEscaped(match.second->second.constData(), match.second->second.size());
                // The search resumes behind the replaced text, so inserted text is never searched
                // again.
                at = match.first + match.second->first.size();
            }
            // A match that starts before the limit can end beyond it, and then everything up to
            // its end is consumed.
            const qsizetype end = std::max(at, limit);
            capturedEscaped(pending.constData() + at, end - at);
            pending.remove(0, end);
            if (last)
                break;
        }
    }
    const QByteArray tail = suffix.toUtf8();
    escaped(tail.constData(), tail.size());
    write("\"", 1);
}

void StreamedJSONAnswer::finish()
{
    // Checked first because it carries the errno of the write that failed.
    if (m_writeError != 0)
        throw FileSystemError(FileSystemError::Kind::ioFailed, m_path, m_writeError, QStringLiteral("Writing the answer"));
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        throw FileSystemError(FileSystemError::Kind::ioFailed, m_path, 0, m_file.errorString());
    m_file.close();
}

bool StreamedJSONAnswer::holdsUTF8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray pending;
    for (;;) {
        const QByteArray chunk = file.read(chunkBytes);
        pending += chunk;
        const auto *bytes = reinterpret_cast<const unsigned char *>(pending.constData());
        const auto size = std::size_t(pending.size());
        std::size_t at = 0;
        while (at < size) {
            if (bytes[at] < 0x80) {
                ++at;
                continue;
            }
            // Zero means that no valid sequence starts here in the bytes at hand. With four or
            // more left that is final, as no UTF-8 sequence is longer.
            const std::size_t length = utf8SequenceLength(bytes + at, size - at);
            if (length > 0) {
                at += length;
                continue;
            }
            // A sequence the chunk's end may have cut waits for the next chunk.
            if (chunk.isEmpty() || size - at >= 4)
                return false;
            break;
        }
        pending.remove(0, qsizetype(at));
        // An empty file counts as text.
        if (chunk.isEmpty())
            return pending.isEmpty();
    }
}

} // namespace quorvel
