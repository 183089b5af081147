#pragma once

// The panel's hover-aware buttons: one widget that paints any of the panel's button looks around
// a content widget (or a label its subclass paints), easing between looks as the pointer and
// the press change.

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QImage>
#include <QPainterPath>

#include <functional>

namespace quorvel {

class ShadowUnderlay;

enum class FCPButtonStyleKind { iconHover, actionHover, libraryChip, libraryPickerRow, popoverRow, plain };

// A button look with its parameters, chosen when the button is made.
struct FCPButtonStyle {
    FCPButtonStyleKind kind = FCPButtonStyleKind::actionHover;
    double size = 0;         // icon: the square side
    double cornerRadius = 0; // icon: the corner radius
    bool isCurrentlyBound = false;

    static FCPButtonStyle icon(double size, double cornerRadius) { return {FCPButtonStyleKind::iconHover, size, cornerRadius}; }
    static FCPButtonStyle action() { return {FCPButtonStyleKind::actionHover}; }
    static FCPButtonStyle libraryChip() { return {FCPButtonStyleKind::libraryChip}; }
    static FCPButtonStyle libraryPickerRow(bool bound) { return {FCPButtonStyleKind::libraryPickerRow, 0, 0, bound}; }
    static FCPButtonStyle popoverRow() { return {FCPButtonStyleKind::popoverRow}; }
    // The plain style: the content drawn as it is, whatever the pointer does.
    static FCPButtonStyle plain() { return {FCPButtonStyleKind::plain}; }
    bool operator==(const FCPButtonStyle &) const = default;
};

// The look of a style in one state. Styles that are not enabled-aware ignore the enabled flag.
FCPButtonLook buttonLook(const FCPButtonStyle &style, FCPButtonInput input, const QColor &accent);

// The outline of a style's shape in a rectangle (none for the action style).
QPainterPath buttonShape(const FCPButtonStyle &style, const QRectF &rect);

// A look part-way between two others; colours and numbers are mixed, flags come from `to`.
FCPButtonLook mixedLook(const FCPButtonLook &from, const FCPButtonLook &to, double fraction);

// The accent colour the panel tints chips, borders and selections with.
QColor panelAccent();

class FCPStyledButton : public HoverTrackingButton {
    Q_OBJECT
public:
    // `content` (may be null) is laid out over the whole button; a subclass may paint instead.
    FCPStyledButton(FCPButtonStyle style, QWidget *content, std::function<void()> action, QWidget *parent = nullptr);

    const FCPButtonStyle &buttonStyle() const { return m_style; }
    // The look the state asks for now (the painted one eases towards it).
    FCPButtonLook targetLook() const;
    QWidget *content() const { return m_content; }
    // How opaque the whole button is drawn while disabled (1 unless a caller dims it).
    void setDisabledOpacity(double opacity);
    double drawnOpacity() const { return isEnabled() ? 1.0 : m_disabledOpacity; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Only the drawn shape takes presses: a rounded corner or a capsule's end lets them through.
    bool hitButton(const QPoint &position) const override;
    // The look being painted, part-way through an animation or settled.
    FCPButtonLook paintedLook() const;
    // How opaque the whole drawing is painted by the scale-and-shadow effect.
    double wholeOpacity() const;
    // The rectangle of the style's shape. The press scale and the hover shadow apply to the whole
    // drawing, label included, after it is painted.
    QRectF body() const { return QRectF(rect()); }

private:
    class Overlay;
    class PressEffect;
    void restyle(bool pressChange);
    // The hover shadow, cast on an underlay beside the button from the last picture of its drawing.
    void paintShadow(QPainter &painter) const;
    void keepPicture(const QImage &picture, QPoint offset);

    FCPButtonStyle m_style;
    QWidget *m_content = nullptr;
    Overlay *m_overlay = nullptr;
    PressEffect *m_effect = nullptr;
    ShadowUnderlay *m_shadow = nullptr;
    QImage m_picture;
    QPoint m_pictureOffset;
    double m_disabledOpacity = 1;
    FCPButtonLook m_from;
    FCPButtonLook m_to;
    AnimatedValue m_progress{1};
    FrameTicker *m_ticker;
};

} // namespace quorvel
