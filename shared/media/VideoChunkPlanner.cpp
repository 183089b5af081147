/*
 * Turns the text of a segment list into numbered chunks, and checks a chunk list before it is
 * used. parseSegmentList judges each row by itself, while validate looks at sizes and at how
 * neighbouring chunks fit together. Parsing leaves every size at 0, so the caller has to fill the
 * sizes in between the two calls, or the size check passes on zeros. Both stop at the first
 * problem by throwing a ChunkPlanningError, whose description carries the offending row or
 * numbers.
 */
#include "shared/media/VideoChunkPlanner.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace quorvel::VideoChunkPlanner {

ChunkPlanningError::ChunkPlanningError(Case errorCase, QString description)
    : MediaError(std::move(description)), m_case(errorCase)
{
}

ChunkPlanningError ChunkPlanningError::oversizedChunk(int index, qint64 bytes, qint64 limit)
{
    return ChunkPlanningError(Case::oversizedChunk,
                              QStringLiteral("Chunk %1 is %2 bytes, which is at or above the %3-byte inline limit. "
                                             "The client must produce chunks under the limit; the backend does not "
                                             "compress or re-chunk.")
                                  .arg(index)
                                  .arg(bytes)
                                  .arg(limit));
}

ChunkPlanningError ChunkPlanningError::emptySegmentList(const QString &detail)
{
    return ChunkPlanningError(Case::emptySegmentList, QStringLiteral("Video chunk segment list was empty: ") + detail);
}

ChunkPlanningError ChunkPlanningError::malformedSegmentListRow(const QString &detail)
{
    return ChunkPlanningError(Case::malformedSegmentListRow,
                              QStringLiteral("Video chunk segment list has a malformed row: ") + detail);
}

ChunkPlanningError ChunkPlanningError::nonMonotonicTimes(const QString &detail)
{
    return ChunkPlanningError(Case::nonMonotonicTimes,
                              QStringLiteral("Video chunk segment times are not monotonic: ") + detail);
}

namespace {

// An infinite value counts as unreadable: an end of infinity would otherwise pass the end > start
// test in validate.
std::optional<double> segmentTime(const QString &field)
{
    const std::optional<double> value = parseCLocaleDouble(field);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// For a text of blanks only, start runs up to end and the result is empty, which parseSegmentList
// then refuses as a name or a time.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QList<PlannedChunk> parseSegmentList(const QString &text, const QString &chunkDirectory)
{
    // Matches one character at a time, so "\r\n" leaves an empty piece between its two characters;
    // the blank-line test below drops it.
    static const QRegularExpression newline(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QList<PlannedChunk> chunks;
    for (const QString &rawLine : text.split(newline)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u',');
        // Commas always separate, so a name that contains one gives four fields and the row is
        // refused.
        if (fields.size() != 3)
            throw ChunkPlanningError::malformedSegmentListRow(line);
        const QString name = trimmedOfSpacesAndTabs(fields[0]);
        const std::optional<double> start = segmentTime(trimmedOfSpacesAndTabs(fields[1]));
        const std::optional<double> end = segmentTime(trimmedOfSpacesAndTabs(fields[2]));
        // The name is relative to the chunk folder, a leading "/" too; a ".." step would lead
        // out of it, to a file that then gets read and sent, so such a row is refused.
        if (name.isEmpty() || !start || !end || name.split(u'/').contains(QStringLiteral("..")))
            throw ChunkPlanningError::malformedSegmentListRow(line);
        // The size is read before the append, so the first row gets index 1. cleanPath folds
        // doubled slashes: folder "/w" and name "/a.mp4" give "/w/a.mp4".
        chunks.append({static_cast<int>(chunks.size()) + 1, QDir::cleanPath(chunkDirectory + u'/' + name), *start, *end, 0});
    }
    return chunks;
}

void validate(const QList<PlannedChunk> &chunks)
{
    if (chunks.isEmpty())
        throw ChunkPlanningError::emptySegmentList(QStringLiteral("validate received zero chunks"));
    const PlannedChunk *previous = nullptr;
    for (const PlannedChunk &chunk : chunks) {
        if (chunk.sizeBytes >= inlineByteLimit)
            throw ChunkPlanningError::oversizedChunk(chunk.index, chunk.sizeBytes, inlineByteLimit);
        // Written as a negation so that a NaN time, which fails every comparison, is refused too.
        if (!(chunk.endSeconds > chunk.startSeconds))
            throw ChunkPlanningError::nonMonotonicTimes(QStringLiteral("chunk %1 has end %2 <= start %3")
                                                            .arg(chunk.index)
                                                            .arg(formatDouble(chunk.endSeconds),
                                                                 formatDouble(chunk.startSeconds)));
        if (previous) {
            // The absolute value makes an overlap count like a gap. After an end of 30.0, a start
            // of 30.4 passes (0.4), while 29.4 is refused (0.6). The first chunk has no
            // predecessor, so its start is not held to 0.
            const double gap = std::abs(chunk.startSeconds - previous->endSeconds);
            if (gap > alignmentToleranceSeconds)
                throw ChunkPlanningError::nonMonotonicTimes(
                    QStringLiteral("chunk %1 start %2 does not align with previous end %3 (gap %4s exceeds 0.5s tolerance)")
                        .arg(chunk.index)
                        .arg(formatDouble(chunk.startSeconds), formatDouble(previous->endSeconds), formatDouble(gap)));
        }
        previous = &chunk;
    }
}

} // namespace quorvel::VideoChunkPlanner
