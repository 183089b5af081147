#pragma once

#include "shared/process/AssetModelType.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

class PlayerTransportControls;
class PlayerView;
class SoftwarePlayer;
class SpinnerView;

// The preview of one asset file by its kind: videos (and video stickers) and audio play once from
// the start each time the view is shown, under the standard controls to pause and scrub them, and
// pause when it is hidden, an indeterminate progress indicator standing in until the first
// showing; images and other stickers are read as the view is made and show fitted, aspect kept;
// kinds without a previewable file show a placeholder. A caller that switches assets makes a new
// view per asset.
class AssetPlayerView : public QWidget {
    Q_OBJECT
public:
    enum class Content { player, loading, image, message };

    AssetPlayerView(QUrl assetURL, AssetModelType assetType, QWidget *parent = nullptr);
    ~AssetPlayerView() override;

    Content content() const;
    // The text shown in place of a picture ("Could not load image", ...); empty otherwise.
    QString messageText() const { return m_message; }
    const std::optional<QImage> &image() const { return m_image; }
    const std::shared_ptr<SoftwarePlayer> &player() const { return m_player; }
    // The playback controls over a playing file; none before it first plays.
    PlayerTransportControls *controls() const { return m_controls; }
    // The indeterminate progress indicator while a playable file has no player yet.
    SpinnerView *spinner() const { return m_spinner; }
    QSize sizeHint() const override { return {720, 540}; }

    // A regular file decoded within the process's decode ceiling, turned as its metadata says; none
    // when it is no such file or does not decode.
    static std::optional<QImage> loadPreviewImage(const QString &path);
    // Whether the asset plays rather than shows a picture.
    static bool plays(AssetModelType type, const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void prepareStill();
    void startPlayback();
    void layOutPlayer();
    void layOutSpinner();
    void showStill(const QString &path, const QString &failure);
    static int audioNameHeight();

    QUrl m_assetURL;
    AssetModelType m_assetType;
    std::optional<QImage> m_image;
    QString m_message;
    std::shared_ptr<SoftwarePlayer> m_player;
    PlayerView *m_playerView = nullptr;
    PlayerTransportControls *m_controls = nullptr;
    SpinnerView *m_spinner = nullptr;
};

} // namespace quorvel
