/*
 * Paints the picker's buttons by hand and animates their hover look. Entering or leaving moves one
 * animated value between 0 and 1, and the paint code reads it back through `eased()` and
 * `drawnScale()` for growth, opacity and colour. A size hint includes the full hover growth, while
 * painting shrinks back to the resting shape and scales up from there, so a button grows without
 * leaving its bounds or moving its neighbours. For this to hold, the growth factor must be the
 * same in a class's size hint, resting shape and drawn scale.
 */
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace PickerPainting;

namespace {

// Scales the painter about the widget's centre.
void scaleAboutCentre(QPainter &painter, const QWidget *widget, double scale)
{
    // The centre is taken in floating point: QRect::center() works in whole pixels and would be
    // half a pixel off for even sizes, making the button drift as it grows. The painter keeps this
    // transform, so what is drawn afterwards grows too.
    const QPointF centre = QRectF(widget->rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

// The rect of the widget drawn without its hover growth: the growth stays inside the widget.
QRectF restingRect(const QWidget *widget, double maxScale)
{
    // Undoes the growth that grownSize() added, half on each side. At 1.05 a widget 105 wide has
    // an inset of about 0.0476, which takes off 5 and leaves a centred 100; scaling that by 1.05
    // fills the 105 again.
    const QRectF bounds = widget->rect();
    const double inset = 1 - 1 / maxScale;
    return bounds.adjusted(bounds.width() * inset / 2, bounds.height() * inset / 2, -bounds.width() * inset / 2,
                           -bounds.height() * inset / 2);
}

// toSize() rounds to the nearest whole number and may lose a fraction, so one extra pixel each way
// makes up for it. A 100 by 28 content at 1.05 is 105 by 29.4, which rounds to 105 by 29 and
// becomes 106 by 30.
QSize grownSize(QSizeF size, double maxScale) { return QSizeF(size * maxScale).toSize() + QSize(1, 1); }

// A colour part way from `rest` to `hovered`.
QColor blended(const QColor &rest, const QColor &hovered, double t)
{
    // The clamp keeps each channel between its two ends, as QColor::fromRgbF expects components in
    // range. Alpha is blended like the other channels.
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * std::clamp(t, 0.0, 1.0)); };
    return QColor::fromRgbF(lerp(rest.redF(), hovered.redF()), lerp(rest.greenF(), hovered.greenF()),
                            lerp(rest.blueF(), hovered.blueF()), lerp(rest.alphaF(), hovered.alphaF()));
}

// Runs left to right. A selected chip ignores `hover` and goes from `first` at 0.3 to `second` at
// `secondOpacity`; an unselected one has two equal stops, a flat fill that rises from 0.06 to
// 0.12, so paintChip() can take a gradient in both cases.
QLinearGradient chipBackgroundGradient(const QRectF &rect, bool isSelected, double hover, const QColor &first,
                                       const QColor &second, double secondOpacity)
{
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    if (isSelected) {
        QColor a = first;
        a.setAlphaF(0.3f);
        QColor b = second;
        b.setAlphaF(float(secondOpacity));
        gradient.setColorAt(0, a);
        gradient.setColorAt(1, b);
    } else {
        const QColor fill = white(0.06 + 0.06 * std::clamp(hover, 0.0, 1.0));
        gradient.setColorAt(0, fill);
        gradient.setColorAt(1, fill);
    }
    return gradient;
}

// The open pill's row: "play.fill" in the plain 12-point system font, "Open" in the 13-point
// semibold one.
PickerButtonLabel openPillLabel()
{
    PickerButtonLabel label{QStringLiteral("play.fill"), 12, QStringLiteral("Open"), 13, QFont::DemiBold};
    label.symbolWeight = QFont::Normal;
    return label;
}

void paintChip(QPainter &painter, const QRectF &rect, const QLinearGradient &fill, const QColor &outline)
{
    QPainterPath capsule;
    // Half a pixel of inset keeps the 1-wide outline, which straddles the path, inside `rect`
    // rather than spilling over its edge.
    capsule.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2, rect.height() / 2);
    painter.fillPath(capsule, fill);
    // An unselected chip at rest passes an outline of zero opacity, and the stroke is skipped.
    // When it is drawn, the pen stays set on the painter; the label painted next sets its own.
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 1));
        painter.drawPath(capsule);
    }
}

} // namespace

// Measures with the same fonts that paint() draws with; if the two differ, the label is no longer
// centred. Spacing counts only when both parts are present, and the height is that of the taller
// font. A symbol 14.2 wide, spacing 6 and a text 30.5 wide give 50.7, rounded up to 51. With both
// parts empty the size is 0 by 0.
QSizeF PickerButtonLabel::size() const
{
    double width = 0;
    double height = 0;
    if (!symbol.isEmpty()) {
        const QFontMetricsF metrics(pickerFont(symbolSize, symbolWeight.value_or(weight)));
        width += metrics.horizontalAdvance(glyph(symbol));
        height = metrics.height();
    }
    if (!text.isEmpty()) {
        const QFontMetricsF metrics(pickerFont(textSize, weight));
        width += (symbol.isEmpty() ? 0 : spacing) + metrics.horizontalAdvance(text);
        height = std::max(height, metrics.height());
    }
    return {std::ceil(width), std::ceil(height)};
}

// Centres symbol and text as one row, then draws them left to right, with `x` as the running edge.
// The colour comes from the caller, not from the label's own `color`, so a button can pass a hover
// shade. Saving and restoring keeps the font and pen from leaking out.
void PickerButtonLabel::paint(QPainter &painter, const QRectF &rect, const QColor &drawnColor) const
{
    const QSizeF whole = size();
    double x = rect.center().x() - whole.width() / 2;
    painter.save();
    painter.setPen(drawnColor);
    if (!symbol.isEmpty()) {
        painter.setFont(pickerFont(symbolSize, symbolWeight.value_or(weight)));
        const double width = QFontMetricsF(painter.font()).horizontalAdvance(glyph(symbol));
        // The extra unit of width is slack against rounding, since drawText() may clip text that
        // does not fit its rectangle.
        painter.drawText(QRectF(x, rect.top(), width + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, glyph(symbol));
        x += width + spacing;
    }
    if (!text.isEmpty()) {
        painter.setFont(pickerFont(textSize, weight));
        painter.drawText(QRectF(x, rect.top(), rect.right() - x + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    painter.restore();
}

// The click handler owns the moved-in action and tests it first, because calling an empty
// std::function would throw. Without a focus policy, a click does not take keyboard focus from
// another widget such as a text field.
PickerButton::PickerButton(std::function<void()> action, QWidget *parent, double hoverSeconds)
    : HoverTrackingButton(parent), m_hoverSeconds(hoverSeconds),
      m_hoverFrames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void PickerButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    // acceptsHover() is asked at the moment of entry, so a card button that is disabled then keeps
    // its resting look.
    setShownHover(acceptsHover());
}

void PickerButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    // Leaving drops the hover without asking acceptsHover(), so a button disabled under the
    // pointer still goes back to rest.
    setShownHover(false);
}

// Starts a transition only when the state really changes, so a repeated call does not restart the
// easing. The frame ticker's condition is that `m_hover` has not settled, hence the kick comes
// after the transition has been started.
void PickerButton::setShownHover(bool shown)
{
    if (shown != m_shownHover) {
        m_shownHover = shown;
        transition(m_hover, shown ? 1.0 : 0.0, KitTiming{KitCurve::easeOut, m_hoverSeconds});
        m_hoverFrames->kick();
    }
    update();
}

double PickerButton::hoverProgress() const
{
    // The clamp holds eased() between its two ends, and with it the scale within the room the size
    // hint reserved. Halfway, eased(0.9, 1.0) gives 0.95.
    return std::clamp(m_hover.value(), 0.0, 1.0);
}

// ---- Generic buttons --------------------------------------------------------------------------

LabelledPickerButton::LabelledPickerButton(PickerButtonLabel label, QSizeF padding, double hoverScale,
                                           std::function<void()> action, QWidget *parent)
    // The labelled buttons (plain, hero, gradient) ease a little slower than the chips and card buttons.
    : PickerButton(std::move(action), parent, 0.15), m_label(std::move(label)), m_padding(padding), m_hoverScale(hoverScale)
{
}

// Padding counts on both sides before the growth is applied. A 60 by 16 label with padding 20 by
// 10 is 100 by 36; at 1.05 that is 105 by 37.8, so the hint is 106 by 39.
QSize LabelledPickerButton::sizeHint() const { return grownSize(m_label.size() + m_padding * 2, m_hoverScale); }

QRectF LabelledPickerButton::restingShape() const { return restingRect(this, m_hoverScale); }

void PickerPlate::paint(QPainter &painter, const QRectF &shape) const
{
    const QRectF edge = shape.adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius turns into half the inset height: a shape 24 high has an edge 23 high and
    // a corner of 11.5.
    const double corner = radius < 0 ? edge.height() / 2 : radius;
    QPainterPath path;
    path.addPath(continuousRoundedRect(edge, corner));
    painter.fillPath(path, fill);
    if (stroke.alpha() > 0) {
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
}

void PickerPlateView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate covers the whole widget. Its `padding` plays no part in this painting.
    m_plate.paint(painter, rect());
}

HoverScaleButton::HoverScaleButton(PickerButtonLabel label, std::function<void()> action, QWidget *parent,
                                   std::optional<PickerPlate> plate)
    : LabelledPickerButton(std::move(label), plate ? QSizeF(plate->padding, plate->padding) : QSizeF(0, 0), 1.05,
                           std::move(action), parent)
    , m_plate(plate)
{
}

void HoverScaleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it dims plate and label alike. The factors multiply: a
    // disabled button at rest is drawn at 0.45.
    painter.setOpacity(eased(0.9, 1.0) * (isEnabled() ? 1.0 : 0.5));
    scaleAboutCentre(painter, this, drawnScale());
    if (m_plate)
        m_plate->paint(painter, restingShape());
    label().paint(painter, restingShape(), label().color);
}

HeroPrimaryButton::HeroPrimaryButton(PickerButtonLabel label, std::function<void()> action, QWidget *parent)
    : LabelledPickerButton(std::move(label), {16, 10}, 1.03, std::move(action), parent)
{
}

void HeroPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    scaleAboutCentre(painter, this, drawnScale());
    const QRectF shape = restingShape();
    QPainterPath path;
    path.addPath(continuousRoundedRect(shape, 12));
    painter.fillPath(path, white(eased(0.3, 0.5)));
    painter.fillPath(path, Qt::white);
    label().paint(painter, shape, labelColor());
}

GradientActionButton::GradientActionButton(PickerButtonLabel label, std::function<void()> action, QWidget *parent)
    : LabelledPickerButton(std::move(label), {20, 10}, 1.05, std::move(action), parent)
{
}

void GradientActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    scaleAboutCentre(painter, this, drawnScale());
    const QRectF shape = restingShape();
    // The gradient is laid out on the resting shape, in the same scaled coordinates as the path,
    // so its ends stay on the button's edges while it grows.
    QLinearGradient fill(shape.topLeft(), shape.topRight());
    fill.setColorAt(0, cyan(eased(0.8, 1)));
    fill.setColorAt(1, purple(eased(0.6, 0.8)));
    QPainterPath path;
    path.addPath(continuousRoundedRect(shape, 10));
    painter.fillPath(path, fill);
    label().paint(painter, shape, Qt::white);
}

// ---- Chips ------------------------------------------------------------------------------------

SortOptionButton::SortOptionButton(ProjectPicker::ProjectSort option, bool isSelected, std::function<void()> action,
                                   QWidget *parent)
    : PickerButton(std::move(action), parent), m_option(option), m_selected(isSelected)
{
}

// Selection is not animated: the next paint takes the new colours, and drawnScale() returns 1 at
// once even under the pointer. The size hint does not depend on it, so the layout needs no update.
void SortOptionButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

PickerButtonLabel SortOptionButton::label() const
{
    // The symbol in the plain 11-point system font, the name in the 13-point medium one.
    PickerButtonLabel label{ProjectPicker::symbolName(m_option), 11, ProjectPicker::rawValue(m_option), 13, QFont::Medium};
    label.symbolWeight = QFont::Normal;
    return label;
}

// Adds 12 on the left and right and 7 above and below. The 1.03 is repeated in drawnScale() and
// paintEvent(); change all three together.
QSize SortOptionButton::sizeHint() const { return grownSize(label().size() + QSizeF(24, 14), 1.03); }

void SortOptionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    scaleAboutCentre(painter, this, drawnScale());
    const QRectF shape = restingRect(this, 1.03);
    const double hover = hoverProgress();
    // Unselected, the outline fades in with the hover, from nothing to white at 0.2.
    const QColor outline = m_selected ? cyan(0.4) : white(0.2 * hover);
    paintChip(painter, shape, chipBackgroundGradient(shape, m_selected, hover, cyan(), purple(), 0.2), outline);
    label().paint(painter, shape, m_selected ? QColor(Qt::white) : white(eased(0.6, 1)));
}

InventoryFilterButton::InventoryFilterButton(QString title, bool isSelected, std::function<void()> action, QWidget *parent)
    : PickerButton(std::move(action), parent), m_title(std::move(title)), m_selected(isSelected)
{
}

void InventoryFilterButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QSize InventoryFilterButton::sizeHint() const
{
    // The empty symbol makes size() skip that part, so its size of 0 is never used for a font.
    // paintEvent() builds the same label, and the two must stay alike.
    return grownSize(PickerButtonLabel{{}, 0, m_title, 12, QFont::Medium}.size() + QSizeF(20, 14), 1.03);
}

void InventoryFilterButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    scaleAboutCentre(painter, this, drawnScale());
    const QRectF shape = restingRect(this, 1.03);
    // Halfway through the hover, an unselected chip has a fill of 0.09, an outline of 0.1 and a
    // text of 0.825.
    const double hover = hoverProgress();
    const QColor outline = m_selected ? green(0.5) : white(0.2 * hover);
    paintChip(painter, shape, chipBackgroundGradient(shape, m_selected, hover, green(), cyan(), 0.22), outline);
    PickerButtonLabel{{}, 0, m_title, 12, QFont::Medium}.paint(painter, shape,
                                                               m_selected ? QColor(Qt::white) : white(eased(0.65, 1)));
}

// ---- Card buttons -----------------------------------------------------------------------------

CardOpenButton::CardOpenButton(std::function<void()> action, bool isDisabled, bool isOpening, QWidget *parent)
    : PickerButton(std::move(action), parent), m_opening(isOpening),
      m_spinnerFrames(new FrameTicker(this, [this] { return m_opening; }))
{
    setEnabled(!isDisabled);
    // A button created in the opening state needs its kick here, as setOpening(true) would return
    // early with nothing to change.
    if (m_opening)
        m_spinnerFrames->kick();
}

// Leaves the enabled state alone. No stop call is needed at the end, since the ticker's condition
// reads `m_opening`; the update() then brings the label back in place of the spinner.
void CardOpenButton::setOpening(bool opening)
{
    if (opening == m_opening)
        return;
    m_opening = opening;
    if (m_opening)
        m_spinnerFrames->kick();
    update();
}

QSize CardOpenButton::sizeHint() const
{
    // Measures the "Open" label even while the spinner shows, so the pill keeps its size when the
    // state flips.
    return grownSize(openPillLabel().size() + QSizeF(28, 16),
                     1.05);
}

void CardOpenButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    scaleAboutCentre(painter, this, drawnScale());
    const QRectF shape = restingRect(this, 1.05);
    // While opening, the colours are held at the fully hovered end wherever the pointer is. Only
    // the colours are: the scale still follows the hover.
    const double lit = m_opening ? 1.0 : hoverProgress();
    QPainterPath path;
    path.addPath(continuousRoundedRect(shape, 8));
    painter.fillPath(path, blended(QColor(Qt::white), cyan(), lit));
    const QColor ink = blended(QColor::fromRgbF(0.15f, 0.15f, 0.25f), QColor(Qt::white), lit);
    if (m_opening) {
        // The spinner's square is 0.6 of the pill's height, 18 for a pill 30 high, centred where
        // the label was.
        const double side = shape.height() * 0.6;
        drawSpinner(painter, QRectF(shape.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Qt::white);
    } else {
        openPillLabel().paint(painter, shape, ink);
    }
}

CardIconButton::CardIconButton(QString symbol, QColor color, double restingOpacity, std::function<void()> action,
                               bool isDisabled, QWidget *parent)
    : PickerButton(std::move(action), parent), m_symbol(std::move(symbol)), m_color(color), m_restingOpacity(restingOpacity)
{
    setEnabled(!isDisabled);
}

QSize CardIconButton::sizeHint() const
{
    const QSizeF glyphSize = PickerButtonLabel{m_symbol, 13}.size();
    // The longer side of the glyph sets a square, with 8 around it. A 15 by 18 glyph gives 34,
    // then 37.4 with the growth, so the hint is 38 by 38.
    const double side = std::max(glyphSize.width(), glyphSize.height()) + 16;
    return grownSize({side, side}, 1.1);
}

void CardIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    scaleAboutCentre(painter, this, drawnScale());
    const QRectF shape = restingRect(this, 1.1);
    // A layout may hand out a rectangle that is not square; the shorter side keeps the shape a
    // circle.
    const double side = std::min(shape.width(), shape.height());
    const QRectF circle(shape.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    QColor fill = m_color;
    // Replaces the alpha of `m_color`. The painter's opacity multiplies it, so a disabled button
    // resting at 0.75 shows its disc at 0.375.
    fill.setAlphaF(float(eased(m_restingOpacity, 1.0)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // The symbol in the plain 13-point system font.
    drawSymbol(painter, circle, m_symbol, 13, Qt::white, QFont::Normal);
}

// The returned button belongs to `parent`; with a null parent the caller has to delete it.
CardIconButton *makeCardBackupButton(std::function<void()> action, bool isDisabled, QWidget *parent)
{
    return new CardIconButton(QStringLiteral("icloud.and.arrow.up"), cyan(), 0.75, std::move(action), isDisabled, parent);
}

CardIconButton *makeCardDeleteButton(std::function<void()> action, bool isDisabled, QWidget *parent)
{
    // A click runs `action` directly, so any question to the user has to be asked inside it.
    // Ownership is as for the backup button.
    return new CardIconButton(QStringLiteral("trash"), red(), 0.8, std::move(action), isDisabled, parent);
}

} // namespace quorvel
