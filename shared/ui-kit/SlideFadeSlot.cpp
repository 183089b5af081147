/*
 * Holds one content widget and animates its arrival and departure as a slide, a fade or both.
 * setPresent or followMotionOf changes m_presence, restart sets the ticker going, and the ticker
 * runs frame, which sizes the slot, places the content, repaints and hides the slot once the
 * content has gone. m_presence drives the opacity, the offset and, with roomFollows, the height.
 * Depending on m_motion.drawing, the slide moves the content itself, its picture through
 * ShiftedFadeEffect, or a snapshot painted by the slot while the content is hidden.
 */
#include "shared/ui-kit/SlideFadeSlot.h"

#include "shared/ui-kit/ShiftedFadeEffect.h"

#include <QEvent>
#include <QLayout>
#include <QLayoutItem>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// A widget's size hint as a layout reads it: within its own minimum and maximum size.
QSize boundedSizeHint(const QWidget &widget)
{
    // A hint 80 wide with a minimum hint of 100 and a maximum of 90 gives 90: the explicit limits
    // come after the hints and win.
    return widget.sizeHint().expandedTo(widget.minimumSizeHint()).boundedTo(widget.maximumSize()).expandedTo(widget.minimumSize());
}

// A widget's smallest size as a layout reads it: its minimum size where one is set.
QSize boundedMinimumSize(const QWidget &widget)
{
    const QSize hint = widget.minimumSizeHint();
    return {widget.minimumWidth() > 0 ? widget.minimumWidth() : hint.width(),
            widget.minimumHeight() > 0 ? widget.minimumHeight() : hint.height()};
}

} // namespace

SlideFadeSlot::SlideFadeSlot(SlideFadeMotion motion, QWidget *parent)
    : QWidget(parent)
    , m_motion(motion)
    , m_frames(new FrameTicker(this, [this] { return frame(); }))
{
    hide();
}

void SlideFadeSlot::setContent(QWidget *content)
{
    if (QWidget *former = std::exchange(m_content, content)) {
        former->removeEventFilter(this);
        if (m_effect)
            former->setGraphicsEffect(nullptr);
        // Later, and away from the slot at once: the change may come from the content's own click.
        former->hide();
        former->setParent(nullptr);
        former->deleteLater();
    }
    m_effect = nullptr;
    m_snapshot = QPixmap();
    if (m_content) {
        m_content->setParent(this);
        m_content->installEventFilter(this);
        if (m_motion.drawing != SlideDrawing::still) {
            m_effect = new ShiftedFadeEffect([this] { return opacity(); }, [this] { return pictureShift(); }, m_content);
            // Off until placeContent finds it needed, so settled content is painted directly.
            m_effect->setEnabled(false);
            m_content->setGraphicsEffect(m_effect);
        }
        m_content->show();
        takeSizePolicy();
        if (m_motion.drawing == SlideDrawing::still && isMoving())
            takeSnapshot();
        if (isPresent() || isMoving())
            show();
    }
    updateGeometry();
    frame();
}

double SlideFadeSlot::presence() const { return std::clamp(m_presence.value(), 0.0, 1.0); }

double SlideFadeSlot::opacity() const { return m_motion.fades ? presence() : 1.0; }

int SlideFadeSlot::pictureShift() const
{
    if (m_motion.drawing != SlideDrawing::picture || !isMoving() || !m_content)
        return 0;
    return contentTop(m_content->height());
}

void SlideFadeSlot::setPresent(bool present, bool animated)
{
    const double target = present ? 1 : 0;
    // An animated call towards the target already set leaves the running motion alone; one without
    // animation goes on, and so can end a motion early.
    if (animated && target == m_presence.target())
        return;
    if (animated)
        transition(m_presence, target, m_motion.timing);
    else
        m_presence.set(target);
    restart();
}

// Copies the other slot's presence value whole, then goes through the same steps as a change of
// its own.
void SlideFadeSlot::followMotionOf(const SlideFadeSlot &other)
{
    m_presence = other.m_presence;
    restart();
}

void SlideFadeSlot::restart()
{
    // A motion reversed midway keeps the snapshot it has, as the content is hidden by then.
    if (m_motion.drawing == SlideDrawing::still && isMoving() && m_snapshot.isNull())
        takeSnapshot();
    if (m_content && (isPresent() || isMoving()))
        show();
    updateGeometry();
    m_frames->kick();
    frame();
}

void SlideFadeSlot::takeSizePolicy()
{
    // A layout set on the content after it came may make its height depend on its width.
    QSizePolicy policy = m_content->sizePolicy();
    policy.setHeightForWidth(m_content->hasHeightForWidth());
    if (policy != sizePolicy())
        setSizePolicy(policy);
}

int SlideFadeSlot::contentHeight(int width) const
{
    if (!m_content)
        return 0;
    // Back from device pixels: a snapshot 300 high at a ratio of 2 counts as 150.
    if (!m_snapshot.isNull())
        return int(std::lround(m_snapshot.height() / m_snapshot.devicePixelRatio()));
    // The height a layout would give the content at this width, so the motion ends where the
    // settled slot stands.
    const QWidgetItem item(m_content);
    const int wanted = item.hasHeightForWidth() && width > 0 ? item.heightForWidth(width) : item.sizeHint().height();
    return std::clamp(wanted, item.minimumSize().height(), item.maximumSize().height());
}

int SlideFadeSlot::room(int full) const
{
    if (!m_motion.roomFollows)
        return full;
    if (!isMoving())
        return isPresent() ? full : 0;
    // With a full height of 120 and a presence of 0.25 the room is 30.
    return int(std::lround(presence() * full));
}

int SlideFadeSlot::contentTop(int full) const
{
    // With a distance of 0.5 and a full height of 100 the travel is 50; at a presence of 0.4,
    // along is 20, which puts the top at -30 for the top edge and 30 for the bottom one. At full
    // presence both reach 0.
    const int travel = int(std::lround(std::clamp(m_motion.distance, 0.0, 1.0) * full));
    const int along = int(std::lround(presence() * travel));
    switch (m_motion.edge) {
    case SlideEdge::none:
        return 0;
    case SlideEdge::top:
        return along - travel;
    case SlideEdge::bottom:
        return travel - along;
    }
    return 0;
}

QSize SlideFadeSlot::sizeHint() const
{
    if (!m_content)
        return {0, 0};
    const QSize content = boundedSizeHint(*m_content);
    if (!m_motion.roomFollows || (!isMoving() && isPresent()))
        return content;
    return {content.width(), room(contentHeight(width()))};
}

QSize SlideFadeSlot::minimumSizeHint() const
{
    if (!m_content)
        return {0, 0};
    const QSize content = boundedMinimumSize(*m_content);
    if (!m_motion.roomFollows || (!isMoving() && isPresent()))
        return content;
    // While it moves its height is what the motion gives, not what the content needs.
    return {content.width(), sizeHint().height()};
}

bool SlideFadeSlot::hasHeightForWidth() const { return m_content && m_content->hasHeightForWidth(); }

int SlideFadeSlot::heightForWidth(int width) const
{
    if (!m_content)
        return 0;
    if (!m_motion.roomFollows)
        return m_content->heightForWidth(width);
    return room(contentHeight(width));
}

void SlideFadeSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

bool SlideFadeSlot::eventFilter(QObject *watched, QEvent *event)
{
    // The slot places its content by hand and has no layout to pass this on, so it tells its own
    // parent's layout through updateGeometry.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        takeSizePolicy();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void SlideFadeSlot::placeContent()
{
    // With a snapshot the content is hidden and keeps the geometry it was captured at.
    if (!m_content || !m_snapshot.isNull())
        return;
    if (!isMoving()) {
        m_content->setGeometry(rect());
    } else {
        // The content keeps its full height while the slot is shorter; the slot clips the rest.
        // Only SlideDrawing::content moves the widget, as the effect or the snapshot does the
        // sliding in the other cases.
        const int full = m_motion.roomFollows ? contentHeight(width()) : height();
        const int top = m_motion.drawing == SlideDrawing::content ? contentTop(full) : 0;
        m_content->setGeometry(0, top, width(), full);
    }
    if (m_effect)
        m_effect->setEnabled(isMoving() || opacity() < 1);
}

void SlideFadeSlot::takeSnapshot()
{
    if (!m_content)
        return;
    // A slot that was never laid out takes the width its parent's layout offers.
    int contentWidth = width();
    if (contentWidth <= 0 && parentWidget() && parentWidget()->layout())
        contentWidth = parentWidget()->layout()->contentsRect().width();
    if (contentWidth <= 0)
        contentWidth = m_content->sizeHint().width();
    const int full = m_motion.roomFollows ? contentHeight(contentWidth) : std::max(height(), contentHeight(contentWidth));
    // Sized before the grab, which renders the widget at its current geometry, and hidden only
    // after it.
    m_content->setGeometry(0, 0, contentWidth, full);
    m_snapshot = m_content->grab();
    m_content->hide();
}

void SlideFadeSlot::dropSnapshot()
{
    if (m_snapshot.isNull())
        return;
    m_snapshot = QPixmap();
    if (m_content)
        m_content->show();
}

void SlideFadeSlot::paintEvent(QPaintEvent *)
{
    if (m_snapshot.isNull() || !isMoving())
        return;
    QPainter painter(this);
    painter.setOpacity(opacity());
    const int full = int(std::lround(m_snapshot.height() / m_snapshot.devicePixelRatio()));
    painter.drawPixmap(QPointF(0, contentTop(full)), m_snapshot);
}

bool SlideFadeSlot::frame()
{
    const bool moving = isMoving();
    // Comes before placeContent, which does nothing while a snapshot exists.
    if (!moving)
        dropSnapshot();
    if (m_motion.roomFollows) {
        // While it moves it is exactly as tall as the motion says, whatever room it is offered.
        setMaximumHeight(moving ? sizeHint().height() : (m_content ? m_content->maximumHeight() : QWIDGETSIZE_MAX));
        updateGeometry();
    }
    placeContent();
    update();
    if (m_effect)
        m_effect->update();
    // isHidden keeps this to the first settled frame after a departure, so left isn't emitted
    // again by later frames. A slot that is present but has no content hides without the signal.
    if (!moving && !isHidden() && (!m_content || !isPresent())) {
        hide();
        if (!isPresent())
            emit left();
    }
    return moving;
}

} // namespace quorvel
