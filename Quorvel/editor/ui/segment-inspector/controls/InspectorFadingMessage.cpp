/*
 * Fades a label by animating one presence value: showMessage sets its target, the frame ticker
 * runs settle until the value rests, and paintEvent draws the text at that opacity.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFadingMessage.h"

#include <QPainter>

#include <algorithm>

namespace quorvel {

InspectorFadingMessage::InspectorFadingMessage(QWidget *parent)
    : QLabel(parent)
    , m_frames(new FrameTicker(this, [this] { return settle(); }))
{
    setTextFormat(Qt::PlainText);
    hide();
}

void InspectorFadingMessage::showMessage(const std::optional<QString> &message)
{
    if (message) {
        setText(*message);
        if (isHidden()) {
            m_presence.set(0);
            show();
        }
    } else if (isHidden()) {
        return;
    }
    const double target = message ? 1 : 0;
    // Repeating a message leaves a running fade alone, while one that arrives during a fade-out
    // turns it round. Clearing keeps the old text, so there is something to fade.
    if (m_presence.target() != target)
        transition(m_presence, target, KitTiming{KitCurve::easeInOut, fadeSeconds});
    m_frames->kick();
    settle();
}

bool InspectorFadingMessage::settle()
{
    if (!m_presence.isSettled())
        return true;
    if (m_presence.target() == 0)
        hide();
    return false;
}

void InspectorFadingMessage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(std::clamp(m_presence.value(), 0.0, 1.0));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()), text());
}

} // namespace quorvel
