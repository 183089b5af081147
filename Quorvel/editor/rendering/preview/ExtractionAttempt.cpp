/*
 * Builds the failure values a frame request can end with, each pairing a kind for code to branch
 * on with a sentence for people.
 */
#include "Quorvel/editor/rendering/preview/ExtractionAttempt.h"

#include "platform/foundation/NumberFormat.h"

namespace quorvel {

// Shares its kind with assetUnavailable(), so only the message tells the two apart. It answers a
// posted job that finds its loader gone.
ExtractionFailure ExtractionFailure::loaderReleased()
{
    return {ExtractionFailureKind::assetUnavailable, QStringLiteral("VideoFrameLoader was released before extraction could start.")};
}

ExtractionFailure ExtractionFailure::assetUnavailable(const QString &path)
{
    return {ExtractionFailureKind::assetUnavailable, QStringLiteral("Unable to load video asset at ") + path + QLatin1Char('.')};
}

// The extraction accepts 0 up to and including the duration: 10 s of a 10 s asset passes, 10.1 s
// and NaN end here.
ExtractionFailure ExtractionFailure::invalidTime(double time, double duration)
{
    return {ExtractionFailureKind::invalidTime, QStringLiteral("Requested frame time ") + formatDouble(time)
                                                    + QStringLiteral("s is outside asset duration ")
                                                    + formatDouble(duration) + QStringLiteral("s.")};
}

ExtractionFailure ExtractionFailure::decoderMalfunction()
{
    return {ExtractionFailureKind::imageGeneratorDecoderMalfunction,
            QStringLiteral("AVAssetImageGenerator failed with AVFoundation -11821 and VideoToolbox -12911.")};
}

// Also answers a background load that gave way to foreground activity.
ExtractionFailure ExtractionFailure::superseded()
{
    return {ExtractionFailureKind::superseded, QStringLiteral("Frame request superseded by a newer request for the same display slot.")};
}

ExtractionFailure ExtractionFailure::cancelled()
{
    return {ExtractionFailureKind::cancelled, QStringLiteral("Frame request was cancelled before extraction completed.")};
}

} // namespace quorvel
