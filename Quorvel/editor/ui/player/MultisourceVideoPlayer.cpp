#include "Quorvel/editor/ui/player/MultisourceVideoPlayer.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/player/PlayerView.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace quorvel {

namespace {

// A turning arc on a rounded translucent plate, 18 points of padding around it.
class PlayerSpinner final : public QWidget {
public:
    static constexpr int indicator = 24;
    static constexpr int padding = 18;

    explicit PlayerSpinner(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(int(std::lround((indicator + 2 * padding) * 1.2)), int(std::lround((indicator + 2 * padding) * 1.2)));
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(0.55 * 255))));
        painter.drawRoundedRect(rect(), 10, 10);
        const double side = indicator * 1.2;
        const QRectF arc((width() - side) / 2, (height() - side) / 2, side, side);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(arc, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

MultisourceVideoPlayer::MultisourceVideoPlayer(EditorStore &store, std::shared_ptr<MultisourcePlaybackController> controller,
                                               QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
    , m_controller(std::move(controller))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    m_view = new PlayerView(m_controller->player(), this);
    m_spinner = new PlayerSpinner(this);
    m_spinner->hide();
    connect(m_controller.get(), &MultisourcePlaybackController::isPreloadingOverlaysChanged, this, [this] { updateSpinner(); });
    connect(m_controller->player().get(), &SoftwarePlayer::timeControlStatusChanged, this, [this] { updateSpinner(); });
    updateSpinner();
}

bool MultisourceVideoPlayer::isSpinnerVisible() const
{
    return m_spinner->isVisibleTo(this);
}

void MultisourceVideoPlayer::updateSpinner()
{
    const bool buffering = m_controller->player()->timeControlStatus()
                           == SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate;
    m_spinner->setVisible(m_controller->isPreloadingOverlays() || buffering);
    m_spinner->raise();
}

void MultisourceVideoPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_store)
        m_controller->attach(*m_store);
}

void MultisourceVideoPlayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_controller->leavePlaybackSurface();
}

void MultisourceVideoPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

} // namespace quorvel
