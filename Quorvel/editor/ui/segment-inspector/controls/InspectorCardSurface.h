#pragma once

#include <QColor>
#include <QWidget>

namespace quorvel {

// The dark surface of the inspector's panels and cards (red 0.1, green 0.11, blue 0.13, opaque),
// drawn as a rounded rectangle of radius 8 with continuous corners, with light text on it whatever the window's palette.
// The corners outside it show the section behind.
class InspectorCardSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 8;
    static QColor surfaceColour() { return QColor::fromRgbF(0.1f, 0.11f, 0.13f, 1); }

    explicit InspectorCardSurface(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quorvel
