#pragma once

#include "shared/ui-kit/SystemColors.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace quorvel {

// What the canvas draws in place of a layer whose asset is gone: a pale pink rectangle for an
// image, an orange circle for a sticker, a green rounded rectangle for a video, each a small
// shape at the centre of the layer's frame so the user still sees where the clip sits.
class CanvasMissingAssetMarker : public QWidget {
    Q_OBJECT

public:
    enum class Kind { image, sticker, video };

    // Canvas colours of the markers and the selection border: the system colours, as the rest of
    // the editor draws them in its dark appearance.
    static QColor pink() { return SystemColors::pink(); }
    static QColor orange() { return SystemColors::orange(); }
    static QColor green() { return SystemColors::green(); }

    explicit CanvasMissingAssetMarker(Kind kind, QWidget *parent = nullptr);

    // `frame` is the layer's frame (a video's slot when it has one), in this widget's coordinates.
    void setMarker(QRectF frame, bool isSelected, double cornerRadius);
    // The marker's own rectangle: a quarter of the frame for an image, a circle of a sixth of the
    // frame's width for a sticker, a third of the frame for a video; centred on the frame.
    QRectF markerRect() const;
    static QRectF markerRect(Kind kind, QRectF frame);
    // Draws the marker of `kind` for a layer of `frame`: what this widget paints, also for the
    // layers the playback contents paint themselves.
    static void paint(QPainter &painter, Kind kind, QRectF frame, bool isSelected, double cornerRadius);
    Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QRectF m_frame;
    bool m_isSelected = false;
    double m_cornerRadius = 0;
};

} // namespace quorvel
