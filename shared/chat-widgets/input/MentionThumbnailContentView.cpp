/*
 * Builds the row shown for a mention item and draws its small square picture. setRow() shows the
 * symbol at once and starts a load for a new entry that has an asset; load() stores the result and
 * repaints, provided the entry is still the current one. The generation counter ties each load to
 * the entry it was started for.
 */
#include "shared/chat-widgets/input/MentionThumbnailContentView.h"

#include "shared/chat-widgets/MentionItem.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QPainter>

namespace quorvel {

MentionAutocompleteRow mentionAutocompleteRow(const MentionItem &item)
{
    MentionAutocompleteRow row{item.id, symbolGlyph(item.iconName), item.tintColor, item.displayName, typeLabel(item),
                               item.isEnabled, std::nullopt};
    // Only asset items carry an asset, and without one setRow() starts no load.
    if (const auto *asset = std::get_if<MentionItemType::Asset>(&item.type.value))
        row.asset = asset->asset;
    return row;
}

MentionThumbnailContentView::MentionThumbnailContentView(MentionThumbnailLoader loader, double targetSize, QWidget *parent)
    : QWidget(parent), m_loader(std::move(loader)), m_targetSize(targetSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The widget is rounded up to whole pixels, so 27.5 gives 28, while the loader is asked for
    // the exact size.
    const int side = int(std::ceil(targetSize));
    setFixedSize(side, side);
}

void MentionThumbnailContentView::setRow(const MentionAutocompleteRow &row)
{
    // The same entry keeps its picture and any running load, but its new tint, symbol or enabled
    // state is still drawn.
    const bool sameEntry = row.id == m_row.id && row.asset == m_row.asset;
    m_row = row;
    update();
    if (sameEntry)
        return;
    ++m_generation;
    const bool had = m_thumbnail.has_value();
    m_thumbnail.reset();
    if (had)
        emit thumbnailChanged();
    if (m_loader && m_row.asset)
        m_tasks.start([this, generation = m_generation, asset = *m_row.asset] { return load(generation, asset); });
}

// `asset` is taken by value so that it lives in the coroutine's frame across the wait.
QCoro::Task<> MentionThumbnailContentView::load(quint64 generation, AssetModel asset)
{
    std::optional<QImage> image;
    try {
        QCoro::Task<std::optional<QImage>> made = unlessCancelled(m_loader(std::move(asset), QSizeF(m_targetSize, m_targetSize)),
                                                                  m_tasks.token());
        image = co_await std::move(made);
    } catch (const CancelledError &) {
        // Cancellation is passed on to the task scope rather than treated as a failed load.
        throw;
    } catch (...) {
        co_return; // a failed load leaves the symbol
    }
    // setRow() may have run during the wait: a load started at generation 4 is dropped once the
    // counter is 5. A null image is refused too, since paintEvent() divides by its size.
    if (generation != m_generation || !image || image->isNull())
        co_return;
    m_thumbnail = std::move(image);
    update();
    emit thumbnailChanged();
}

void MentionThumbnailContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_row.isEnabled ? 1.0 : 0.45);
    const QRectF bounds(rect());
    if (m_thumbnail) {
        // Scaled to fill the square, cut to the tile's corners.
        const QSizeF source = m_thumbnail->size();
        // The larger ratio fills the square: a 56 by 112 image in a 28 square has ratios 0.5 and
        // 0.25, is drawn 28 by 56, and loses 14 at the top and bottom to the clip.
        const double scale = std::max(bounds.width() / source.width(), bounds.height() / source.height());
        const QSizeF drawn = source * scale;
        const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        painter.setClipPath(continuousRoundedRect(bounds, 6));
        painter.drawImage(target, *m_thumbnail);
        return;
    }
    QFont symbolFont = font();
    symbolFont.setPixelSize(13);
    symbolFont.setWeight(QFont::DemiBold);
    painter.setFont(symbolFont);
    painter.setPen(m_row.tint);
    painter.drawText(bounds, Qt::AlignCenter, m_row.symbol);
}

} // namespace quorvel
