#include "QuorvelDazovUreZezazadi/views/FCPControlButton.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

QString labelText(const QString &systemName, const std::optional<QString> &label)
{
    return label ? symbolGlyph(systemName) + QStringLiteral("  ") + *label : symbolGlyph(systemName);
}

} // namespace

FCPButtonStyle controlButtonStyle(bool hasLabel)
{
    return hasLabel ? FCPButtonStyle::action() : FCPButtonStyle::icon(26, 8);
}

FCPControlButton::FCPControlButton(QString systemName, std::optional<QString> label, QString tooltip, bool isEnabled,
                                   std::function<void()> action, QWidget *parent)
    : FCPStyledButton(controlButtonStyle(label.has_value()), nullptr, std::move(action), parent)
    , m_systemName(std::move(systemName))
    , m_label(std::move(label))
    , m_tooltip(std::move(tooltip))
{
    setEnabled(isEnabled);
    setDisabledOpacity(0.45);
    if (m_label)
        setFixedSize(sizeHint());
    hoverTooltip(this, m_tooltip);
}

QSize FCPControlButton::sizeHint() const
{
    if (!m_label)
        return QSize(26, 26);
    const double width = QFontMetricsF(panelFont(11, QFont::DemiBold)).horizontalAdvance(labelText(m_systemName, m_label));
    return QSize(int(std::ceil(width)) + 18, 26);
}

void FCPControlButton::paintEvent(QPaintEvent *event)
{
    FCPStyledButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity() * paintedLook().labelOpacity);
    const QRectF face = body();
    if (m_label)
        painter.fillPath(roundedRectPath(face, 7), whiteAt(0.07));
    painter.setFont(panelFont(m_label ? 11 : 13, QFont::DemiBold));
    painter.setPen(panelPrimary());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, labelText(m_systemName, m_label));
}

} // namespace quorvel
