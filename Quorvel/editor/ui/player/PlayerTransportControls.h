#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace quorvel {

class SoftwarePlayer;

// The standard controls under a previewed file: Play/Pause, a position slider to scrub with and
// the time played of the whole ("0:01 / 0:03"). Play at the end starts again from the beginning.
// Follows the player's status and time as it plays; a moved slider seeks the player.
class PlayerTransportControls : public QWidget {
    Q_OBJECT

public:
    explicit PlayerTransportControls(QWidget *parent = nullptr);
    ~PlayerTransportControls() override;

    // A different player is followed from now on; null shows nothing to play.
    void setPlayer(std::shared_ptr<SoftwarePlayer> player);

    QPushButton *playPauseButton() const { return m_button; }
    QSlider *positionSlider() const { return m_slider; }
    QString timeText() const;

    // "m:ss", hours in front from an hour on ("1:02:03").
    static QString formattedTime(double seconds);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void togglePlayback();
    void seekToSlider(int milliseconds);
    void refresh();
    double durationSeconds() const;
    void stopFollowing();

    std::shared_ptr<SoftwarePlayer> m_player;
    QPushButton *m_button = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    int m_observer = -1;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quorvel
