#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/MediaError.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// Renders one still image into a short clip: looped for the duration, scaled so its longer
// side is at most 2048 pixels, padded to even dimensions on transparent black, and encoded as
// ProRes 4444 in a ".mov" when the image has transparency, else as H.264 in an ".mp4".
namespace ImageToVideoService {

inline constexpr int maximumEdge = 2048;
inline constexpr double ffmpegTimeoutSeconds = 1800;

class ImageToVideoError : public MediaError {
public:
    enum class Case { sourceFileMissing, unsupportedImageFormat, conversionFailed };

    static ImageToVideoError sourceFileMissing(const QString &path);
    static ImageToVideoError unsupportedImageFormat(const QString &path);
    // stderr of a failed ffmpeg, else the underlying error's text.
    static ImageToVideoError conversionFailed(const QString &stderrText, const std::optional<QString> &underlying);

    Case errorCase() const { return m_case; }

private:
    ImageToVideoError(Case errorCase, QString description) : MediaError(std::move(description)), m_case(errorCase) {}
    Case m_case;
};

QCoro::Task<QString> convertImage(QString imagePath, QString outputDirectory, QString baseName, int frameRate,
                                  double duration, CancellationToken cancellation = {});
// Nothing when the image cannot be decoded.
std::optional<bool> imageHasAlpha(const QString &imagePath);
QString videoFilter();
QStringList ffmpegArguments(const QString &imagePath, int frameRate, double duration);
// The whole argument list of one conversion, output path last.
QStringList conversionArguments(const QString &imagePath, int frameRate, double duration, bool hasAlpha,
                                const QString &outputPath);

} // namespace ImageToVideoService
} // namespace quorvel
