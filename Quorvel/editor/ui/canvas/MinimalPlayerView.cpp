#include "Quorvel/editor/ui/canvas/MinimalPlayerView.h"

#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "Quorvel/editor/ui/player/PlayerView.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/process/LoggingService.h"

#include <QResizeEvent>

namespace quorvel::canvas {

namespace {

void captionVideoLine(const QString &message)
{
    if (playbackDebugEnabled())
        LoggingService::log(QStringList{QStringLiteral("[CaptionVideoDebug] ") + message}, QStringLiteral(" "),
                            QStringLiteral("CanvasView+CaptionVideo.cpp"));
}

QString captionVideoRectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(formatDouble(rect.x()), formatDouble(rect.y()), formatDouble(rect.width()), formatDouble(rect.height()));
}

QString captionVideoFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

MinimalPlayerView::MinimalPlayerView(std::shared_ptr<SoftwarePlayer> player, QWidget *parent)
    : QWidget(parent), m_player(std::move(player))
{
    // Made with no size: its owner gives it one, and only a layout with a size places the layer.
    resize(0, 0);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    m_layer = new PlayerView(m_player, this);
    m_layer->setFillsBounds(true);
    m_layer->setGeometry(QRect());
    m_layer->show();
    captionVideoLine(QStringLiteral("MinimalPlayerView: Created NSView with playerLayer, initial bounds=")
                     + captionVideoRectText(QRectF(rect())));
}

void MinimalPlayerView::setPlayer(std::shared_ptr<SoftwarePlayer> player)
{
    if (player != m_player) {
        m_player = std::move(player);
        m_layer->setPlayer(m_player);
        captionVideoLine(QStringLiteral("MinimalPlayerView: Updated player reference"));
    }
    m_layer->show();
}

void MinimalPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A layout without a size keeps the layer where it was.
    if (width() <= 0 || height() <= 0)
        return;
    m_layer->setGeometry(rect());
    m_layer->show();
    const QRectF bounds(rect());
    captionVideoLine(QStringLiteral("MinimalPlayerView.LayoutTrackingView: Updated layer frame to ")
                     + captionVideoRectText(bounds) + QStringLiteral(" in layout()"));
    // The player's readiness as the platform numbers it: 0 while it has nothing to play, 1 once it
    // holds an item (the player has no failed state); -1 without a player.
    const int status = m_player ? (m_player->currentItem() ? 1 : 0) : -1;
    const bool ready = m_player && !m_player->presentedFrame().isNull();
    // The picture layer is never faded: its opacity is always whole, printed as every number here.
    captionVideoLine(QStringLiteral("  player status=%1, isReadyForDisplay=%2, isHidden=%3, opacity=%4")
                         .arg(status)
                         .arg(captionVideoFlag(ready), captionVideoFlag(m_layer->isHidden()), formatDouble(1.0)));
    captionVideoLine(QStringLiteral("  layer frame=") + captionVideoRectText(QRectF(m_layer->geometry()))
                     + QStringLiteral(", videoGravity=resizeAspectFill"));
}

} // namespace quorvel::canvas
