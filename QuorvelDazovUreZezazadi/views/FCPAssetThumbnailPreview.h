#pragma once

// The still image of an asset that a pointer resting on its row brings up: the state the popover
// shows, the service that asks the background agent and keeps decoded images, and the popover.

#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <list>
#include <memory>
#include <variant>

namespace quorvel {

class FCPClientBrokerClient;

namespace FCPAssetThumbnailPreview {
struct Ready {
    QImage image;
};
struct Unavailable {
    QString text;
};
struct Idle {};
struct Loading {};
} // namespace FCPAssetThumbnailPreview

using FCPAssetThumbnailPreviewState = std::variant<FCPAssetThumbnailPreview::Ready, FCPAssetThumbnailPreview::Unavailable,
                                                   FCPAssetThumbnailPreview::Idle, FCPAssetThumbnailPreview::Loading>;

// Asks the agent for every preview; decoding is spared for a key it has seen. A key shows the
// picture its first reply decoded to for the life of the process: the first reply's encoded
// bytes are kept per key (they are small), the decoded images only for the most recent keys, so
// an image that left the cache is decoded again from the same bytes. Main thread only.
class FCPAssetThumbnailPreviewService {
public:
    static FCPAssetThumbnailPreviewService &shared();

    // The broker client the panel talks through; without one every preview is unavailable.
    void setBroker(std::shared_ptr<FCPClientBrokerClient> broker);

    // Always ready or unavailable; never throws.
    QCoro::Task<FCPAssetThumbnailPreviewState> preview(QString workspacePath, QString assetID, int maxPixelSize);

    // Decoded images kept, least recently used out first (a library holds thousands of assets);
    // and the largest decode allowed.
    static constexpr qsizetype cacheLimit = 96;
    static constexpr int decodeAllocationLimitMegabytes = 64;
    qsizetype cachedCount() const { return qsizetype(m_order.size()); }

private:
    std::optional<QImage> cached(const QString &key);
    void store(const QString &key, const QImage &image);

    std::shared_ptr<FCPClientBrokerClient> m_broker;
    // Every key's first decodable reply, never dropped.
    QHash<QString, QByteArray> m_firstDataByBrokerKey;
    QHash<QString, QImage> m_cachedImagesByBrokerKey;
    std::list<QString> m_order;
};

// The popover's content: the asset's name over its image, the reason there is none, or a
// loading line.
class FCPAssetThumbnailPreviewPopover : public QWidget {
    Q_OBJECT
public:
    FCPAssetThumbnailPreviewPopover(QString displayName, const FCPAssetThumbnailPreviewState *state,
                                    QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_displayName;
    const FCPAssetThumbnailPreviewState *m_state;
};

} // namespace quorvel
