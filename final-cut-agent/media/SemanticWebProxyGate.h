#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <string>

namespace quorvel {

// What the upload gate needs to know of a video.
struct VideoProbe {
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
    std::optional<double> durationSeconds;
    qint64 sizeBytes = 0;
    std::optional<int> audioStreamIndex;

    bool operator==(const VideoProbe &) const = default;
};

// Code 1: no usable video stream; code 2: the stream has no usable dimensions.
class SemanticWebProxyGateError : public QuorvelError {
public:
    static constexpr const char *domain = "SemanticWebProxyGate";
    SemanticWebProxyGateError(int code, QString description);
    int code() const { return m_code; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_description;
    std::string m_what;
};

// Decides whether a video is light enough to upload for AI analysis as it is, or must first be
// turned into a lightweight proxy: above 8 fps, above 512 pixels on the longer side, or at 20 MiB
// per minute (20 MiB in all without a duration) it needs one.
namespace SemanticWebProxyGate {

inline constexpr double maxFramesPerSecond = 8;
inline constexpr int maxLongerSide = 512;
inline constexpr qint64 maxBytesPerMinute = 20 * 1024 * 1024;

// One ffprobe run. Throws the runner's error, nlohmann's parse error or SemanticWebProxyGateError.
QCoro::Task<VideoProbe> probe(QString videoPath);
// The probe from ffprobe's JSON output; the path gives the error text's name and the size on disk.
VideoProbe probeFromOutput(const QByteArray &output, const QString &videoPath);
bool shouldUseUploadProxy(const VideoProbe &probe);

} // namespace SemanticWebProxyGate

} // namespace quorvel
