#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel {
class EditorStore;
class MultisourcePlaybackController;
class PlayerView;
}

namespace quorvel::canvas {

// The playback surface of the canvas: the composition player's picture and, only when the canvas
// draws the frame itself in software, that drawing above it. Coming on screen binds the player
// controller to the store; leaving it takes the controller out of playback mode.
class PlaybackRendererView : public QWidget {
    Q_OBJECT

public:
    // Builds the canvas's own drawing of the frame, as a child of the given parent.
    using SoftwareView = std::function<QWidget *(QWidget *parent)>;

    PlaybackRendererView(bool useSoftwareLayers, EditorStore &store,
                         std::shared_ptr<MultisourcePlaybackController> controller, SoftwareView softwareView,
                         QWidget *parent = nullptr);

    PlayerView *playerView() const { return m_picture; }
    QWidget *softwareView() const { return m_software; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<EditorStore> m_store;
    std::shared_ptr<MultisourcePlaybackController> m_controller;
    PlayerView *m_picture = nullptr;
    QWidget *m_software = nullptr;
};

} // namespace quorvel::canvas
