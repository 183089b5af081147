#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

KitTiming motion()
{
    return {KitCurve::easeInOut, MentionAutocompleteLayer::motionSeconds};
}

} // namespace

MentionAutocompleteLayer::MentionAutocompleteLayer(QColor background, QWidget *root)
    : MentionAutocompleteView(std::move(background), root), m_root(root), m_opacity(new QGraphicsOpacityEffect(this)),
      m_frames(new FrameTicker(this, [this] { return apply(); }))
{
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    hide();
    root->installEventFilter(this);
}

void MentionAutocompleteLayer::present(QList<MentionAutocompleteRow> rows, int selectedIndex, QWidget *caretView, QPointF caret)
{
    const bool arriving = !m_isPresented || isHidden();
    m_isPresented = true;
    m_caretView = caretView;
    m_caret = caret;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setRows(std::move(rows), selectedIndex);
    if (arriving && isHidden())
        m_presence.set(0);
    place();
    if (arriving) {
        // A list that comes in starts at its place; only its entrance moves.
        m_x.set(m_target.x());
        m_y.set(m_target.y());
        transition(m_presence, 1, motion());
    }
    show();
    raise();
    m_frames->kick();
    apply();
}

void MentionAutocompleteLayer::dismiss()
{
    m_isPresented = false;
    m_caretView = nullptr;
    // A leaving list takes no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    transition(m_presence, 0, motion());
    m_frames->kick();
    apply();
}

bool MentionAutocompleteLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return MentionAutocompleteView::eventFilter(watched, event);
}

void MentionAutocompleteLayer::place()
{
    if (!m_isPresented)
        return;
    const QPointF caret = m_caretView ? QPointF(m_caretView->mapTo(m_root, m_caret.toPoint())) : m_caret;
    m_target = mentionPopupOrigin(caret, size(), m_root->size());
    if (m_x.target() != m_target.x())
        transition(m_x, m_target.x(), motion());
    if (m_y.target() != m_target.y())
        transition(m_y, m_target.y(), motion());
    m_frames->kick();
    apply();
}

bool MentionAutocompleteLayer::apply()
{
    const double shown = std::clamp(m_presence.value(), 0.0, 1.0);
    // Coming in from the content's top edge: fully out, the list's bottom meets that edge.
    const double y = m_y.value() - (1 - shown) * (m_y.value() + height());
    move(int(std::lround(m_x.value())), int(std::lround(y)));
    m_opacity->setOpacity(shown);
    m_opacity->setEnabled(shown < 1);
    const bool moving = !m_presence.isSettled() || !m_x.isSettled() || !m_y.isSettled();
    if (!moving && !m_isPresented && !isHidden())
        hide();
    return moving;
}

} // namespace quorvel
