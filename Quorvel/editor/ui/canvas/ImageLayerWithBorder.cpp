/*
 * Draws one picture centred in the layer's frame under its rotation and opacity, with a border
 * while selected. Inputs pass through setInputs to a hidden child view that loads the picture, and
 * both that call and the view's own size report end in imageSizeReported, which keeps the fitted
 * size that the border is later drawn with. The widget's paint event and an outside painter share
 * paintLayer, so both show the same result.
 */
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"

#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QPainter>

namespace quorvel {

ImageLayerWithBorder::ImageLayerWithBorder(QWidget *parent, CanvasImageView::Decoder decoder)
    : QWidget(parent), m_image(new CanvasImageView(this, std::move(decoder)))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The picture is drawn by this layer under its transform; the view only loads it.
    m_image->hide();
    // The view is a whole number of pixels wide: the picture is fitted into the exact frame.
    m_image->setImageSizeHandler([this](QSizeF) {
        if (const std::optional<QSizeF> fitted = m_image->fittedSizeIn(m_inputs.frameRect.size()))
            imageSizeReported(*fitted);
    });
}

ImageLayerWithBorder::~ImageLayerWithBorder() = default;

void ImageLayerWithBorder::setInputs(const Inputs &inputs)
{
    // Stored first because the size handler set in the constructor fits against
    // m_inputs.frameRect, and a report arriving during the calls below must see the new frame.
    m_inputs = inputs;
    // Taken before the setters run, so the comparison after them shows whether they changed what
    // has to be loaded.
    const CanvasImageView::TaskKey before = m_image->taskKey();
    m_image->resize(inputs.frameRect.size().toSize());
    m_image->setCornerRadius(inputs.cornerRadius);
    m_image->setFlips(inputs.segment.flipHorizontal, inputs.segment.flipVertical);
    m_image->setCropRect(inputs.segment.cropRect);
    m_image->setSource(inputs.asset.playbackFileURL().toLocalFile(), inputs.asset.workspaceContentMD5);
    // A layer that is neither visible nor painted by another widget skips the load here; its later
    // appear() or show event asks the view for it.
    if ((isVisible() || m_paintedElsewhere) && m_image->taskKey() != before)
        m_image->reload();
    // Reported even without a reload, since a new frame changes the fitted size of a picture that
    // is already loaded.
    if (const std::optional<QSizeF> fitted = m_image->fittedSizeIn(inputs.frameRect.size()))
        imageSizeReported(*fitted);
    update();
}

void ImageLayerWithBorder::imageSizeReported(QSizeF size)
{
    // Set before the handler runs, so a handler that reads actualImageSize() gets the new value.
    m_actualImageSize = size;
    if (m_onImageSizeChanged)
        m_onImageSizeChanged(size);
    update();
}

void ImageLayerWithBorder::appear()
{
    // Needed because isVisible() stays false for a layer kept hidden, and setInputs would
    // otherwise not reload it. Nothing here clears the flag again.
    m_paintedElsewhere = true;
    m_image->appear();
}

void ImageLayerWithBorder::disappear()
{
    if (m_onImageSizeChanged)
        m_onImageSizeChanged(std::nullopt);
}

void ImageLayerWithBorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintLayer(painter);
}

void ImageLayerWithBorder::paintLayer(QPainter &painter) const
{
    const QRectF frame = m_inputs.frameRect;
    if (frame.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(m_inputs.transform.alpha, 0.0, 1.0));
    // The origin moves to the frame's centre before rotating, so the picture turns in place.
    // Rectangles are then centred on zero: a 200 by 100 frame becomes (-100, -50, 200, 100).
    painter.translate(frame.center());
    painter.rotate(m_inputs.transform.rotation);
    const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    CanvasImageView::paintPicture(painter, local, m_image->displayedImage(), m_inputs.cornerRadius);
    if (m_inputs.isSelected) {
        // Until a fitted size has been reported the border follows the whole frame.
        const QSizeF borderSize = m_actualImageSize.value_or(frame.size());
        QColor pink = CanvasMissingAssetMarker::pink();
        pink.setAlphaF(0.9f);
        painter.setPen(QPen(pink, 3));
        painter.setBrush(Qt::NoBrush);
        const QRectF border(-borderSize.width() / 2, -borderSize.height() / 2, borderSize.width(), borderSize.height());
        painter.drawPath(continuousRoundedRect(border, m_inputs.cornerRadius));
    }
    painter.restore();
}

void ImageLayerWithBorder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_image->appear();
}

void ImageLayerWithBorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    disappear();
}

} // namespace quorvel
