#pragma once

#include <QMetaObject>
#include <QWidget>

#include <memory>

namespace quorvel {

class SoftwarePlayer;

// Draws a player's frames fitted inside its bounds, aspect kept and centred. Nothing else is
// painted: the view and the areas the frame leaves (and the frame's own transparent pixels) show
// what lies beneath it. Follows the player's frames as they come, and tells the player the size it
// shows them at, so that playback composes no more pixels than reach the screen.
class PlayerView : public QWidget {
    Q_OBJECT

public:
    explicit PlayerView(std::shared_ptr<SoftwarePlayer> player = nullptr, QWidget *parent = nullptr);

    const std::shared_ptr<SoftwarePlayer> &player() const { return m_player; }
    // A different player is followed from now on; the same one changes nothing.
    void setPlayer(std::shared_ptr<SoftwarePlayer> player);
    // Whether the frame fills the bounds, aspect kept, centred and cut at the edges, instead of
    // fitting inside them.
    void setFillsBounds(bool fills);
    bool fillsBounds() const { return m_fillsBounds; }
    // Where the frame is drawn in the view's coordinates; empty without a frame.
    QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<SoftwarePlayer> m_player;
    QMetaObject::Connection m_frameConnection;
    bool m_fillsBounds = false;

    void tellPreviewSize();
};

} // namespace quorvel
