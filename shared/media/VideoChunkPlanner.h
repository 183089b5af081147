#pragma once

#include "shared/media/MediaError.h"

#include <QList>
#include <QString>

namespace quorvel {

// The chunk type of the video preprocessing and the two checks the rest relies on: reading the
// segment list that ffmpeg's segment muxer writes, and validating a finished chunk list (every
// chunk under the backend's inline byte limit, chunks following each other without gaps).
namespace VideoChunkPlanner {

struct PlannedChunk {
    int index = 0; // 1-based
    QString filePath;
    double startSeconds = 0;
    double endSeconds = 0;
    qint64 sizeBytes = 0; // 0 until the splitter fills it in

    bool operator==(const PlannedChunk &) const = default;
};

// A chunk of this size or more is refused.
inline constexpr qint64 inlineByteLimit = 20 * 1024 * 1024;
inline constexpr double alignmentToleranceSeconds = 0.5;

class ChunkPlanningError : public MediaError {
public:
    enum class Case { oversizedChunk, emptySegmentList, malformedSegmentListRow, nonMonotonicTimes };

    static ChunkPlanningError oversizedChunk(int index, qint64 bytes, qint64 limit);
    static ChunkPlanningError emptySegmentList(const QString &detail);
    static ChunkPlanningError malformedSegmentListRow(const QString &detail);
    static ChunkPlanningError nonMonotonicTimes(const QString &detail);

    Case errorCase() const { return m_case; }

private:
    ChunkPlanningError(Case errorCase, QString description);
    Case m_case;
};

// Rows of "name,start,end" in file order; names resolve inside chunkDirectory. Blank lines are
// skipped and use up no index.
QList<PlannedChunk> parseSegmentList(const QString &text, const QString &chunkDirectory);

// Throws the first offending chunk's error.
void validate(const QList<PlannedChunk> &chunks);

} // namespace VideoChunkPlanner
} // namespace quorvel
