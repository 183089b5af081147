/*
 * Shows a still of a clip until it is clicked, then hands the area to an asset player.
 * Construction starts a background decode, whose result is stored on the view and triggers a
 * repaint. Painting checks whether the player exists: before that it draws the frame and play
 * symbol, afterwards only the black rounded background. The decode belongs to the view's task
 * scope, so it cannot resume into a destroyed view.
 */
#include "Quorvel/editor/ui/chat-view/ChatVideoPlayerView.h"

#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaImageGenerator.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The frame on screen at the start, upright, at most twice the player's size.
std::optional<QImage> decodeFirstFrame(const QString &path, QSize bound)
{
    // This runs on an executor thread, so it works from its arguments alone and touches no widget.
    // A failed open, a failed decode and a null image all give no frame, and the view then shows
    // the play symbol on black.
    const auto asset = MediaAsset::open(path);
    if (!asset)
        return std::nullopt;
    MediaImageGenerator::Settings settings;
    settings.maximumSize = bound;
    // The first decodable frame, also when the stream does not start exactly at zero.
    settings.toleranceAfter = 1;
    MediaImageGenerator generator(asset.value(), settings);
    const MediaResult<QImage> frame = generator.copyImage(0);
    if (!frame || frame.value().isNull())
        return std::nullopt;
    return frame.value();
}

QPainterPath roundedShape(const QRectF &rect)
{
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(rect, ChatVideoPlayerView::cornerRadius));
    return shape;
}

} // namespace

ChatVideoPlayerView::ChatVideoPlayerView(QUrl file, QSize size, QWidget *parent) : QWidget(parent), m_file(std::move(file))
{
    // The size must be set before the load starts, because loadFirstFrame derives its decode bound
    // from it.
    setFixedSize(size);
    setObjectName(QStringLiteral("inlineVideoPlayer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tasks.start([this] { return loadFirstFrame(); });
}

ChatVideoPlayerView::~ChatVideoPlayerView() = default;

// Defined here because QPointer casts to AssetPlayerView, which the header only forward-declares.
// Null until startPlayer has run.
AssetPlayerView *ChatVideoPlayerView::player() const
{
    return m_player;
}

QCoro::Task<> ChatVideoPlayerView::loadFirstFrame()
{
    const QString path = m_file.toLocalFile();
    // Read before the work leaves this thread; a view of 320 by 180 allows a frame of up to 640 by
    // 360.
    const QSize bound = size() * 2;
    // Cancelled with the view: the decode may finish, but nothing resumes into a view that went.
    QCoro::Task<std::optional<QImage>> decoding =
        BlockingExecutor::shared().runBlocking([path, bound] { return decodeFirstFrame(path, bound); }, m_tasks.token());
    m_firstFrame = co_await std::move(decoding);
    // Set even when no frame came back, which tells "nothing to show" from "still loading". The
    // signal goes last, so its receivers see both fields updated.
    m_firstFrameLoadEnded = true;
    update();
    emit firstFrameLoaded();
}

void ChatVideoPlayerView::startPlayer()
{
    // A second click or call keeps the running player.
    if (m_player)
        return;
    m_player = new AssetPlayerView(m_file, AssetModelType::video, this);
    m_player->setMinimumSize(size());
    m_player->setMaximumSize(size());
    // The player is a child widget and is not clipped by this view's painting, so it needs its own
    // mask to keep the rounded corners.
    m_player->setMask(roundedShape(QRectF(QPoint(0, 0), size())).toFillPolygon().toPolygon());
    layout()->addWidget(m_player);
    unsetCursor();
    m_player->show();
}

void ChatVideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = roundedShape(QRectF(rect()));
    painter.fillPath(shape, Qt::black);
    if (m_player)
        return;
    painter.setClipPath(shape);
    if (m_firstFrame) {
        // Fitted, aspect kept, centred.
        const QSizeF fitted = QSizeF(m_firstFrame->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // A 360 by 360 frame in a 320 by 180 view is scaled to 180 by 180 and placed at x 70, y 0,
        // with black on both sides.
        const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.drawImage(target, *m_firstFrame);
    }
    // The play symbol on a dimmed disc, so it reads over any frame.
    const QRectF disc(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    painter.drawEllipse(disc);
    QFont glyph = Theme::font(Theme::Fonts::pageTitle);
    glyph.setPixelSize(30);
    painter.setFont(glyph);
    // Text is drawn with the pen, which was switched off for the disc, so it has to be set again.
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, symbolGlyph(QStringLiteral("play.fill")));
}

void ChatVideoPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the view does not start the player, so a press can be abandoned by
    // dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        startPlayer();
    QWidget::mouseReleaseEvent(event);
}

} // namespace quorvel
