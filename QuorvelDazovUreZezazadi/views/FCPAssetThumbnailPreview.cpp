/*
 * Fetches the still image of an asset through a broker client and draws it, or the reason there is
 * none, in a small popover. The service turns each request into a ready or unavailable state,
 * keeping decoded images under a key that joins the request with the cache key from the reply. The
 * popover holds no image of its own: it reads a state owned elsewhere through a pointer at each
 * paint, so that state has to outlive it. Until the state is ready or unavailable, a ticker keeps
 * the loading indicator moving.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAssetThumbnailPreview.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/LineLimitedText.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quorvel {

namespace Preview = FCPAssetThumbnailPreview;

namespace {

// Each call builds a new client over its own new transport; the constructor and a null setBroker
// both get their client here.
std::shared_ptr<FCPClientBrokerClient> panelChannelClient()
{
    return std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>());
}

} // namespace

FCPAssetThumbnailPreviewService::FCPAssetThumbnailPreviewService()
    : m_broker(panelChannelClient())
{
}

FCPAssetThumbnailPreviewService &FCPAssetThumbnailPreviewService::shared()
{
    static FCPAssetThumbnailPreviewService service;
    return service;
}

// Only later previews go through the new client; images already decoded stay in the cache and can
// still be served.
void FCPAssetThumbnailPreviewService::setBroker(std::shared_ptr<FCPClientBrokerClient> broker)
{
    m_broker = broker ? std::move(broker) : panelChannelClient();
}

// The strings are taken by value because the coroutine suspends on the broker call and uses its
// own copies until then, whatever the caller does with the originals.
QCoro::Task<FCPAssetThumbnailPreviewState> FCPAssetThumbnailPreviewService::preview(QString workspacePath, QString assetID,
                                                                                   int maxPixelSize)
{
    const QString requestKey = workspacePath + QLatin1Char('|') + assetID + QLatin1Char('|') + QString::number(maxPixelSize);
    auto fetching = panelmodel::outcomeOf(m_broker->assetThumbnail({workspacePath, assetID, maxPixelSize}));
    auto [thumbnail, failure] = co_await std::move(fetching);
    // The failure is tested before the thumbnail is dereferenced below.
    if (failure)
        co_return Preview::Unavailable{errorText(failure)};
    // An absent key and one of only whitespace both end up empty, and the reply is then refused
    // even if it carries image data.
    const QString cacheKey = Text::trimmingWhitespaceAndNewlines(thumbnail->cacheKey.value_or(QString()));
    if (cacheKey.isEmpty())
        co_return Preview::Unavailable{QStringLiteral("Preview cache key was missing.")};
    // For example, workspace "/w", asset "a1", size 360 and cache key "k7" give "/w|a1|360|k7", so
    // a changed cache key leads to a fresh decode.
    const QString key = requestKey + QLatin1Char('|') + cacheKey;
    if (const auto found = m_cachedImagesByBrokerKey.constFind(key); found != m_cachedImagesByBrokerKey.constEnd())
        co_return Preview::Ready{*found};
    const QImage image = QImage::fromData(thumbnail->data);
    // A failed decode returns before the insert, so the next request for the same key tries to
    // decode again.
    if (image.isNull())
        co_return Preview::Unavailable{QStringLiteral("Preview image could not be decoded.")};
    m_cachedImagesByBrokerKey.insert(key, image);
    co_return Preview::Ready{image};
}

FCPAssetThumbnailPreviewPopover::FCPAssetThumbnailPreviewPopover(QString displayName,
                                                                 const FCPAssetThumbnailPreviewState *state, QWidget *parent)
    : QWidget(parent)
    , m_displayName(std::move(displayName))
    , m_state(state)
{
    setFixedWidth(240);
    // While the preview loads its indicator turns.
    new FrameTicker(this, [this] {
        // Idle counts as loading here, just as paintEvent draws it; a null state stops the
        // ticking.
        return m_state && !std::holds_alternative<Preview::Ready>(*m_state) &&
               !std::holds_alternative<Preview::Unavailable>(*m_state);
    });
}

void FCPAssetThumbnailPreviewPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor keeps no pointer to the ticker, so it is looked up among the direct children
    // and set going again at each show.
    if (auto *ticker = findChild<FrameTicker *>(QString(), Qt::FindDirectChildrenOnly))
        ticker->kick();
}

QSize FCPAssetThumbnailPreviewPopover::sizeHint() const
{
    // Must add up the same heights as paintEvent: with a title 14 high, 10 + 14 + 8 + 138 + 10
    // gives 180.
    const double title = QFontMetricsF(panelFont(11, QFont::DemiBold)).height();
    return QSizeF(240, 10 + title + 8 + 138 + 10).toSize();
}

void FCPAssetThumbnailPreviewPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), FCPPanelPalette::background());
    const QFont titleFont = panelFont(11, QFont::DemiBold);
    const double titleHeight = QFontMetricsF(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(panelPrimary());
    painter.drawText(QRectF(10, 10, 220, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(m_displayName, Qt::ElideMiddle, 220));
    const QRectF frame(10, 10 + titleHeight + 8, 220, 138);
    if (const auto *ready = std::get_if<Preview::Ready>(m_state)) {
        const QPainterPath clip = roundedRectPath(frame, 7);
        painter.fillPath(clip, QColor::fromRgbF(0, 0, 0, 0.28f));
        painter.setClipPath(clip);
        // The whole image is fitted without cropping, and small ones are enlarged: 1920 by 1080
        // becomes 220 by 123.75, leaving 7.125 of the dark fill above and below.
        const QSizeF fitted = QSizeF(ready->image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(frame.center());
        painter.drawImage(target, ready->image);
    } else if (const auto *unavailable = std::get_if<Preview::Unavailable>(m_state)) {
        // The symbol, "No preview" and why, 7 apart, centred in the frame; why in 3 lines at most.
        const QFont symbolFont = panelFont(20, QFont::Medium);
        const QFont titleFont = panelFont(11, QFont::DemiBold);
        const QFont reasonFont = panelFont(10, QFont::Medium);
        const double symbolHeight = QFontMetricsF(symbolFont).height();
        const double noPreviewHeight = QFontMetricsF(titleFont).height();
        const double lineHeight = QFontMetricsF(reasonFont).lineSpacing();
        const QStringList lines = lineLimitedText(unavailable->text, reasonFont, frame.width(), 3).lines;
        const double stack = symbolHeight + 7 + noPreviewHeight + 7 + lines.size() * lineHeight;
        // With a symbol 24 high, a title of 14 and two lines of 12, the stack is 76 and starts 31
        // below the frame's top.
        double y = frame.top() + (frame.height() - stack) / 2;
        painter.setPen(panelSecondary());
        painter.setFont(symbolFont);
        painter.drawText(QRectF(frame.left(), y, frame.width(), symbolHeight), Qt::AlignCenter,
                         symbolGlyph(QStringLiteral("photo.on.rectangle.angled")));
        y += symbolHeight + 7;
        painter.setPen(panelPrimary());
        painter.setFont(titleFont);
        painter.drawText(QRectF(frame.left(), y, frame.width(), noPreviewHeight), Qt::AlignCenter, QStringLiteral("No preview"));
        y += noPreviewHeight + 7;
        painter.setPen(panelSecondary());
        painter.setFont(reasonFont);
        for (const QString &line : lines) {
            painter.drawText(QRectF(frame.left(), y, frame.width(), lineHeight), Qt::AlignCenter, line);
            y += lineHeight;
        }
    } else {
        // A small turning indicator, 8 apart from the words.
        const QRectF indicator(frame.left(), frame.center().y() - 6, 12, 12);
        paintSpinner(painter, indicator, panelSecondary(), 1.5);
        painter.setPen(panelSecondary());
        painter.setFont(panelFont(11, QFont::Medium));
        // The 20 taken off the width is the indicator's 12 plus the gap of 8; the full frame
        // height centres the words level with the indicator.
        painter.drawText(QRectF(indicator.right() + 8, frame.top(), frame.width() - 20, 138), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Loading preview"));
    }
}

} // namespace quorvel
