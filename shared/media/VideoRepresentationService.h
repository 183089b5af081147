#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/MediaError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// The entries of ffprobe's JSON report that inspection reads.
struct FFprobeMediaInfoStream {
    std::optional<QString> codecType;
    std::optional<QString> codecName;
    std::optional<QString> pixFmt;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> avgFrameRate;
    std::optional<QString> rFrameRate;
    // "4:3" for anamorphic HDV; "1:1", "0:1" or none for square pixels.
    std::optional<QString> sampleAspectRatio;
    std::optional<QMap<QString, QString>> tags;
    // The rotation of each side-data entry (none where an entry has none).
    std::optional<QList<std::optional<qint64>>> sideDataRotations;
};

struct FFprobeMediaInfoFormat {
    std::optional<QString> duration;
    std::optional<QString> size;
    std::optional<QString> creationTime;
};

struct FFprobeMediaInfoResponse {
    QList<FFprobeMediaInfoStream> streams;
    std::optional<FFprobeMediaInfoFormat> format;
};

struct VideoMediaInfo {
    int width = 0;
    int height = 0;
    int displayWidth = 0;
    int displayHeight = 0;
    double durationSeconds = 0;
    double frameRate = 0;
    bool hasAlpha = false;
    bool hasAudio = false;
    std::optional<QString> codecName;
    std::optional<QString> pixelFormat;
    qint64 fileSizeBytes = 0;
    int rotationDegrees = 0;
    std::optional<QString> creationTime;
    // The width of a stored pixel over its height (4/3 for HDV's 1440 pixels shown 1920 wide).
    double sampleAspect = 1;

    bool operator==(const VideoMediaInfo &) const = default;
};

struct VideoRepresentationPolicy {
    bool requiresCanonical = false;
    bool requiresWeb = false;
    QString canonicalFileExtension;
    QString canonicalMimeType;
    QString webFileExtension;
    QString webMimeType;
    int webMaxEdge = 512;
    int webMaxFrameRate = 8;

    bool operator==(const VideoRepresentationPolicy &) const = default;
};

struct GeneratedRepresentations {
    std::optional<QString> canonicalProxyPath;
    std::optional<QString> webProxyPath;
};

// The user setting for cloud video uploads ("FeatureFlags.UserSettings.cloudVideoUploadMode");
// an absent or unknown text reads as downscaleLargeVideos.
enum class CloudVideoUploadMode { original, downscaleLargeVideos };
CloudVideoUploadMode cloudVideoUploadMode();

// Errors of the domain "VideoRepresentationService", told apart by their numeric code.
class VideoRepresentationError : public MediaError {
public:
    VideoRepresentationError(int code, QString description) : MediaError(std::move(description)), m_code(code) {}
    static constexpr const char *domain = "VideoRepresentationService";
    int code() const { return m_code; }

private:
    int m_code;
};

// Inspection, proxy policy and proxy generation of video assets.
namespace VideoRepresentationService {

inline constexpr int canonicalMaxEdge = 2048;
inline constexpr int canonicalMaxFrameRate = 60;
inline constexpr qint64 largeFileBytes = 104'857'600;
inline constexpr double fastFrameRate = 8.0;
inline constexpr double inspectTimeoutSeconds = 30;
inline constexpr double proxyTimeoutSeconds = 1800;

// ---- Inspection ----------------------------------------------------------------------------
// One ffprobe run; its failures, JSON decoding errors (DecodingError) and codes 2007 and 2008
// are thrown.
QCoro::Task<VideoMediaInfo> inspectVideo(QString path, CancellationToken cancellation = {});
QStringList inspectArguments(const QString &path);
FFprobeMediaInfoResponse decodeReport(const QByteArray &json);
VideoMediaInfo mediaInfo(const FFprobeMediaInfoResponse &report, const QString &path, std::optional<qint64> fileSize);
int rotationDegrees(const FFprobeMediaInfoStream &stream);
std::optional<double> parseFrameRate(const std::optional<QString> &text);
bool hasAlphaChannel(const FFprobeMediaInfoStream &stream);
std::optional<QString> creationTime(const std::optional<QString> &tag, const QString &path);

// ---- Policy and proxies --------------------------------------------------------------------
VideoRepresentationPolicy decidePolicy(const QString &sourcePath, const VideoMediaInfo &info);
VideoRepresentationPolicy decidePolicy(const QString &sourcePath, const VideoMediaInfo &info, CloudVideoUploadMode mode);

// Writes the requested proxies (both from one decode when both are asked for), inspects and
// verifies each, and tries once more after a failure; after a second failure no output of
// this call is left behind.
QCoro::Task<GeneratedRepresentations> generateProxies(QString sourcePath, VideoMediaInfo info,
                                                      VideoRepresentationPolicy policy, bool needsCanonicalProxy,
                                                      bool needsWebProxy, std::optional<QString> canonicalOutputPath,
                                                      std::optional<QString> webOutputPath,
                                                      CancellationToken cancellation = {});

// The ffmpeg arguments of one attempt, before the platform's hardware rewrite.
QStringList bothProxiesArguments(const QString &sourcePath, const VideoMediaInfo &info,
                                 const VideoRepresentationPolicy &policy, const QString &canonicalOutputPath,
                                 const QString &webOutputPath);
QStringList singleProxyArguments(const QString &sourcePath, const VideoMediaInfo &info,
                                 const VideoRepresentationPolicy &policy, const QString &outputPath, bool web);

// Throws the first failed check (codes 2010 to 2017).
void verifyOutput(const VideoMediaInfo &output, const VideoMediaInfo &source, int maxEdge, bool expectAlpha);

} // namespace VideoRepresentationService
} // namespace quorvel
