#include "shared/ui-kit/ShadowUnderlay.h"

#include <QEvent>
#include <QPainter>

namespace quorvel {

ShadowUnderlay::ShadowUnderlay(QWidget *host, std::function<QMargins()> room, std::function<void(QPainter &)> paint)
    : QWidget(host->parentWidget())
    , m_host(host)
    , m_room(std::move(room))
    , m_paint(std::move(paint))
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
    if (!m_host)
        return;
    QWidget *parent = m_host->parentWidget();
    if (parentWidget() != parent) {
        setParent(parent);
        if (!parent)
            return;
    }
    if (!parent)
        return;
    setGeometry(m_host->geometry().marginsAdded(m_room()));
    stackUnder(m_host);
    setVisible(m_host->isVisibleTo(parent));
}

bool ShadowUnderlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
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
