#pragma once

#include "shared/ui-kit/AppButtonStyle.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QPainterPath>

#include <functional>
#include <optional>
#include <tuple>

namespace quorvel {

class ShadowUnderlay;

// A button that tracks whether the pointer is over it; the kit's buttons draw their hover look
// from it.
class HoverTrackingButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    bool isHovering() const { return m_hovering; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovering = false;
};

// The hover and press fractions of a kit button, moving with the kit's timings (at once when the
// desktop reduces motion), and the frames that redraw the button meanwhile.
class ButtonMotion {
public:
    explicit ButtonMotion(QAbstractButton *button);
    void setHovering(bool hovering);
    double hover() const { return m_hover.value(); }
    double press() const { return m_press.value(); }

private:
    void setPressed(bool pressed);

    AnimatedValue m_hover{0};
    AnimatedValue m_press{0};
    FrameTicker *m_ticker;
};

// The companion's text button: an optional leading symbol and a title, in one of five kinds and
// three sizes, optionally as wide as its container. Clicking calls action once. Its look in each
// state (hover, pressed, disabled) comes from AppButtonStyle.
class AppButton : public HoverTrackingButton {
    Q_OBJECT
public:
    AppButton(QString title, std::optional<QString> icon, AppButtonKind kind, AppButtonSize size, bool fullWidth,
              std::function<void()> action, QWidget *parent = nullptr);

    AppButtonKind kind() const { return m_kind; }
    AppButtonSize buttonSize() const { return m_size; }
    // The look of the state the button is in, and the look drawn now: on its way there from the
    // last state (hover and press move with the kit's timings), or the same once settled.
    AppButtonLook currentLook() const;
    AppButtonLook drawnLook() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The symbol's font (its own glyph size, semibold) and the title's, at a pressed scale.
    QFont symbolFont(double scale) const;
    QFont titleFont(double scale) const;
    // The symbol, the gap and the title side by side, unscaled.
    QSizeF labelSize() const;
    // The body's outline and the shadow it casts beside the button, both at the look's scale.
    QPainterPath bodyShape(const AppButtonLook &look) const;
    void paintShadow(QPainter &painter) const;

    std::optional<QString> m_icon;
    AppButtonKind m_kind;
    AppButtonSize m_size;
    bool m_fullWidth;
    ButtonMotion m_motion;
    // A primary button's shadow, cast on its parent so the button's frame is its body.
    ShadowUnderlay *m_shadow = nullptr;
    std::tuple<QRgb, double, double, double> m_shadowDrawn{};
};

// A square button that shows only a symbol, with a hover look and an active (toggled-on) look.
class IconButton : public HoverTrackingButton {
    Q_OBJECT
public:
    IconButton(QString icon, QRgb tone, double size, bool active, std::function<void()> action,
               QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // The look of the present state, and the look drawn now (see AppButton).
    IconButtonLook currentLook() const;
    IconButtonLook drawnLook() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The look drawn now for one active flag, hover and press blended in.
    IconButtonLook drawnLook(bool active) const;

    QString m_icon;
    QRgb m_tone;
    double m_size;
    bool m_active;
    ButtonMotion m_motion;
    // How far the active look is shown: turning active on or off moves with the hover spring.
    AnimatedValue m_activeFraction;
    FrameTicker *m_activeTicker;
};

} // namespace quorvel
