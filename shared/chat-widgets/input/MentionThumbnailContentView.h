#pragma once

// The square thumbnail of a suggestion row: the asset's picture once the host's loader has made
// it, the entry's symbol in its tint until then and for every other kind of entry.

#include "shared/chat-widgets/input/MentionAutocompleteRow.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// Makes the thumbnail of an asset at a size, away from the main thread; nothing when the asset
// has none. The editor passes its asset thumbnail generator; the panel passes none.
using MentionThumbnailLoader = std::function<QCoro::Task<std::optional<QImage>>(AssetModel asset, QSizeF size)>;

class MentionThumbnailContentView : public QWidget {
    Q_OBJECT
public:
    explicit MentionThumbnailContentView(MentionThumbnailLoader loader, double targetSize = 28, QWidget *parent = nullptr);

    // Shows another entry. A new entry drops the old picture and starts its own load; a thumbnail
    // that arrives for an entry no longer shown is dropped.
    void setRow(const MentionAutocompleteRow &row);
    const MentionAutocompleteRow &row() const { return m_row; }
    const std::optional<QImage> &thumbnail() const { return m_thumbnail; }

signals:
    void thumbnailChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(quint64 generation, AssetModel asset);

    MentionThumbnailLoader m_loader;
    double m_targetSize;
    MentionAutocompleteRow m_row;
    std::optional<QImage> m_thumbnail;
    quint64 m_generation = 0;
    TaskScope m_tasks{QStringLiteral("MentionThumbnailContentView")}; // last: ends the loads before the fields go
};

} // namespace quorvel
