#pragma once

#include "Quorvel/editor/ui/canvas/CanvasImageView.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// One still picture placed on the canvas for a segment: its picture (loaded by a CanvasImageView
// the layer keeps off screen) drawn at the transform's opacity, rotated about the centre of the
// layer's frame, and, while selected, the pink border around the picture's real on-screen size.
// The widget covers the whole canvas and takes no pointer input.
class ImageLayerWithBorder : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SegmentModel segment;
        AssetModel asset;
        // The layer's display frame on the canvas.
        QRectF frameRect;
        SegmentTransformModel transform;
        QSizeF canvasSize;
        bool isSelected = false;
        double cornerRadius = 0;
    };

    explicit ImageLayerWithBorder(QWidget *parent = nullptr, CanvasImageView::Decoder decoder = {});
    ~ImageLayerWithBorder() override;

    void setInputs(const Inputs &inputs);
    // Told the fitted picture's size whenever it is reported, and none when the layer leaves.
    void setImageSizeHandler(std::function<void(std::optional<QSizeF>)> handler) { m_onImageSizeChanged = std::move(handler); }

    // For a layer another widget paints among its own layers (kept hidden itself): what coming on
    // screen does, the picture's load; from then on a new source loads at once.
    void appear();
    // What leaving the canvas does: the size handler is told none. Its owner calls it before the
    // layer goes, so no size outlives the layer that measured it.
    void disappear();
    // Draws the layer as it shows on the canvas, in the coordinates of the canvas.
    void paintLayer(QPainter &painter) const;

    const CanvasImageView &imageView() const { return *m_image; }
    const std::optional<QSizeF> &actualImageSize() const { return m_actualImageSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void imageSizeReported(QSizeF size);

    Inputs m_inputs;
    std::function<void(std::optional<QSizeF>)> m_onImageSizeChanged;
    std::optional<QSizeF> m_actualImageSize;
    bool m_paintedElsewhere = false;
    CanvasImageView *m_image = nullptr;
};

} // namespace quorvel
