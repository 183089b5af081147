#include "Quorvel/editor/ui/chrome/TikTokLinkButton.h"

#include "Quorvel/editor/ui/chrome/TikTokGlyph.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>

namespace quorvel {

TikTokLinkButton::TikTokLinkButton(bool isLinked, bool isLinking, std::function<void()> action, QWidget *parent)
    : ToolbarIconButton(QString(), ToolbarIconButtonStyle{false, 28}, parent)
    , m_isLinked(isLinked)
    , m_isLinking(isLinking)
    , m_action(std::move(action))
{
    m_spinnerFrames.setInterval(1000 / 8); // the spinner moves on by one spoke an eighth of a second
    connect(&m_spinnerFrames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    follow();
}

void TikTokLinkButton::setLinked(bool linked)
{
    m_isLinked = linked;
    follow();
}

void TikTokLinkButton::setLinking(bool linking)
{
    m_isLinking = linking;
    follow();
}

QColor TikTokLinkButton::dotColor() const
{
    return m_isLinked ? SystemColors::green() : SystemColors::withOpacity(SystemColors::gray(), unlinkedDotOpacity);
}

void TikTokLinkButton::follow()
{
    const QString label = m_isLinked ? QStringLiteral("Manage TikTok account") : QStringLiteral("Link TikTok account");
    // One hover help for both states, as the other tiles keep: a second would show two bubbles.
    if (m_tooltip)
        m_tooltip->setText(label);
    else
        m_tooltip = hoverTooltip(this, label);
    setAccessibleName(label);
    setAccessibleDescription(m_isLinked ? QStringLiteral("View TikTok status and upload drafts")
                                        : QStringLiteral("Start TikTok linking flow"));
    if (m_isLinking)
        m_spinnerFrames.start();
    else
        m_spinnerFrames.stop();
    update();
}

void TikTokLinkButton::paintLabel(QPainter &painter, const QRectF &tile, const QColor &color)
{
    // The label is laid out on the style's 28-point square and follows the tile when it shrinks.
    const double scale = tile.width() / style().size;
    const auto centred = [&](double side) {
        QRectF box(0, 0, side * scale, side * scale);
        box.moveCenter(tile.center());
        return box;
    };
    // While linking the glyph keeps its place but is not drawn, so the spinner stands alone.
    if (m_isLinking)
        paintSpinner(painter, centred(spinnerSide), color, 1.5);
    else
        TikTokGlyph::paint(painter, centred(glyphSide), scale);

    const double dot = dotSide * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.drawEllipse(QRectF(tile.right() - dot, tile.bottom() - dot, dot, dot));
    painter.restore();
}

} // namespace quorvel
