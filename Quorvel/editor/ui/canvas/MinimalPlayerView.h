#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorvel {
class PlayerView;
class SoftwarePlayer;
}

namespace quorvel::canvas {

// A caption overlay video's player on the canvas: one picture layer made with the view and kept
// for its life, the player swapped into it without rebuilding it, and the layer sized to the view
// at every layout that has a size. Diagnostics ("[CaptionVideoDebug]") under the playback switch.
class MinimalPlayerView : public QWidget {
    Q_OBJECT

public:
    explicit MinimalPlayerView(std::shared_ptr<SoftwarePlayer> player, QWidget *parent = nullptr);

    // A different player goes into the same layer; the same one changes nothing.
    void setPlayer(std::shared_ptr<SoftwarePlayer> player);
    const std::shared_ptr<SoftwarePlayer> &player() const { return m_player; }
    PlayerView *playerLayer() const { return m_layer; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<SoftwarePlayer> m_player;
    PlayerView *m_layer = nullptr;
};

} // namespace quorvel::canvas
