#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorvel {

class EditorStore;
class MultisourcePlaybackController;
class PlayerView;

// A self-contained playback surface: the controller's player drawn transparently over whatever
// lies beneath, and above it a spinner (white on a translucent black plate) while caption
// overlays are prepared. Coming on screen binds the controller to
// the store; leaving it takes the controller out of playback mode and pauses the player.
class MultisourceVideoPlayer : public QWidget {
    Q_OBJECT

public:
    MultisourceVideoPlayer(EditorStore &store, std::shared_ptr<MultisourcePlaybackController> controller,
                           QWidget *parent = nullptr);

    PlayerView *playerView() const { return m_view; }
    bool isSpinnerVisible() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateSpinner();

    QPointer<EditorStore> m_store;
    std::shared_ptr<MultisourcePlaybackController> m_controller;
    PlayerView *m_view = nullptr;
    QWidget *m_spinner = nullptr;
};

} // namespace quorvel
