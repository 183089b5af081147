#pragma once

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QColor>
#include <QString>

class QGraphicsDropShadowEffect;
class QPainter;

namespace quorvel {

// The square icon tile of the editor's toolbars: the accent look when primary, a neutral one
// otherwise, each with a resting, a hovered and a pressed fill (pressed wins).
struct ToolbarIconButtonStyle {
    bool isPrimary = false;
    double size = 28; // the tile's width and height, in points

    struct Look {
        QColor label;
        QColor fill;
        QColor outline;
        double shadowOpacity = 0; // black, radius 3, 1 point down, while hovered
        double scale = 1;
        bool operator==(const Look &) const = default;
    };
    Look look(bool hovering, bool pressed) const;

    static constexpr double cornerRadius = 8;
    static constexpr double outlineWidth = 0.5;
};

// A button drawn as a ToolbarIconButtonStyle tile with a symbol. Changes of hover ease in and
// out over 0.12 s, of the pressed state over 0.1 s; disabled, the tile is drawn at opacity 0.5
// and shows no hover.
class ToolbarIconButton : public HoverTrackingButton {
    Q_OBJECT
public:
    ToolbarIconButton(QString symbolName, ToolbarIconButtonStyle style, QWidget *parent = nullptr);

    const ToolbarIconButtonStyle &style() const { return m_style; }
    const QString &symbolName() const { return m_symbolName; }
    // Shown hovered: the pointer is over an enabled tile.
    bool showsHover() const { return isHovering() && isEnabled(); }
    // The look of the state the tile is in, once its animations have settled.
    ToolbarIconButtonStyle::Look targetLook() const;
    // The look as drawn now, possibly between two states.
    ToolbarIconButtonStyle::Look currentLook() const;

    QSize sizeHint() const override;

protected:
    // Draws the label centred in `tile`; the toolbar's symbol by default.
    virtual void paintLabel(QPainter &painter, const QRectF &tile, const QColor &color);
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

    FrameTicker *ticker() const { return m_ticker; }

private:
    void followState();
    // The hover shadow falls outside the tile: it is cast by an effect, on only while it shows.
    void castShadow(double opacity);

    QString m_symbolName;
    ToolbarIconButtonStyle m_style;
    AnimatedValue m_hover;
    AnimatedValue m_press;
    FrameTicker *m_ticker;
    QGraphicsDropShadowEffect *m_shadow;
};

} // namespace quorvel
