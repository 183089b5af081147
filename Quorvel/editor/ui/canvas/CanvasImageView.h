#pragma once

#include "Quorvel/editor/ui/canvas/FileSignature.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// One still picture of the canvas (an image clip, a still sticker): the file decoded off the UI
// thread, cut to the clip's crop, mirrored by its flips, drawn aspect-fitted inside the widget's
// rectangle and clipped to its rounded corners. A file is decoded again only when its signature
// (path, modification time, size) changed; a decode that comes back after the file or the source
// changed again is dropped, because a newer load owns the view.
class CanvasImageView : public QWidget {
    Q_OBJECT

public:
    // Turns a file into a picture; runs on a blocking thread. None when it cannot.
    using Decoder = std::function<std::optional<QImage>(const QString &path)>;
    // What restarts the load: the cleaned path and the content hash the asset pipeline knows.
    struct TaskKey {
        QString fileURLPath;
        std::optional<QString> contentHash;
        bool operator==(const TaskKey &) const = default;
    };

    // Larger files are refused, and pictures of more pixels decoded smaller where their format
    // allows, else refused, in words: workspace files may come from an agent.
    static constexpr qint64 maximumFileBytes = 256LL * 1024 * 1024;
    static constexpr qint64 maximumPixels = qint64(1) << 27;

    // Regular files only, read whole through the bounded reader, decoded under the process's
    // allocation ceiling; none for anything else.
    static std::optional<QImage> decodeImageFile(const QString &path);
    // The size a picture of `imageSize` takes aspect-fitted into `available`; `available` itself
    // when either has an empty extent.
    static QSizeF fittedImageSize(QSizeF imageSize, QSizeF available);
    // Draws `picture` aspect-fitted and centred in `frame`, clipped to its rounded corners.
    static void paintPicture(QPainter &painter, QRectF frame, const QImage &picture, double cornerRadius);

    explicit CanvasImageView(QWidget *parent = nullptr, Decoder decoder = {});
    ~CanvasImageView() override;

    // Loads again when the key changed (and the view is on screen).
    void setSource(const QString &filePath, const std::optional<QString> &contentHash);
    void setCropRect(const std::optional<SegmentCropRect> &cropRect);
    void setFlips(bool horizontal, bool vertical);
    void setCornerRadius(double radius);
    // Told the on-screen size of the fitted picture whenever it may have changed; never while
    // there is no picture.
    void setImageSizeHandler(std::function<void(QSizeF)> handler) { m_onImageSizeChanged = std::move(handler); }
    // The fitted picture's size in a frame of `available`; none while there is no picture.
    std::optional<QSizeF> fittedSizeIn(QSizeF available) const;

    TaskKey taskKey() const;
    const std::optional<QImage> &image() const { return m_image; }
    const std::optional<FileSignature> &lastLoadedSignature() const { return m_lastLoadedSignature; }
    // The picture as drawn: cropped, then mirrored.
    const QImage &displayedImage() const { return m_displayed; }
    // Runs the load task again.
    void reload();
    // What coming on screen does: the missing-hash warning, the size report and the load. A
    // layer that draws this view's picture itself calls it when it comes on screen.
    void appear();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    void deriveDisplayedImage();
    void reportImageSize();

    QString m_filePath;
    std::optional<QString> m_contentHash;
    std::optional<SegmentCropRect> m_cropRect;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    double m_cornerRadius = 0;
    std::function<void(QSizeF)> m_onImageSizeChanged;
    Decoder m_decoder;
    std::optional<QImage> m_image;
    std::optional<FileSignature> m_lastLoadedSignature;
    QImage m_displayed;
    TaskScope m_tasks; // last: no load resumes after the view's fields are gone
};

} // namespace quorvel
