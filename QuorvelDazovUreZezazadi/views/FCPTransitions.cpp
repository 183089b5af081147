#include "QuorvelDazovUreZezazadi/views/FCPTransitions.h"

#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include <QEvent>
#include <QLayout>
#include <QLayoutItem>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int frameMilliseconds = 16;

double clampedUnit(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace

FCPAnimatedOpacityEffect::FCPAnimatedOpacityEffect(std::function<double()> opacity, QObject *parent)
    : QGraphicsEffect(parent)
    , m_opacity(std::move(opacity))
{
}

void FCPAnimatedOpacityEffect::draw(QPainter *painter)
{
    const double opacity = clampedUnit(m_opacity());
    if (opacity >= 1) {
        drawSource(painter);
        return;
    }
    if (opacity <= 0)
        return;
    // Drawn whole into a picture first: children painted one by one at a lower opacity would
    // show each other through where they overlap.
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(opacity);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

FCPFadeTransition::FCPFadeTransition(QWidget *widget, KitTiming timing)
    : QObject(widget)
    , m_widget(widget)
    , m_timing(timing)
    , m_effect(new FCPAnimatedOpacityEffect([this] { return opacity(); }))
{
    m_effect->setEnabled(false);
    widget->setGraphicsEffect(m_effect);
    m_ticker.setInterval(frameMilliseconds);
    connect(&m_ticker, &QTimer::timeout, this, &FCPFadeTransition::frame);
}

double FCPFadeTransition::opacity() const { return clampedUnit(m_value.value()); }

void FCPFadeTransition::fadeIn()
{
    m_done = nullptr;
    if (m_widget && !m_widget->isVisibleTo(m_widget->parentWidget())) {
        m_value.set(0);
        m_widget->show();
    }
    transition(m_value, 1, m_timing);
    frame();
}

void FCPFadeTransition::fadeOut(std::function<void()> done)
{
    m_done = std::move(done);
    transition(m_value, 0, m_timing);
    frame();
}

void FCPFadeTransition::showNow()
{
    m_done = nullptr;
    m_value.set(1);
    if (m_widget)
        m_widget->show();
    frame();
}

void FCPFadeTransition::frame()
{
    if (!m_widget)
        return;
    const bool settled = m_value.isSettled();
    m_effect->setEnabled(!settled || m_value.target() < 1);
    m_widget->update();
    if (!settled) {
        if (!m_ticker.isActive())
            m_ticker.start();
        return;
    }
    m_ticker.stop();
    if (m_value.target() == 0) {
        m_widget->hide();
        if (std::function<void()> done = std::exchange(m_done, nullptr))
            done();
    }
}

FCPSlideReveal::FCPSlideReveal(KitTiming timing, QWidget *parent)
    : QWidget(parent)
    , m_timing(timing)
{
    m_ticker.setInterval(frameMilliseconds);
    connect(&m_ticker, &QTimer::timeout, this, &FCPSlideReveal::frame);
    setVisible(false);
}

void FCPSlideReveal::setContent(QWidget *content)
{
    if (m_content)
        m_content->removeEventFilter(this);
    discardLater(m_content);
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->installEventFilter(this);
        m_content->show();
        setSizePolicy(m_content->sizePolicy());
    }
    frame();
}

double FCPSlideReveal::progress() const { return clampedUnit(m_progress.value()); }

void FCPSlideReveal::setRevealed(bool revealed, bool animated)
{
    const double target = revealed ? 1 : 0;
    if (animated)
        transition(m_progress, target, m_timing);
    else
        m_progress.set(target);
    if (isMoving() && m_snapshot.isNull())
        takeSnapshot();
    frame();
}

void FCPSlideReveal::followMotionOf(const FCPSlideReveal &other)
{
    m_progress = other.m_progress;
    if (isMoving() && m_snapshot.isNull())
        takeSnapshot();
    frame();
}

int FCPSlideReveal::contentHeight(int width) const
{
    if (!m_content)
        return 0;
    if (!m_snapshot.isNull())
        return int(std::lround(m_snapshot.height() / m_snapshot.devicePixelRatio()));
    // The height a layout would give the content at this width, so the motion ends where the
    // settled body stands.
    const QWidgetItem item(m_content);
    const int wanted = item.hasHeightForWidth() && width > 0 ? item.heightForWidth(width) : item.sizeHint().height();
    return std::clamp(wanted, item.minimumSize().height(), item.maximumSize().height());
}

QSize FCPSlideReveal::sizeHint() const
{
    if (!m_content)
        return QSize(0, 0);
    const QSize content = m_content->sizeHint();
    if (!isMoving())
        return isRevealed() ? content : QSize(content.width(), 0);
    return QSize(content.width(), int(std::lround(progress() * contentHeight(width()))));
}

QSize FCPSlideReveal::minimumSizeHint() const
{
    if (!m_content)
        return QSize(0, 0);
    const QSize content = m_content->minimumSizeHint();
    // While it moves, its height is what the animation gives, not what the content needs.
    if (isMoving())
        return QSize(content.width(), sizeHint().height());
    return isRevealed() ? content : QSize(content.width(), 0);
}

bool FCPSlideReveal::hasHeightForWidth() const { return m_content && m_content->hasHeightForWidth(); }

int FCPSlideReveal::heightForWidth(int width) const
{
    if (!isMoving())
        return isRevealed() ? contentHeight(width) : 0;
    return int(std::lround(progress() * contentHeight(width)));
}

void FCPSlideReveal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

bool FCPSlideReveal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void FCPSlideReveal::placeContent()
{
    if (!m_content)
        return;
    if (isMoving())
        return;
    m_content->setGeometry(0, 0, width(), height());
}

void FCPSlideReveal::takeSnapshot()
{
    if (!m_content)
        return;
    // A reveal that was never laid out takes the width its parent's layout offers.
    int contentWidth = width();
    if (contentWidth <= 0 && parentWidget() && parentWidget()->layout())
        contentWidth = parentWidget()->layout()->contentsRect().width();
    if (contentWidth <= 0)
        contentWidth = m_content->sizeHint().width();
    m_content->setGeometry(0, 0, contentWidth, contentHeight(contentWidth));
    m_snapshot = m_content->grab();
    m_content->hide();
}

void FCPSlideReveal::paintEvent(QPaintEvent *)
{
    if (m_snapshot.isNull() || !isMoving())
        return;
    // The picture keeps its full height and its bottom edge follows the reveal's, so the content
    // slides down from the top edge as it fades in.
    QPainter painter(this);
    painter.setOpacity(progress());
    const double fullHeight = m_snapshot.height() / m_snapshot.devicePixelRatio();
    painter.drawPixmap(QPointF(0, height() - fullHeight), m_snapshot);
}

void FCPSlideReveal::frame()
{
    const bool moving = isMoving();
    if (!moving && !m_snapshot.isNull()) {
        m_snapshot = QPixmap();
        if (m_content)
            m_content->show();
    }
    // While it moves it is exactly as tall as the animation says, whatever room it is offered.
    setMaximumHeight(moving ? sizeHint().height() : (m_content ? m_content->maximumHeight() : QWIDGETSIZE_MAX));
    if (m_content && (moving || isRevealed()))
        show();
    updateGeometry();
    placeContent();
    update();
    if (moving) {
        if (!m_ticker.isActive())
            m_ticker.start();
        return;
    }
    m_ticker.stop();
    if (!m_content || !isRevealed())
        hide();
}

} // namespace quorvel
