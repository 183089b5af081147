#include "shared/ui-kit/ShadowUnderlay.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

namespace quorvel {

ShadowUnderlay::ShadowUnderlay(QWidget *host, std::function<QMargins()> room, std::function<void(QPainter &)> paint,
                               bool climbsForRoom)
    : QWidget(host->parentWidget())
    , m_host(host)
    , m_room(std::move(room))
    , m_paint(std::move(paint))
    , m_climbsForRoom(climbsForRoom)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    // Deleted with the widget that casts it, whichever parent it sits in by then.
    connect(host, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void ShadowUnderlay::refresh()
{
    follow();
    update();
}

void ShadowUnderlay::follow()
{
    for (const QPointer<QWidget> &ancestor : std::as_const(m_between))
        if (ancestor)
            ancestor->removeEventFilter(this);
    m_between.clear();
    if (!m_host)
        return;
    QWidget *parent = m_host->parentWidget();
    if (!parent) {
        setParent(nullptr);
        return;
    }
    // Up to the first ancestor inside which the whole blur fits, or the window. A parent clipped
    // to a mask (an overlay that lets presses through beside its children) would cut it off.
    const QRect reach = m_host->rect().marginsAdded(m_room());
    QWidget *branch = m_host;
    const auto hasRoom = [&](const QWidget *candidate) {
        return candidate->mask().isEmpty() && candidate->rect().contains(reach.translated(m_host->mapTo(candidate, QPoint(0, 0))));
    };
    // Never out of what a scroll area scrolls: there the shadow would stay when its widget scrolls
    // out of sight.
    const auto isScrolled = [](const QWidget *candidate) {
        const QWidget *viewport = candidate->parentWidget();
        const auto *area = viewport ? qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
        return area && area->viewport() == viewport;
    };
    while (m_climbsForRoom && !parent->isWindow() && !isScrolled(parent) && !hasRoom(parent)) {
        m_between.append(parent);
        branch = parent;
        parent = parent->parentWidget();
    }
    for (const QPointer<QWidget> &ancestor : std::as_const(m_between))
        ancestor->installEventFilter(this);
    if (parentWidget() != parent)
        setParent(parent);
    setGeometry(reach.translated(m_host->mapTo(parent, QPoint(0, 0))));
    stackUnder(branch);
    setVisible(m_host->isVisibleTo(parent));
}

bool ShadowUnderlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host || m_between.contains(qobject_cast<QWidget *>(watched))) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowUnderlay::paintEvent(QPaintEvent *)
{
    if (!m_host)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMargins room = m_room();
    painter.translate(room.left(), room.top());
    m_paint(painter);
}

} // namespace quorvel
