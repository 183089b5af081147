/*
 * Fills a widget with the controller's player and centres a spinner above it. The controller's
 * preloading signal switches the spinner, while show and hide events attach the controller to the
 * store and make it leave the playback surface.
 */
#include "Quorvel/editor/ui/player/MultisourceVideoPlayer.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/player/PlayerView.h"
#include "shared/ui-kit/Spinner.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace quorvel {

namespace {

// The progress indicator scaled 1.2 about its centre, white, on a plate of black at 0.55 that
// pads the unscaled indicator by 18 points on every side (the scale only draws it larger).
class PlayerSpinner final : public QWidget {
public:
    static constexpr int indicator = 24;
    static constexpr int padding = 18;

    explicit PlayerSpinner(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // 24 + 2 * 18 makes a plate 60 points square.
        setFixedSize(indicator + 2 * padding, indicator + 2 * padding);
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

protected:
    // Repaints every 50 ms, 20 times a second, are requested only between show and hide.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.55 * 255))));
        // 24 * 1.2 = 28.8, which leaves (60 - 28.8) / 2 = 15.6 on each side.
        const double side = indicator * 1.2;
        paintSpinner(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::white, side / 10);
    }

private:
    QTimer m_timer;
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
    // With this as the context object, the connection ends with the widget even if the shared
    // controller lives on.
    connect(m_controller.get(), &MultisourcePlaybackController::isPreloadingOverlaysChanged, this, [this] { updateSpinner(); });
    // The signal tells of changes, so the state at construction has to be read once by hand.
    updateSpinner();
}

bool MultisourceVideoPlayer::isSpinnerVisible() const
{
    // Asks whether the spinner would show if this widget did, so the answer holds while the player
    // itself is off screen.
    return m_spinner->isVisibleTo(this);
}

void MultisourceVideoPlayer::updateSpinner()
{
    m_spinner->setVisible(m_controller->isPreloadingOverlays());
    m_spinner->raise();
}

void MultisourceVideoPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The QPointer is null once the store has been destroyed; the player then appears without
    // attaching.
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
    // The spinner has a fixed size, so only its position changes: at a width of 640, x is (640 -
    // 60) / 2 = 290.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

} // namespace quorvel
