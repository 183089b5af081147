/*
 * Maps a job's status to a text and a colour, and paints such a pair as a small pill. Measuring
 * and painting both use the widget's own font and the same padding constants, so the text fits the
 * size the pill asks for. Text and colour are taken at construction and have no setter, so a
 * changed status needs a new pill.
 */
#include "Quorvel/editor/ui/chat-view/generate/GenerateStatusPill.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

// The small caption style, as the rest of the variant's card draws it.
QFont pillFont()
{
    QFont font = Theme::font(Theme::Fonts::caption);
    // Size and weight replace those of the theme's caption font; its family is kept.
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

GenerateStatusLabel generateStatusLabel(GenerateJobStatus status, bool isBackground)
{
    const QString background = isBackground ? QStringLiteral(" (Background)") : QString();
    switch (status) {
    case GenerateJobStatus::queued:
        return {QStringLiteral("Queued") + background, SystemColors::gray()};
    case GenerateJobStatus::inProgress:
        return {QStringLiteral("Running") + background, SystemColors::blue()};
    case GenerateJobStatus::completed:
        return {QStringLiteral("Done"), SystemColors::green()};
    case GenerateJobStatus::failed:
        return {QStringLiteral("Error"), SystemColors::red()};
    case GenerateJobStatus::cancelled:
        return {QStringLiteral("Cancelled"), SystemColors::orange()};
    }
    // The switch has no default, so a compiler can warn when a status lacks a case. A value
    // outside the enumerators ends here and reads as queued, without the background suffix.
    return {QStringLiteral("Queued"), SystemColors::gray()};
}

GenerateStatusPill::GenerateStatusPill(QString text, QColor color, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_color(std::move(color))
{
    // Set on the widget because sizeHint() measures with font() and paintEvent() draws with it.
    setFont(pillFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

GenerateStatusPill::GenerateStatusPill(const GenerateStatusLabel &label, QWidget *parent)
    : GenerateStatusPill(label.text, label.color, parent)
{
}

QSize GenerateStatusPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 40 wide and 12 high gives 40 + 16 = 56 by 12 + 8 = 20.
    return {metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void GenerateStatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(QRectF(rect()), cornerRadius));
    // The opacity is set on a copy, as m_color itself is still needed for the text.
    QColor fill = m_color;
    fill.setAlphaF(0.12f);
    painter.fillPath(shape, fill);
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding), Qt::AlignCenter, m_text);
}

} // namespace quorvel
