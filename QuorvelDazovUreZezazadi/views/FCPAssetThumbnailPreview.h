#pragma once

// The still image of an asset that a pointer resting on its row brings up: the state the popover
// shows, the service that asks the background agent and keeps decoded images, and the popover.

#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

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

// Asks the agent for every preview; decoding is spared for a key it has seen: every decoded image
// is kept under its key for the life of the process. Main thread only.
class FCPAssetThumbnailPreviewService {
public:
    static FCPAssetThumbnailPreviewService &shared();

    // The broker client the previews are asked through; none means the panel's own call channel,
    // the one the service starts with.
    void setBroker(std::shared_ptr<FCPClientBrokerClient> broker);

    // Always ready or unavailable; never throws.
    QCoro::Task<FCPAssetThumbnailPreviewState> preview(QString workspacePath, QString assetID, int maxPixelSize);

    qsizetype cachedCount() const { return m_cachedImagesByBrokerKey.size(); }

private:
    FCPAssetThumbnailPreviewService();

    std::shared_ptr<FCPClientBrokerClient> m_broker;
    QHash<QString, QImage> m_cachedImagesByBrokerKey;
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
