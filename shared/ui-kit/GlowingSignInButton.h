#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QList>

class QPainter;
class QTimer;

#include <functional>

namespace quorvel {

// A large call-to-action button with a coloured glow, a lifted hover look, a pressed look and a
// light sweep across its face when the pointer enters. The sign-in screens use it for their
// provider buttons.
class GlowingSignInButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double buttonWidth = 280;
    static constexpr double buttonHeight = 48;
    static constexpr double cornerRadius = 12;

    GlowingSignInButton(QString title, QColor backgroundColor, QColor foregroundColor, QList<QColor> glowColors,
                        bool isDisabled, QIcon icon, std::function<void()> action, QWidget *parent = nullptr);

    // A colour lighter by `delta` in each of red, green and blue, clamped; alpha kept. A colour
    // without an RGB form is returned unchanged.
    static QColor lightened(const QColor &color, double delta);

    // The look of a state: the glow, the shadow, the lift and the opacity of the face.
    struct Look {
        double glowOpacity;
        double shadowOpacity;
        double shadowRadius;
        double shadowY;
        double scale;
        double offsetY;
        double opacity;
        bool operator==(const Look &) const = default;
    };
    static Look look(bool hovered, bool pressed, bool disabled);

    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    const QList<QColor> &glowColors() const { return m_glowColors; }
    // Where the light sweep's leading edge now is, in face widths.
    double shimmerOffset() const { return m_shimmer.value(); }

    void setHovered(bool hovered);
    QSize sizeHint() const override;

    // Buttons stacked closer than their glows reach hand the glow and the shadow to the widget
    // that holds them: the button keeps only room for its lifted face, so a neighbour's glow room
    // never covers its face and takes its clicks. The holder paints `paintBackdrop` under the
    // button, at `backdropRect`, which the button repaints while it moves.
    static constexpr double liftRoom = 4;
    void setBackdropPaintedByParent(bool painted);
    bool backdropPaintedByParent() const { return m_backdropOutside; }
    QRect backdropRect() const; // in the parent's coordinates
    void paintBackdrop(QPainter &painter) const; // on the parent's painter

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void setPressed(bool pressed, const KitTiming &timing);
    bool animating() const;
    double margin() const;
    QRectF face() const;
    Look currentLook() const;
    void paintGlowAndShadow(QPainter &painter, const QRectF &face, const Look &look) const;
    void frameAdvanced();
    void kickFrames();

    QColor m_background;
    QColor m_foreground;
    QList<QColor> m_glowColors;
    bool m_disabled;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_backdropOutside = false;
    AnimatedValue m_hover{0};
    AnimatedValue m_press{0};
    AnimatedValue m_shimmer{-1};
    FrameTicker *m_ticker;
    QTimer *m_backdropFrames;
};

} // namespace quorvel
