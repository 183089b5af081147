#pragma once

#include <QImage>
#include <QString>

#include <variant>

namespace quorvel {

// Why a frame request gave no frame. Frame results are values, never thrown errors.
enum class ExtractionFailureKind {
    assetUnavailable,
    invalidTime,
    imageGeneratorDecoderMalfunction,
    imageGeneratorError,
    superseded,
    cancelled,
};

struct ImageResult {
    QImage image;
};

struct ExtractionFailure {
    ExtractionFailureKind kind = ExtractionFailureKind::imageGeneratorError;
    QString message;

    static ExtractionFailure loaderReleased();
    static ExtractionFailure assetUnavailable(const QString &path);
    static ExtractionFailure invalidTime(double time, double duration);
    static ExtractionFailure decoderMalfunction();
    static ExtractionFailure superseded();
    static ExtractionFailure cancelled();
};

// The outcome of one frame request: the frame, or why there is none.
using ExtractionAttempt = std::variant<ImageResult, ExtractionFailure>;

inline bool succeeded(const ExtractionAttempt &attempt)
{
    return std::holds_alternative<ImageResult>(attempt);
}

} // namespace quorvel
