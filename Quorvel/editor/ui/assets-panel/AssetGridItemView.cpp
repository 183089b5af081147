/*
 * Paints one asset tile, with card, badges, outline and file name, and loads its thumbnail while
 * it is visible. The snapshot drives nearly everything: setSnapshot() replaces it, repaints, and
 * starts a new load only if the thumbnail's cache key changed. m_loadedKey names the picture that
 * is shown or on its way, and m_load holds the token of a load still running; both change together
 * in startThumbnailLoad() and cancelThumbnailLoad(). Hiding the tile ends a running load, and
 * showing it again starts one if needed.
 */
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"

#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

const QColor kCardFace = QColor::fromRgbF(0.10f, 0.11f, 0.13f);
const QColor kBadgeBlack = QColor(0, 0, 0, int(0.6 * 255));
constexpr int kNameSpacing = 4;

QFont gridItemFont(double size, QFont::Weight weight)
{
    return Theme::font({size, weight});
}

void drawGlyph(QPainter &painter, const QRect &rect, const QString &symbol, const QFont &font, const QColor &colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, symbolGlyph(symbol));
}

void drawCircle(QPainter &painter, const QRect &rect, const QColor &fill)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect);
}

// The one source of the requested size. The cache key is built from it as well, so the comparison
// with m_loadedKey holds only if key and request use the same value.
QSizeF thumbnailRequest()
{
    return {AssetGridItemView::thumbnailSide, AssetGridItemView::thumbnailSide};
}

} // namespace

AssetGridItemView::AssetGridItemView(AssetsViewListing::AssetGridItemSnapshot snapshot, bool isSelected,
                                     std::function<void()> onToggleStar, QWidget *parent)
    : QWidget(parent), m_snapshot(std::move(snapshot)), m_isSelected(isSelected), m_onToggleStar(std::move(onToggleStar))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedSize(sizeHint());
    // Frames are wanted only while a spinner turns on a visible tile. Where either condition can
    // become true, in setSnapshot() and showEvent(), the ticker is kicked.
    m_spinnerFrames = new FrameTicker(this, [this] { return showsTurningSpinner() && isVisible(); });
}

// Follows the order of the status badge in paintBadges(), where failure and ready come before the
// spinner; a change there must be made here too. The conversion capsule has its own spinner, so it
// counts whatever the upload status is.
bool AssetGridItemView::showsTurningSpinner() const
{
    const bool statusSpinner = m_snapshot.uploadStatus != UploadUIStatusModel::failure && !m_snapshot.isReady
                               && m_snapshot.showsSpinner;
    return statusSpinner || m_snapshot.isConvertingToVideo;
}

AssetGridItemView::~AssetGridItemView() = default;

QSize AssetGridItemView::sizeHint() const
{
    return tileSize();
}

// Static, so the size is known without a tile. The height is made of the same parts that
// nameRect() subtracts again, which leaves the name exactly one line of the caption font.
QSize AssetGridItemView::tileSize()
{
    const int nameHeight = QFontMetrics(textStyleFont(QApplication::font(), TextStyle::caption)).height();
    return {cardSide + 2 * outlineMargin, outlineMargin + cardSide + kNameSpacing + nameHeight};
}

void AssetGridItemView::setSnapshot(AssetsViewListing::AssetGridItemSnapshot snapshot, bool isSelected)
{
    m_snapshot = std::move(snapshot);
    m_isSelected = isSelected;
    // A snapshot with an unchanged key keeps its picture and does not flicker through the
    // placeholder. A hidden tile loads nothing now; showEvent() makes the same comparison later.
    if (isVisible() && AssetThumbnailGenerator::cacheKey(m_snapshot.asset, thumbnailRequest()) != m_loadedKey)
        startThumbnailLoad();
    if (showsTurningSpinner())
        m_spinnerFrames->kick();
    update();
}

// Writes to the same m_urgency that loadThumbnail() hands to the generator, so the load is neither
// cancelled nor restarted when the tile scrolls in or out of view.
void AssetGridItemView::setInView(bool inView)
{
    m_urgency->store(inView ? 1 : 0);
}

void AssetGridItemView::setHovering(bool hovering)
{
    if (m_isHovering == hovering)
        return;
    m_isHovering = hovering;
    update();
}

QRect AssetGridItemView::cardRect() const
{
    return {outlineMargin, outlineMargin, cardSide, cardSide};
}

QRect AssetGridItemView::starBadgeRect() const
{
    return QRect(cardRect().topLeft() + QPoint(4, 4), QSize(20, 20));
}

QRect AssetGridItemView::statusBadgeRect() const
{
    // QRect's right edge is left + width - 1, hence the + 1. On a card from 0 to 99 the badge
    // starts at 99 - 23 = 76 and covers 20 pixels up to 95, leaving 4 free. The other badges at
    // the right or bottom correct for it in the same way.
    return QRect(cardRect().topRight() + QPoint(-4 - 20 + 1, 4), QSize(20, 20));
}

QRect AssetGridItemView::kindBadgeRect() const
{
    // The symbol padded 4 inside its circle, the circle padded 4 from the corner.
    return QRect(cardRect().bottomRight() + QPoint(-4 - 18 + 1, -4 - 18 + 1), QSize(18, 18));
}

QRect AssetGridItemView::timelineBadgeRect() const
{
    return QRect(cardRect().bottomLeft() + QPoint(6, -6 - 16 + 1), QSize(16, 16));
}

QRect AssetGridItemView::nameRect() const
{
    // The outline's room below the card lies within the spacing, which the outline does not reach.
    const int top = cardRect().bottom() + 1 + kNameSpacing;
    return {0, top, width(), height() - top};
}

QString AssetGridItemView::symbolName(AssetModelType type)
{
    // Without a default branch a compiler can warn when a new asset type has no symbol. The empty
    // string after the switch covers values outside the enumeration.
    switch (type) {
    case AssetModelType::video: return QStringLiteral("video.fill");
    case AssetModelType::audio: return QStringLiteral("waveform");
    case AssetModelType::image: return QStringLiteral("photo");
    case AssetModelType::text: return QStringLiteral("text.quote");
    case AssetModelType::subtitle: return QStringLiteral("captions.bubble.fill");
    case AssetModelType::sticker: return QStringLiteral("sparkles");
    case AssetModelType::caption: return QStringLiteral("text.bubble.fill");
    }
    return {};
}

void AssetGridItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QColor accent = SystemColors::accent();
    if (m_isSelected) {
        QColor tint = accent;
        tint.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawPath(continuousRoundedRect(card, 8));
    }
    // Confines the fading during a conversion to card and badges; the outline and the name below
    // are drawn at full strength.
    painter.save();
    painter.setOpacity(m_snapshot.isConvertingToVideo ? 0.78 : 1.0);
    paintCard(painter);
    paintBadges(painter);
    painter.restore();

    if (m_isSelected || m_isHovering) {
        painter.setBrush(Qt::NoBrush);
        // Selection wins over hovering with a wider line. The pen is centred on the card's edge,
        // so 1.5 or 1 pixel falls outside it, into the outline margin.
        painter.setPen(QPen(accent, m_isSelected ? 3 : 2));
        painter.drawPath(continuousRoundedRect(card, 8));
    }

    painter.setFont(textStyleFont(QApplication::font(), TextStyle::caption));
    painter.setPen(SystemColors::primaryText());
    const QRect name = nameRect().adjusted(outlineMargin, 0, -outlineMargin, 0);
    // Eliding in the middle keeps both the start of a long name and its extension readable.
    painter.drawText(name, Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(m_snapshot.asset.displayFileName(), Qt::ElideMiddle, name.width()));
}

void AssetGridItemView::paintCard(QPainter &painter) const
{
    const QRectF card = cardRect();
    painter.setPen(Qt::NoPen);
    // A one-point soft shadow all round lifts the face off the panel.
    QPainterPath face;
    face.addPath(continuousRoundedRect(card, 8));
    paintShapeShadow(painter, face, QColor::fromRgbF(0, 0, 0, 0.33f), 1, {});
    painter.fillPath(face, kCardFace);
    // The type symbol stands in both while a picture is loading and when the load gave none.
    if (m_thumbnail && !m_thumbnail->isNull()) {
        // Fill the square with the picture's aspect kept, cut to a rounded square.
        const QSizeF filled = QSizeF(m_thumbnail->size()).scaled(card.size(), Qt::KeepAspectRatioByExpanding);
        // The scaled picture is centred and overhangs on its longer side. For a card of 90, a
        // picture of 1920 x 1080 becomes 160 x 90, and the clip cuts 35 pixels off the left and
        // the right.
        const QRectF target(card.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
        QPainterPath clip;
        clip.addPath(continuousRoundedRect(card, 6));
        painter.save();
        // Set between save and restore, because the badges are drawn later with the same painter
        // and should not be clipped.
        painter.setClipPath(clip);
        painter.drawImage(target, *m_thumbnail);
        painter.restore();
    } else {
        drawGlyph(painter, cardRect(), symbolName(m_snapshot.asset.type), gridItemFont(32, QFont::Normal),
                  SystemColors::secondaryText());
    }
}

void AssetGridItemView::paintBadges(QPainter &painter) const
{
    // The star shows when set, or as an offer while hovering. event() and mousePressEvent() test
    // the same condition, so that an invisible star has neither tooltip nor click.
    if (m_snapshot.isStarred || m_isHovering) {
        drawCircle(painter, starBadgeRect(), kBadgeBlack);
        drawGlyph(painter, starBadgeRect(), m_snapshot.isStarred ? QStringLiteral("star.fill") : QStringLiteral("star"),
                  gridItemFont(10, QFont::DemiBold), m_snapshot.isStarred ? SystemColors::yellow() : QColor(Qt::white));
    }
    if (m_snapshot.isOnTimeline) {
        // Its shadow falls a point below, softened over a point and a half.
        QPainterPath badge;
        badge.addEllipse(QRectF(timelineBadgeRect()));
        paintShapeShadow(painter, badge, QColor::fromRgbF(0, 0, 0, 0.35f), 1.5, {0, 1});
        drawCircle(painter, timelineBadgeRect(), SystemColors::accent());
        drawGlyph(painter, timelineBadgeRect(), QStringLiteral("timeline.selection"), gridItemFont(9, QFont::DemiBold),
                  Qt::white);
    }
    drawCircle(painter, kindBadgeRect(), kBadgeBlack);
    drawGlyph(painter, kindBadgeRect(), symbolName(m_snapshot.asset.type), gridItemFont(10, QFont::Normal), Qt::white);

    const QRect status = statusBadgeRect();
    const QFont statusFont = gridItemFont(12, QFont::DemiBold);
    // At most one status badge is drawn, and failure comes first: a snapshot that is both failed
    // and ready shows the triangle.
    if (m_snapshot.uploadStatus == UploadUIStatusModel::failure) {
        drawCircle(painter, status, kBadgeBlack);
        drawGlyph(painter, status, QStringLiteral("exclamationmark.triangle"), statusFont, SystemColors::orange());
    } else if (m_snapshot.isReady) {
        drawCircle(painter, status, kBadgeBlack);
        drawGlyph(painter, status, QStringLiteral("checkmark"), statusFont, SystemColors::green());
    } else if (m_snapshot.showsSpinner) {
        drawCircle(painter, status, kBadgeBlack);
        paintSpinner(painter, QRectF(status).adjusted(3, 3, -3, -3), Qt::white, 1.5);
    }

    if (m_snapshot.isConvertingToVideo) {
        const QFont font = gridItemFont(9, QFont::DemiBold);
        const QString text = QStringLiteral("Converting");
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        // Padding 6, spinner 10, gap 4, text, padding 6: a text 50 wide makes a capsule of 76. The
        // spinner's offset and the text's inset of 20 below use the same numbers and must change
        // with them.
        const int capsuleWidth = 6 + 10 + 4 + textWidth + 6;
        const int capsuleHeight = QFontMetrics(font).height() + 8;
        const QRect capsule(cardRect().center().x() - capsuleWidth / 2, cardRect().bottom() - 5 - capsuleHeight + 1,
                            capsuleWidth, capsuleHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.72 * 255)));
        painter.drawPath(continuousRoundedRect(capsule, capsuleHeight / 2.0));
        paintSpinner(painter, QRectF(capsule.left() + 6, capsule.center().y() - 5, 10, 10), Qt::white, 1.2);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(capsule.adjusted(6 + 10 + 4, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

bool AssetGridItemView::event(QEvent *event)
{
    // The text is chosen before the base class handles the event, since that shows whatever
    // tooltip is set at that moment. Elsewhere on the tile it is emptied, or the last badge's text
    // would stay.
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        if ((m_snapshot.isStarred || m_isHovering) && starBadgeRect().contains(at))
            setToolTip(m_snapshot.isStarred ? QStringLiteral("Unstar asset") : QStringLiteral("Star asset"));
        else if (m_snapshot.isOnTimeline && timelineBadgeRect().contains(at))
            setToolTip(QStringLiteral("Asset is on the timeline"));
        else
            setToolTip({});
    }
    return QWidget::event(event);
}

void AssetGridItemView::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void AssetGridItemView::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void AssetGridItemView::mousePressEvent(QMouseEvent *event)
{
    // Only the star's circle takes the click, and only while the star shows.
    const QRect star = starBadgeRect();
    const QPointF offset = event->position() - QPointF(star.center()) - QPointF(0.5, 0.5);
    // 100 is the square of the badge's radius of 10, which saves a root. An offset of (6, 8) gives
    // 36 + 64 = 100 and still hits; (8, 8) gives 128 and misses, though it lies within the badge's
    // square.
    const bool onStar = (m_snapshot.isStarred || m_isHovering) && event->button() == Qt::LeftButton
                        && offset.x() * offset.x() + offset.y() * offset.y() <= 100.0;
    if (!onStar) {
        // An ignored press goes on to the parent widget, which can use it for the tile as a whole.
        event->ignore();
        return;
    }
    event->accept();
    // The star is not flipped here; the tile shows the new state once setSnapshot() delivers it.
    if (m_onToggleStar)
        m_onToggleStar();
}

void AssetGridItemView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A load already under way is left to finish. A picture loaded before the tile was hidden is
    // kept as well, since its key still matches.
    if (!m_load && AssetThumbnailGenerator::cacheKey(m_snapshot.asset, thumbnailRequest()) != m_loadedKey)
        startThumbnailLoad();
    if (showsTurningSpinner())
        m_spinnerFrames->kick();
}

void AssetGridItemView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelThumbnailLoad();
}

void AssetGridItemView::startThumbnailLoad()
{
    // Must come before the key is set: cancelling a running load clears m_loadedKey and would wipe
    // out the new one.
    cancelThumbnailLoad();
    m_loadedKey = AssetThumbnailGenerator::cacheKey(m_snapshot.asset, thumbnailRequest());
    // The placeholder shows while the new picture loads.
    m_thumbnail.reset();
    CancellationToken load;
    m_load = load;
    m_tasks.start([this, asset = m_snapshot.asset, load] { return loadThumbnail(asset, load); });
}

void AssetGridItemView::cancelThumbnailLoad()
{
    if (m_load) {
        // m_load is emptied before cancel() runs, so code set off by the cancellation already
        // finds no load registered.
        std::exchange(m_load, std::nullopt)->cancel();
        // A tile shown again loads again.
        m_loadedKey.clear();
    }
}

QCoro::Task<> AssetGridItemView::loadThumbnail(AssetModel asset, CancellationToken load)
{
    // The tile's teardown ends this load's wait too.
    CancellationRegistration teardown(m_tasks.token(), [load]() mutable { load.cancel(); });
    // The generator's wait takes the token itself: a load that ends here leaves no frame waiting
    // on the generator's threads.
    QCoro::Task<std::optional<QImage>> loading =
        AssetThumbnailGenerator::shared()->thumbnail(std::move(asset), thumbnailRequest(), nullptr, load, m_urgency);
    std::optional<QImage> picture = co_await std::move(loading);
    // A cancelled load must touch nothing, because m_load and m_thumbnail may by now belong to its
    // successor. Both tokens are checked: one stands for the tile's teardown, the other for this
    // single load.
    if (m_tasks.token().isCancelled() || load.isCancelled())
        co_return;
    // Marks the load as finished while m_loadedKey stays, so a later show does not repeat it, even
    // if no picture came back.
    m_load.reset();
    m_thumbnail = std::move(picture);
    update();
    emit thumbnailChanged();
}

} // namespace quorvel
