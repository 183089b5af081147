/*
 * Paints the frame a shared player currently presents, scaled into this widget. Each frameChanged
 * signal only schedules a repaint; paintEvent() then fetches the frame and places it with
 * frameRect(). A change of player, fill mode or widget size also goes through tellPreviewSize(),
 * which sets the size the player composes at.
 */
#include "Quorvel/editor/ui/player/PlayerView.h"

#include "platform/player/SoftwarePlayer.h"

#include <QPainter>

namespace quorvel {

PlayerView::PlayerView(std::shared_ptr<SoftwarePlayer> player, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setPlayer(std::move(player));
}

void PlayerView::setPlayer(std::shared_ptr<SoftwarePlayer> player)
{
    if (player == m_player)
        return;
    // The previous player may live on elsewhere, and its frames must no longer repaint this view.
    disconnect(m_frameConnection);
    m_player = std::move(player);
    if (m_player)
        m_frameConnection = connect(m_player.get(), &SoftwarePlayer::frameChanged, this, qOverload<>(&QWidget::update));
    tellPreviewSize();
    update();
}

void PlayerView::setFillsBounds(bool fills)
{
    if (fills == m_fillsBounds)
        return;
    m_fillsBounds = fills;
    tellPreviewSize();
    update();
}

void PlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    tellPreviewSize();
}

// In device pixels: a 640 × 360 view at a ratio of 2 asks for 1280 × 720. An empty view sends
// nothing, so the player keeps the size it was last told.
void PlayerView::tellPreviewSize()
{
    if (!m_player)
        return;
    // A filling frame overhangs the view; a preview fitted inside the view would be blown up past
    // its pixels, so the player composes at its full size.
    if (m_fillsBounds)
        m_player->setPreviewSize(QSize());
    else if (!size().isEmpty())
        m_player->setPreviewSize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

QRectF PlayerView::frameRect() const
{
    if (!m_player || m_player->presentedFrame().isNull())
        return {};
    const QSizeF frame = m_player->presentedFrame().size();
    // A 1920 × 1080 frame in an 800 × 600 view becomes 800 × 450 at (0, 75) when fitted. When
    // filling it is about 1067 × 600, and its x of about -133 puts the overhang equally on both
    // sides.
    const QSizeF fitted =
        frame.scaled(QSizeF(size()), m_fillsBounds ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void PlayerView::paintEvent(QPaintEvent *)
{
    const QRectF target = frameRect();
    // An empty target also covers a null player, so m_player can be dereferenced below.
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_player->presentedFrame());
}

} // namespace quorvel
