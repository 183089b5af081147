/*
 * Derives a modal button's look from how far its press has come and paints the button from that
 * look. Qt's pressed and released signals retarget one animated press value and wake the frame
 * ticker; painting reads the value back through the style, so fill and scale move together. Being
 * busy also keeps the ticker running and swaps symbol and label for a spinner.
 */
#include "Quorvel/editor/ui/audio-recording/ModalButtonStyle.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

ModalButtonStyle::Look ModalButtonStyle::look(double press) const
{
    Look look;
    look.fill = background;
    // The drop is a share of the background's own alpha, so a translucent fill stays in
    // proportion: alpha 0.5 becomes 0.5 × 0.91 = 0.455 half way and 0.41 fully pressed.
    look.fill.setAlphaF(float(background.alphaF() * (1 - (1 - pressedFillOpacity) * press)));
    look.stroke = Theme::color(qRgb(255, 255, 255), 0.06);
    look.scale = 1 - (1 - pressedScale) * press;
    return look;
}

QFont ModalButtonStyle::labelFont()
{
    return Theme::font(Theme::FontToken{13, QFont::DemiBold});
}

ModalButton::ModalButton(const QString &label, std::optional<QString> symbol, ModalButtonStyle style, QWidget *parent)
    : QAbstractButton(parent),
      m_label(label),
      m_symbol(std::move(symbol)),
      m_style(std::move(style)),
      // Frames run while the press animates and, for the spinner to turn, while busy.
      m_ticker(new FrameTicker(this, [this] { return m_busy || !m_press.isSettled(); }))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    connect(this, &QAbstractButton::pressed, this, [this] {
        transition(m_press, 1, ModalButtonStyle::pressTiming);
        m_ticker->kick();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        transition(m_press, 0, ModalButtonStyle::pressTiming);
        m_ticker->kick();
    });
}

void ModalButton::setLabel(const QString &label, std::optional<QString> symbol)
{
    m_label = label;
    m_symbol = std::move(symbol);
    setAccessibleName(label);
    update();
}

void ModalButton::setButtonStyle(ModalButtonStyle style)
{
    m_style = std::move(style);
    update();
}

void ModalButton::setBusy(bool busy)
{
    m_busy = busy;
    // Only the start needs a kick; once busy is cleared the ticker's condition fails by itself,
    // unless a press is still moving.
    if (busy)
        m_ticker->kick();
    update();
}

QSize ModalButton::sizeHint() const
{
    const QFontMetrics metrics(ModalButtonStyle::labelFont());
    // A symbol is allowed for as one line height plus 6, not by its measured width.
    const int width = metrics.horizontalAdvance(m_label) + (m_symbol ? metrics.height() + 6 : 0);
    return {int(width + 2 * ModalButtonStyle::horizontalPadding),
            int(metrics.height() + 2 * ModalButtonStyle::verticalPadding)};
}

void ModalButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const ModalButtonStyle::Look look = drawnLook();
    // Half a pixel in on each side keeps the 1 px outline inside the widget instead of cut off at
    // its edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Moving the centre to the origin and back makes the button shrink about its middle; scaling
    // alone would pull it towards the top left corner.
    painter.translate(bounds.center());
    painter.scale(look.scale, look.scale);
    painter.translate(-bounds.center());

    QPainterPath shape;
    shape.addPath(continuousRoundedRect(bounds, ModalButtonStyle::cornerRadius));
    painter.fillPath(shape, look.fill);
    painter.setPen(QPen(look.stroke, 1));
    painter.drawPath(shape);

    painter.setPen(m_style.foreground);
    if (m_busy) {
        const double side = 14;
        const QRectF spinner(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
        paintSpinner(painter, spinner, m_style.foreground, 1.5);
        return;
    }
    painter.setFont(ModalButtonStyle::labelFont());
    const QString text = m_symbol ? symbolGlyph(*m_symbol) + QStringLiteral("  ") + m_label : m_label;
    painter.drawText(bounds, Qt::AlignCenter, text);
}

} // namespace quorvel
