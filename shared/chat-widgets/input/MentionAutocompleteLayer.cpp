#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitShadow.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

KitTiming motion()
{
    return {KitCurve::easeInOut, MentionAutocompleteLayer::motionSeconds};
}

constexpr int shadowRadius = 6;
constexpr int shadowDrop = 3;
constexpr double listCornerRadius = 10;

// Black at 0.15 blurred over 6 points round the list's rounded shape, 3 points down, faded with
// the list.
class ListShadow : public QWidget {
public:
    explicit ListShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setPresence(double presence)
    {
        if (presence == m_presence)
            return;
        m_presence = presence;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // This widget is the list's rectangle moved down by the drop and grown by the radius, which
        // is all the room the blur needs.
        const QRectF list = QRectF(rect()).adjusted(shadowRadius, shadowRadius, -shadowRadius, -shadowRadius);
        paintShapeShadow(painter, continuousRoundedRect(list, listCornerRadius), QColor::fromRgbF(0, 0, 0, 0.15 * m_presence),
                         shadowRadius, QPointF());
    }

private:
    double m_presence = 1;
};

} // namespace

MentionAutocompleteLayer::MentionAutocompleteLayer(QColor background, QWidget *root)
    : MentionAutocompleteView(std::move(background), root), m_root(root), m_opacity(new QGraphicsOpacityEffect(this)),
      m_shadow(new ListShadow(root)), m_frames(new FrameTicker(this, [this] { return apply(); }))
{
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    hide();
    root->installEventFilter(this);
}

MentionAutocompleteLayer::~MentionAutocompleteLayer()
{
    delete m_shadow; // a sibling, so the root would otherwise keep it
}

void MentionAutocompleteLayer::hideEvent(QHideEvent *event)
{
    MentionAutocompleteView::hideEvent(event);
    if (m_shadow)
        m_shadow->hide();
}

void MentionAutocompleteLayer::present(QList<MentionAutocompleteRow> rows, int selectedIndex, QWidget *caretView, QPointF caret)
{
    const bool arriving = !m_isPresented || isHidden();
    m_isPresented = true;
    m_caretView = caretView;
    m_caret = caret;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // A list that comes in is a new one: the rows of the last one, its scroll and its
    // selection went with it.
    if (arriving)
        setRowsAfresh(std::move(rows), selectedIndex);
    else
        setRows(std::move(rows), selectedIndex);
    // The rows set the list's size; the list keeps its drawn height and eases to the new one.
    const double targetHeight = height();
    if (arriving && isHidden())
        m_presence.set(0);
    if (arriving)
        m_height.set(targetHeight);
    else if (targetHeight != m_targetHeight)
        transition(m_height, targetHeight, motion());
    m_targetHeight = targetHeight;
    place();
    if (arriving) {
        // A list that comes in starts at its place and size; only its entrance moves.
        m_x.set(m_target.x());
        m_y.set(m_target.y());
        transition(m_presence, 1, motion());
    }
    show();
    raise();
    if (m_shadow) {
        m_shadow->show();
        m_shadow->stackUnder(this);
    }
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
    m_target = mentionPopupOrigin(caret, QSizeF(width(), m_targetHeight), m_root->size());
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
    if (m_isPresented || !isHidden())
        resize(width(), std::max(1, int(std::lround(m_height.value()))));
    // Coming in from the content's top edge: fully out, the list's bottom meets that edge.
    const double y = m_y.value() - (1 - shown) * (m_y.value() + height());
    move(int(std::lround(m_x.value())), int(std::lround(y)));
    m_opacity->setOpacity(shown);
    m_opacity->setEnabled(shown < 1);
    if (m_shadow) {
        m_shadow->setGeometry(geometry().adjusted(-shadowRadius, -shadowRadius + shadowDrop, shadowRadius, shadowRadius + shadowDrop));
        static_cast<ListShadow *>(m_shadow.data())->setPresence(shown);
    }
    const bool moving = !m_presence.isSettled() || !m_x.isSettled() || !m_y.isSettled() || !m_height.isSettled();
    if (!moving && !m_isPresented && !isHidden())
        hide();
    if (m_shadow)
        m_shadow->setVisible(!isHidden());
    return moving;
}

} // namespace quorvel
