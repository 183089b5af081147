/*
 * Decodes a still picture in the background and paints it cropped, mirrored and fitted. A new
 * source on a visible view, or coming on screen, leads through reload to load, which keeps the
 * whole decoded picture in m_image. deriveDisplayedImage makes m_displayed from it, so a new crop
 * or flip needs no new decode. Painting and size reports both use m_displayed, which must
 * therefore be derived again before either follows a change.
 */
#include "Quorvel/editor/ui/canvas/CanvasImageView.h"

#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/playback-layers/StillPictureFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

std::optional<QImage> CanvasImageView::decodeImageFile(const QString &path)
{
    // A named pipe or a device in the workspace must never stall the decoder.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return decodeStillPictureFile(path, {maximumFileBytes, maximumPixels}, QStringLiteral("CanvasImageView"));
}

QSizeF CanvasImageView::fittedImageSize(QSizeF imageSize, QSizeF available)
{
    if (!(imageSize.width() > 0 && imageSize.height() > 0 && available.width() > 0 && available.height() > 0))
        return available;
    const double aspect = imageSize.width() / imageSize.height();
    // The tighter side decides: a 1600 by 800 picture, aspect 2, becomes 300 by 150 in a 300 by
    // 300 space, where width is short, and 400 by 200 in a 600 by 200 space, where height is.
    if (available.width() / available.height() < aspect)
        return {available.width(), available.width() / aspect};
    return {available.height() * aspect, available.height()};
}

CanvasImageView::CanvasImageView(QWidget *parent, Decoder decoder)
    : QWidget(parent), m_decoder(decoder ? std::move(decoder) : Decoder(decodeImageFile)),
      m_tasks(QStringLiteral("CanvasImageView"))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CanvasImageView::~CanvasImageView() = default;

CanvasImageView::TaskKey CanvasImageView::taskKey() const
{
    return {m_filePath.isEmpty() ? QString() : QDir::cleanPath(m_filePath), m_contentHash};
}

void CanvasImageView::setSource(const QString &filePath, const std::optional<QString> &contentHash)
{
    // Keys are compared after path cleaning, so going from "a//b.png" to "a/b.png" with the same
    // hash loads nothing. A hidden view just stores the source; appear loads it later.
    const TaskKey before = taskKey();
    m_filePath = filePath;
    m_contentHash = contentHash;
    if (taskKey() != before && isVisible())
        reload();
}

void CanvasImageView::setCropRect(const std::optional<SegmentCropRect> &cropRect)
{
    if (cropRect == m_cropRect)
        return;
    m_cropRect = cropRect;
    deriveDisplayedImage();
    reportImageSize();
    update();
}

void CanvasImageView::setFlips(bool horizontal, bool vertical)
{
    if (horizontal == m_flipHorizontal && vertical == m_flipVertical)
        return;
    m_flipHorizontal = horizontal;
    m_flipVertical = vertical;
    // Mirroring leaves width and height as they were, so unlike a new crop it needs no size
    // report.
    deriveDisplayedImage();
    update();
}

void CanvasImageView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void CanvasImageView::reload()
{
    m_tasks.start([this] { return load(); });
}

QCoro::Task<> CanvasImageView::load()
{
    const QString path = taskKey().fileURLPath;
    const FileSignature signature = FileSignature::of(path);
    // A changed file clears the old picture at once, so it does not stay on view during the
    // decode. The new signature is stored before the wait, where it marks which load is the
    // latest.
    if (m_lastLoadedSignature != signature) {
        m_image.reset();
        m_lastLoadedSignature = signature;
        deriveDisplayedImage();
        update();
    }
    // After a failed decode m_image is empty, so the next reload tries the file again even with an
    // unchanged signature.
    if (m_image)
        co_return;
    // The lambda takes copies of the decoder and the path, because it runs on another thread and
    // must not read the view's fields.
    QCoro::Task<std::optional<QImage>> decoding =
        BlockingExecutor::shared().runBlocking([decoder = m_decoder, path] { return decoder(path); }, m_tasks.token());
    std::optional<QImage> decoded = co_await std::move(decoding);
    // If a load of b.png stored its signature while a.png was being decoded, the two differ here
    // and the picture of a.png is discarded.
    if (m_tasks.token().isCancelled() || m_lastLoadedSignature != signature)
        co_return;
    m_image = std::move(decoded);
    deriveDisplayedImage();
    reportImageSize();
    update();
}

void CanvasImageView::deriveDisplayedImage()
{
    // The crop comes first, in the unmirrored picture's coordinates: a crop to the left half with
    // a horizontal flip shows the left half mirrored, where flipping first would show the right
    // half.
    m_displayed = m_image ? flipped(cropped(*m_image, m_cropRect), m_flipHorizontal, m_flipVertical) : QImage();
}

void CanvasImageView::reportImageSize()
{
    if (!m_image || !m_onImageSizeChanged)
        return;
    // fittedSizeIn returns none just when m_image is empty, which the test above ruled out, so the
    // dereference holds.
    m_onImageSizeChanged(*fittedSizeIn(QSizeF(size())));
}

void CanvasImageView::paintPicture(QPainter &painter, QRectF frame, const QImage &picture, double cornerRadius)
{
    if (picture.isNull() || frame.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addPath(continuousRoundedRect(frame, cornerRadius));
    // Intersecting keeps a clip the caller has already set; replacing it would let the picture
    // paint outside that area.
    painter.setClipPath(clip, Qt::IntersectClip);
    const QSizeF fitted = fittedImageSize(QSizeF(picture.size()), frame.size());
    const QRectF target(frame.center() - QPointF(fitted.width() / 2.0, fitted.height() / 2.0), fitted);
    painter.drawImage(target, picture);
    painter.restore();
}

std::optional<QSizeF> CanvasImageView::fittedSizeIn(QSizeF available) const
{
    if (!m_image)
        return std::nullopt;
    return fittedImageSize(QSizeF(m_displayed.size()), available);
}

void CanvasImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPicture(painter, QRectF(rect()), m_displayed, m_cornerRadius);
}

void CanvasImageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    appear();
}

void CanvasImageView::appear()
{
    // Without a hash the task key rests on the path alone, so setSource cannot notice new content
    // under the same path. The load still goes ahead.
    if (!m_contentHash) {
        LoggingService::warn(QStringLiteral("CanvasImageView"),
                             QStringLiteral("nil contentHash for ") + QFileInfo(m_filePath).fileName() +
                                 QStringLiteral("; `.task(id:)` restart on in-place file change will not fire until "
                                                "the ingest pipeline assigns workspaceContentMD5"));
    }
    // A picture already held is reported here, because load returns without a report when the file
    // is unchanged.
    reportImageSize();
    reload();
}

void CanvasImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportImageSize();
}

} // namespace quorvel
