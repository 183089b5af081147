/*
 * Opens and closes a section by running m_shown between 0 and 1. setExpanded() sets the target and
 * starts the frame timer; step() then has the layout ask sizeHint() for the new height, and
 * place() slides and fades the content to match.
 */
#include "Quorvel/companion/screens/WorkspaceAccordionBody.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace quorvel {

WorkspaceAccordionBody::WorkspaceAccordionBody(QWidget *content, bool expanded, QWidget *parent)
    : QWidget(parent), m_content(content), m_fade(new QGraphicsOpacityEffect(content)), m_shown(expanded ? 1 : 0)
{
    setObjectName(QStringLiteral("AccordionBody"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_content->setParent(this);
    m_content->setGraphicsEffect(m_fade);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, &WorkspaceAccordionBody::step);
    setVisible(expanded);
    place();
}

double WorkspaceAccordionBody::shown() const { return std::clamp(m_shown.value(), 0.0, 1.0); }

void WorkspaceAccordionBody::setExpanded(bool expanded)
{
    transition(m_shown, expanded ? 1 : 0, KitTiming::from(Theme::Motion::gentle));
    // Shown before the first frame, since a layout gives a hidden widget no room to grow in.
    if (expanded)
        show();
    m_frames.start();
    // Not left to the timer: a change that settles at once is finished here.
    step();
}

int WorkspaceAccordionBody::contentHeight() const
{
    // With no width yet, the content's preferred width stands in.
    const int width = this->width() > 0 ? this->width() : m_content->sizeHint().width();
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

QSize WorkspaceAccordionBody::sizeHint() const
{
    // Content 200 high and half shown asks for 100; place() then puts its top at 100 - 200 = -100.
    return QSize(m_content->sizeHint().width(), int(std::lround(shown() * contentHeight())));
}

void WorkspaceAccordionBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// The content keeps its full height and slides: its bottom edge follows the body's, so it comes
// down from the header while the body opens.
void WorkspaceAccordionBody::place()
{
    const int full = contentHeight();
    m_content->setGeometry(0, height() - full, width(), full);
    m_fade->setOpacity(shown());
}

void WorkspaceAccordionBody::step()
{
    if (m_shown.isSettled()) {
        m_frames.stop();
        // A body that settled open stays visible.
        if (!isExpanded())
            hide();
    }
    updateGeometry();
    place();
}

} // namespace quorvel
