/*
 * Shows the playhead summary from the model in a capsule, with an icon and colours that tell
 * whether the Final Cut context is stale. A changed summary asks for a new size and a repaint,
 * while a changed stale flag starts a short fade of m_stale between 0 and 1. The ticker runs until
 * that value settles, and paintEvent() reads it to blend the colours. Symbol and tooltip have no
 * in-between state, so they switch at once.
 */
#include "QuorvelDazovUreZezazadi/views/FCPPlayheadPill.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"
#include "QuorvelDazovUreZezazadi/views/FCPContextChipView.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

// A fixed-width font keeps digits equally wide, so a changing position does not make the pill's
// text jitter.
QFont pillTextFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QFont pillIconFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Blends each channel, alpha included, in a straight line: t 0 gives a, t 1 gives b, and a channel
// going from 0.2 to 0.6 is 0.4 at t 0.5.
QColor mixedColor(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

FCPPlayheadPill::FCPPlayheadPill(QuorvelDazovUreZezazadiModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_ticker(new FrameTicker(this, [this] { return !m_stale.isSettled(); }))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set without animation, so a pill made while the context is stale starts out grey instead of
    // fading.
    m_stale.set(model->isFinalCutContextStale() ? 1 : 0);
    m_tooltip = hoverTooltip(this, tooltipText());
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](QuorvelDazovUreZezazadiModel::Field field) {
        if (field == QuorvelDazovUreZezazadiModel::Field::isFinalCutContextStale)
            staleChanged();
        else if (field == QuorvelDazovUreZezazadiModel::Field::playheadSummary) {
            updateGeometry();
            update();
        }
    });
}

QString FCPPlayheadPill::symbolName() const { return playheadLook(m_model && m_model->isFinalCutContextStale()).symbol; }

QString FCPPlayheadPill::tooltipText() const { return playheadLook(m_model && m_model->isFinalCutContextStale()).tooltip; }

void FCPPlayheadPill::staleChanged()
{
    // The fade starts before the ticker is kicked, since the ticker goes on only while m_stale is
    // unsettled.
    m_stale.animateTo(m_model->isFinalCutContextStale() ? 1 : 0, {KitCurve::easeInOut, 0.12});
    m_ticker->kick();
    // The kit's tooltip keeps its text, so a changed text is a new tooltip.
    delete m_tooltip;
    m_tooltip = hoverTooltip(this, tooltipText());
}

QSize FCPPlayheadPill::sizeHint() const
{
    const QString summary = m_model ? m_model->playheadSummary() : QString();
    // These numbers must match paintEvent(): 6 is the gap between icon and text, and 18 is the 9
    // pixel inset on both sides. Rounding up keeps the text from losing part of its last
    // character.
    const double width = QFontMetricsF(pillIconFont()).horizontalAdvance(symbolGlyph(symbolName())) + 6 +
                         QFontMetricsF(pillTextFont()).horizontalAdvance(summary) + 18;
    return QSizeF(std::ceil(width), std::ceil(QFontMetricsF(pillTextFont()).height() + 12)).toSize();
}

void FCPPlayheadPill::paintEvent(QPaintEvent *)
{
    if (!m_model)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintChipCapsule(painter, rect());

    const double stale = m_stale.value();
    QColor accent = panelAccent();
    accent.setAlphaF(0.95f);
    const QString glyph = symbolGlyph(symbolName());
    const QRectF content = QRectF(rect()).adjusted(9, 0, -9, 0);
    painter.setFont(pillIconFont());
    painter.setPen(mixedColor(accent, panelSecondary(), stale));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, glyph);
    const double textLeft = QFontMetricsF(pillIconFont()).horizontalAdvance(glyph) + 6;
    painter.setFont(pillTextFont());
    painter.setPen(mixedColor(panelPrimary(), panelSecondary(), stale));
    // Set after the icon is drawn, so only the text is dimmed: its opacity falls from 1 to 0.55 as
    // m_stale goes from 0 to 1.
    painter.setOpacity(1 - 0.45 * stale);
    painter.drawText(content.adjusted(textLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_model->playheadSummary());
}

} // namespace quorvel
