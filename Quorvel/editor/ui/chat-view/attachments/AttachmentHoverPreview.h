#pragma once

// The popover content of an attachment chip: the asset's name, a still for pictures and videos,
// and rows of facts (type, pixel size, duration, frame rate, audio track, sample rate, channels,
// bitrate, file size, MIME type). The asset's own fields and metadata come first; what they lack
// is read from the file itself, through ffprobe for time-based media and QImageReader for
// pictures. The probes run when the popover opens, for as long as they take, and stop when it
// closes.

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"

#include <QCoroTask>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QSize>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quorvel {

class AttachmentPreviewArea;

struct AttachmentMetadataRow {
    QString label;
    QString value;
    QString id() const { return label + QLatin1Char('-') + value; }
    bool operator==(const AttachmentMetadataRow &) const = default;
};

namespace AttachmentPreviewFacts {

enum class VisualPreviewKind { video, image, none };

struct VideoFacts {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> frameRate;
    std::optional<bool> hasAudioTrack;
    bool operator==(const VideoFacts &) const = default;
};

struct AudioMetadata {
    std::optional<double> sampleRate;
    std::optional<int> channels;
    std::optional<double> bitRate;
    bool operator==(const AudioMetadata &) const = default;
};

// How much of an ffprobe report is read.
inline constexpr qsizetype probeReportLimit = 1024 * 1024;
// The largest picture file whose header is read for its size.
inline constexpr qint64 imageFileLimit = 64 * 1024 * 1024;

QString attachmentSymbolName(AssetModelType type);
QString typeName(AssetModelType type);
VisualPreviewKind visualPreviewKind(const AssetModel &asset);
std::optional<QSize> metadataPixelSize(const AssetModel &asset);
std::optional<double> metadataFrameRate(const AssetModel &asset);
// "true", "1", "yes" and "false", "0", "no" after trimming and case folding; anything else unknown.
std::optional<bool> metadataHasAudioTrack(const AssetModel &asset);
std::optional<quint64> resolvedFileSize(const AssetModel &asset);
std::optional<QString> resolvedMimeType(const AssetModel &asset);

// Facts from ffprobe's JSON report ("-show_streams"); a quarter-turned video swaps its size.
VideoFacts videoFactsFromProbeReport(const QByteArray &report);
AudioMetadata audioFactsFromProbeReport(const QByteArray &report);
// The stored size of a picture, turned by its EXIF orientation (5 to 8 swap the sides).
std::optional<QSize> imagePixelSize(const QByteArray &imageBytes);

QString formatBitrate(double bitsPerSecond);
// A file's size as the system's file byte counter writes it: decimal units, kilobytes at the
// least and gigabytes at the most, whole KB, MB to one place and GB to two (ties to even), in
// the locale's digits and separators.
QString formatFileByteCount(quint64 bytes, const QLocale &locale = QLocale());
QString formatDuration(double seconds);
QList<AttachmentMetadataRow> makeMetadataRows(const AssetModel &asset, std::optional<QSize> pixelSize,
                                              std::optional<double> frameRate, std::optional<bool> hasAudioTrack,
                                              const std::optional<AudioMetadata> &audio);

// The probes, for the file wherever it lies (an asset may reference a file outside the project);
// each gives nothing for a file that is not a local regular file or that cannot be read.
QCoro::Task<std::optional<VideoFacts>> loadVideoMetadata(QUrl url, CancellationToken token);
QCoro::Task<std::optional<AudioMetadata>> loadAudioMetadata(QUrl url, CancellationToken token);
QCoro::Task<std::optional<QSize>> loadImagePixelSize(QUrl url, CancellationToken token);
// The local path of `url` when it names a regular file: a pipe or a device would hold a probe
// until its deadline, or a reader for good.
std::optional<QString> readablePath(const QUrl &url);

} // namespace AttachmentPreviewFacts

class AttachmentHoverPreview : public QFrame {
    Q_OBJECT
public:
    static constexpr int previewWidth = 280;
    static constexpr QSize thumbnailRequestSize{420, 240};

    explicit AttachmentHoverPreview(AssetModel asset, QWidget *parent = nullptr);
    ~AttachmentHoverPreview() override;

    const AssetModel &asset() const { return m_asset; }
    const QList<AttachmentMetadataRow> &metadataRows() const { return m_rows; }
    bool hasFinishedLoading() const { return m_hasFinished; }
    bool showsThumbnail() const { return !m_thumbnail.isNull(); }

signals:
    void loaded();

private:
    QCoro::Task<> loadPreview();
    void showRows();

    AssetModel m_asset;
    QList<AttachmentMetadataRow> m_rows;
    QImage m_thumbnail;
    bool m_hasFinished = false;
    AttachmentPreviewArea *m_previewArea = nullptr;
    QWidget *m_spinner = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    TaskScope m_tasks{QStringLiteral("AttachmentHoverPreview")};
};

} // namespace quorvel
