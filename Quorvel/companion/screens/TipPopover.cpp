#include "Quorvel/companion/screens/TipPopover.h"

#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int arrowGap = 8;

} // namespace

TipPopover::TipPopover(QWidget *page, ManagerTips &tips, ManagerTip tip, ArrowEdge edge)
    : QObject(page), m_page(page), m_presenter(tips, tip), m_tip(std::move(tip)), m_edge(edge)
{
    page->installEventFilter(this);
}

TipPopover::~TipPopover()
{
    qApp->removeEventFilter(this);
    delete m_window;
}

void TipPopover::setAnchor(QWidget *anchor)
{
    m_anchor = anchor;
    watchAnchorChain();
    if (!anchor) {
        if (m_window)
            m_window->hide();
        return;
    }
    // The element appears with this rebuild: the tip shows if the page is on screen.
    if (isShowing())
        place();
    else if (m_page && m_page->isVisible())
        present();
}

QPoint TipPopover::placement(const QRect &anchor, const QSize &size, ArrowEdge edge)
{
    const int x = anchor.x() + (anchor.width() - size.width()) / 2;
    if (edge == ArrowEdge::bottom)
        return {x, anchor.bottom() + 1 + arrowGap};
    return {x, anchor.top() - arrowGap - size.height()};
}

void TipPopover::watchAnchorChain()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_anchorChain))
        if (widget && widget != m_page)
            widget->removeEventFilter(this);
    m_anchorChain.clear();
    for (QWidget *widget = m_anchor; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        widget->installEventFilter(this);
        m_anchorChain.append(widget);
    }
}

bool TipPopover::isAnchorChain(QObject *object) const
{
    return std::any_of(m_anchorChain.begin(), m_anchorChain.end(),
                       [object](const QPointer<QWidget> &widget) { return widget == object; });
}

bool TipPopover::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize) && isShowing() && isAnchorChain(watched))
        place();
    if (watched == m_page) {
        if (event->type() == QEvent::Show && m_anchor)
            present();
        else if (event->type() == QEvent::Hide && m_presenter.presented())
            dismiss();
        return false;
    }
    // A press anywhere outside the popover dismisses it, as a popover does.
    if (event->type() == QEvent::MouseButtonPress && m_window) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWidgetType() && widget->window() != m_window.data())
            dismiss();
    }
    return false;
}

void TipPopover::present()
{
    m_presenter.viewAppeared();
    if (!m_presenter.presented())
        return;
    if (!m_window) {
        // A frameless tool window rather than a popup: a popup would grab every press of the
        // page, and the page stays usable while a tip shows.
        m_window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        m_window->setObjectName(QStringLiteral("tip:") + m_tip.id);
        m_window->setWindowTitle(m_tip.title);
        m_window->setAutoFillBackground(true);
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, Theme::color(Theme::Colors::surface));
        palette.setColor(QPalette::WindowText, Theme::color(Theme::Colors::textPrimary));
        m_window->setPalette(palette);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ManagerTipPopoverContent(m_tip, [this] { closeTip(); }));
    }
    m_window->adjustSize();
    place();
    m_window->show();
    // Shown with the page, before its layout has run: placed again once the events queued by the
    // show (the layout's moves among them) have been handled.
    QTimer::singleShot(0, this, [this] {
        if (isShowing())
            place();
    });
    qApp->installEventFilter(this);
}

void TipPopover::dismiss()
{
    m_presenter.setPresented(false);
    qApp->removeEventFilter(this);
    if (m_window)
        m_window->hide();
}

void TipPopover::closeTip()
{
    m_presenter.close();
    qApp->removeEventFilter(this);
    if (m_window)
        m_window->hide();
}

void TipPopover::place()
{
    if (!m_anchor || !m_window)
        return;
    const QRect global(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    m_window->move(placement(global, m_window->sizeHint(), m_edge));
}

} // namespace quorvel
