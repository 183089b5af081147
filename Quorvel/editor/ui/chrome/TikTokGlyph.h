#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace quorvel {

// TikTok's mark as the chrome draws it: a black plate with continuous corners and a faint white
// rim, holding a heavy music note that runs from cyan at its top-leading corner to pink at its
// bottom-trailing one. It fills whatever size it is given.
class TikTokGlyph : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 6;
    static constexpr double outlineWidth = 0.8;
    static constexpr double outlineOpacity = 0.12;
    // The note is set at 12 points; a glyph of that size fills a square of 12 × 15 / 13 points, as
    // the toolbar's 13-point symbols fill 15.
    static constexpr double noteSide = 12.0 * 15 / 13;
    static QColor gradientStart() { return QColor::fromRgbF(0.13f, 0.93f, 0.92f); }
    static QColor gradientEnd() { return QColor::fromRgbF(0.96f, 0.29f, 0.44f); }

    explicit TikTokGlyph(QWidget *parent = nullptr);

    // Draws the glyph filling `box`, the note at `scale` times its size (a tile drawn pressed
    // shrinks what it holds).
    static void paint(QPainter &painter, const QRectF &box, double scale = 1);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quorvel
