#pragma once

#include "platform/foundation/BoundedFile.h"
#include "shared/broker-protocol/BrokerReplyRecords.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace quorvel {

struct QuorvelFCPMediaManifestRecord;

// The preview images of a workspace's media assets: which file to draw, the cache key of
// everything that changes the picture, and the drawing itself (a still image through Qt's image
// readers, a video frame through FFmpeg's decoders), always bounded by the preview size at
// decode time. Stateless.
class FinalCutBrokerAssetThumbnailService {
public:
    FinalCutBrokerAssetThumbnailService() = delete;

    // Selects both the decoder and the preview's encoding: png for still images, jpeg for video.
    enum class EncodedImageKind { jpeg, png };

    struct ThumbnailSource {
        QString url;                  // the file to decode, standardised
        QString representationToken;  // "resolved", or the preprocessed representation's kind
        EncodedImageKind imageKind = EncodedImageKind::jpeg;
    };

    // A source, or the complete reply that says why there is none.
    struct ThumbnailSourceResolution {
        std::optional<ThumbnailSource> source;
        QuorvelFinalCutAssetThumbnailReply failure;
    };

    struct EncodedThumbnail {
        QByteArray data;
        EncodedImageKind imageKind = EncodedImageKind::jpeg;
        qint64 pixelWidth = 0;
        qint64 pixelHeight = 0;
    };

    // A still image is read whole before it is decoded; no picture we preview is larger.
    static constexpr qint64 maximumStillImageBytes = 256 * BoundedFile::mebibyte;

    // The folder of cached previews inside a workspace.
    static QString cacheFolderRelativePath() { return QStringLiteral(".quorvel/fcp_thumbnail_cache"); }

    // 320 when absent, zero or negative; otherwise held between 128 and 640.
    static int previewSize(std::optional<qint64> maxPixelSize);

    static ThumbnailSourceResolution thumbnailSource(const QuorvelFCPMediaManifestRecord &record);
    // "source-size:<bytes>|source-modified:<seconds, six decimals>"; absent when unreadable.
    static std::optional<QString> sourceStamp(const QString &path);
    // "<asset id prefix>-<32 hex digits>-<size>". The asset id comes from a file an agent may
    // rewrite, so its prefix keeps only [A-Za-z0-9_-] (anything else becomes "_"): the key
    // names a file and must never reach outside the cache folder.
    static QString cacheKey(const QuorvelFCPMediaManifestRecord &record, const ThumbnailSource &source,
                            int maxPixelSize, const QString &sourceStamp);
    // The width and height an encoded image declares; absent when it cannot be read as one.
    // This and generateThumbnail draw in the "asset-previews" module, loaded by the first of
    // them, and throw LoadableModuleError when it cannot be loaded.
    static std::optional<QSize> imagePixelSize(const QByteArray &data);
    static std::optional<EncodedThumbnail> generateThumbnail(const ThumbnailSource &source, int maxPixelSize);

    // ---- The drawing itself, which the module runs (FinalCutBrokerAssetThumbnailDrawing.cpp) ----
    static std::optional<QSize> decodedImagePixelSize(const QByteArray &data);
    static std::optional<EncodedThumbnail> drawThumbnail(const ThumbnailSource &source, int maxPixelSize);
    // The middle, then 0.1 s, then the start of a clip; 0.1 s and 0 when the length is unknown.
    static QList<double> videoFrameTimes(std::optional<double> durationSeconds);
    static std::optional<QImage> videoFrame(const QString &path, int maxPixelSize);
    static std::optional<QImage> stillImageThumbnail(const QString &path, int maxPixelSize);
    static std::optional<QByteArray> encodedImageData(const QImage &image, EncodedImageKind kind);

    // Whether a regular file (after links) is at the path: devices and pipes are never decoded.
    static bool isRegularFile(const QString &path);
    static QString mimeType(EncodedImageKind kind);
    static QString fileExtension(EncodedImageKind kind);
};

} // namespace quorvel
