#pragma once

#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"

#include <QRectF>
#include <QWidget>

#include <optional>

namespace quorvel {

// An image clip drawn the way playback draws it (its clip effect at the playhead, or the blend
// of its transition), with the pink selection border around its frame when selected. The widget
// covers the whole canvas and takes no pointer input.
class CanvasHelperImageLayer : public QWidget {
    Q_OBJECT

public:
    explicit CanvasHelperImageLayer(QWidget *parent = nullptr);

    // `border` is the frame the selection border goes round; none draws none.
    void setLayer(PlaybackLayer layer, std::optional<QRectF> border, double cornerRadius);
    const PlaybackLayer &layer() const { return m_layer; }
    // Draws `layer` and the border round `border`: what this widget paints, also for the pictures
    // the playback contents paint themselves.
    static void paint(QPainter &painter, const PlaybackLayer &layer, std::optional<QRectF> border, double cornerRadius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlaybackLayer m_layer;
    std::optional<QRectF> m_border;
    double m_cornerRadius = 0;
};

} // namespace quorvel
