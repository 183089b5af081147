/*
 * Shows and steers one shared player. The button, the slider and the time label are all redrawn by
 * refresh(), which reads the player's state afresh on status changes, new frames and a periodic
 * time callback, so no copy of the playback state is kept here. Input goes the other way:
 * togglePlayback() and seekToSlider() command the player directly. stopFollowing() has to run
 * while m_player still holds the player that the connections and the time observer belong to.
 */
#include "Quorvel/editor/ui/player/PlayerTransportControls.h"

#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// How often the time and the slider follow a playing file.
constexpr double refreshSeconds = 0.1;

} // namespace

PlayerTransportControls::PlayerTransportControls(QWidget *parent) : QWidget(parent)
{
    // Lets the half-transparent band of paintEvent() show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("playPause"));
    m_button->setFlat(true);
    m_button->setFixedSize(28, 28);
    m_button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; font-size: 16px; }"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("position"));
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_button);
    row->addWidget(m_slider, 1);
    row->addWidget(m_time);
    connect(m_button, &QPushButton::clicked, this, &PlayerTransportControls::togglePlayback);
    connect(m_slider, &QSlider::sliderMoved, this, &PlayerTransportControls::seekToSlider);
    // A click on the groove or a key moves the value without a drag.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // During this signal the slider position is already the new one while value() still holds
        // the old, hence sliderPosition(). Drags are left out because sliderMoved reports them.
        if (action != QAbstractSlider::SliderMove)
            seekToSlider(m_slider->sliderPosition());
    });
    // With no player yet, this disables the controls and shows "0:00 / 0:00".
    refresh();
}

PlayerTransportControls::~PlayerTransportControls()
{
    stopFollowing();
}

void PlayerTransportControls::stopFollowing()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // An observer id of -1 means none is registered, so a repeated call does nothing.
    if (m_player && m_observer >= 0)
        m_player->removeTimeObserver(m_observer);
    m_observer = -1;
}

void PlayerTransportControls::setPlayer(std::shared_ptr<SoftwarePlayer> player)
{
    if (player == m_player)
        return;
    // Must come before m_player is replaced: the observer id is only meaningful to the player that
    // gave it.
    stopFollowing();
    m_player = std::move(player);
    if (m_player) {
        SoftwarePlayer *followed = m_player.get();
        m_connections.append(connect(followed, &SoftwarePlayer::timeControlStatusChanged, this, &PlayerTransportControls::refresh));
        m_connections.append(connect(followed, &SoftwarePlayer::frameChanged, this, &PlayerTransportControls::refresh));
        // The callback is held by the player, which others may share and keep alive, so it checks
        // that the widget still exists.
        const QPointer<PlayerTransportControls> self(this);
        m_observer = followed->addPeriodicTimeObserver(CompositionTime::fromSeconds(refreshSeconds), [self](const CompositionTime &) {
            if (self)
                self->refresh();
        });
    }
    refresh();
}

double PlayerTransportControls::durationSeconds() const
{
    if (!m_player || !m_player->currentItem())
        return 0;
    // An infinite, NaN or negative duration counts as 0, which the rest of the class takes as
    // nothing to play.
    const double seconds = m_player->currentItem()->duration().seconds();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void PlayerTransportControls::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->rate() != 0) {
        m_player->pause();
    } else {
        const double duration = durationSeconds();
        // A millisecond of slack counts as the end: in a 3 s file, 2.9995 s is past 2.999 s, so
        // playback starts over from zero.
        if (duration > 0 && m_player->currentTime().seconds() >= duration - 1e-3)
            m_player->seek(CompositionTime::zero(), CompositionTime::zero(), CompositionTime::zero());
        m_player->play();
    }
    refresh();
}

void PlayerTransportControls::seekToSlider(int milliseconds)
{
    if (!m_player)
        return;
    m_player->seek(CompositionTime::fromSeconds(milliseconds / 1000.0), CompositionTime::zero(), CompositionTime::zero());
    // Written from the requested position, so the label follows the drag without waiting for the
    // player to report a new time.
    m_time->setText(formattedTime(milliseconds / 1000.0) + QStringLiteral(" / ") + formattedTime(durationSeconds()));
}

void PlayerTransportControls::refresh()
{
    const bool playing = m_player && m_player->rate() != 0;
    m_button->setText(symbolGlyph(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_button->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_button->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_button->setEnabled(m_player && durationSeconds() > 0);
    const double duration = durationSeconds();
    // With a duration of 0 both bounds are 0, so the time shown is 0 as well.
    const double now = m_player ? std::clamp(m_player->currentTime().seconds(), 0.0, duration) : 0;
    m_slider->setEnabled(duration > 0);
    // While the handle is held, range and value stay untouched, or each refresh would pull it back
    // from under the pointer.
    if (!m_slider->isSliderDown()) {
        // Listeners to the slider's value do not hear of updates that merely follow playback.
        const QSignalBlocker blocker(m_slider);
        // The slider counts milliseconds: 3.2 s gives a range up to 3200. The range goes first
        // because setValue() clamps to it, and the old file may have been shorter.
        m_slider->setRange(0, int(std::lround(duration * 1000)));
        m_slider->setValue(int(std::lround(now * 1000)));
    }
    m_time->setText(formattedTime(m_slider->isSliderDown() ? m_slider->sliderPosition() / 1000.0 : now) + QStringLiteral(" / ")
                    + formattedTime(duration));
}

QString PlayerTransportControls::timeText() const
{
    return m_time->text();
}

QString PlayerTransportControls::formattedTime(double seconds)
{
    // Rounds down, so 59.9 s reads "0:59"; negative and non-finite input reads "0:00".
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 hours = whole / 3600;
    const QLatin1Char zero('0');
    // 3723 s gives 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg((whole / 60) % 60, 2, 10, zero).arg(whole % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, zero);
}

QSize PlayerTransportControls::sizeHint() const
{
    // The width comes from the row layout; the height is fixed at 40.
    return {QWidget::sizeHint().width(), 40};
}

void PlayerTransportControls::paintEvent(QPaintEvent *)
{
    // A dark band, so the controls read over any picture.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
}

} // namespace quorvel
