#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/MediaError.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <utility>

namespace quorvel {

// Four still frames evenly spaced through a video (at 20, 40, 60 and 80 % of its length), each
// a JPEG of at most 768 pixels a side, taken one after the other.
namespace VideoKeyframeExtractionService {

struct ExtractedKeyframe {
    int index = 0; // 1-based
    QString filePath;
    double timestampSeconds = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int keyframesPerVideo = 4;
inline constexpr int maximumEdge = 768;
inline constexpr double toolTimeoutSeconds = 60;

class KeyframeError : public MediaError {
public:
    enum class Case { invalidDuration, extractionFailed, missingOutput, cannotProbeDimensions };

    static KeyframeError invalidDuration(double duration);
    static KeyframeError extractionFailed(int index, double timestampSeconds, const QString &stderrText);
    static KeyframeError missingOutput(int index, double timestampSeconds, const QString &path);
    static KeyframeError cannotProbeDimensions(int index, const QString &path, const QString &detail);

    Case errorCase() const { return m_case; }

private:
    KeyframeError(Case errorCase, QString description) : MediaError(std::move(description)), m_case(errorCase) {}
    Case m_case;
};

QList<double> keyframeTimestamps(int count, double durationSeconds);

// The output folder (created with its parents) and the JPEGs belong to the caller, also when
// the extraction fails half-way.
QCoro::Task<QList<ExtractedKeyframe>> extractKeyframes(QString videoPath, QString outputDirectory,
                                                       double durationSeconds,
                                                       CancellationToken cancellation = {});

QCoro::Task<std::pair<int, int>> probeDimensions(QString jpegPath, int index, CancellationToken cancellation = {});

// Reads ffprobe's "WxH" answer; nothing unless it is exactly two integers.
std::optional<std::pair<int, int>> parseDimensions(const QString &text);

} // namespace VideoKeyframeExtractionService
} // namespace quorvel
