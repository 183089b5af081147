#include "Quorvel/companion/screens/TipPopover.h"

#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// The popover's arrow: 16 wide at its base, 8 from the base to its tip, which touches the element.
constexpr int arrowHeight = 8;
constexpr int arrowWidth = 16;

// The popover's window: a rounded panel with an arrow at the side facing the element, the
// window shaped to both, so that nothing but the popover covers the page.
class TipPopoverWindow : public QWidget {
public:
    explicit TipPopoverWindow(TipPopover::ArrowEdge edge) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_edge(edge)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(this);
        const bool below = edge == TipPopover::ArrowEdge::bottom;
        layout->setContentsMargins(0, below ? arrowHeight : 0, 0, below ? 0 : arrowHeight);
    }

    // The panel and its arrow, in the window's coordinates.
    QPainterPath shape() const
    {
        const bool below = m_edge == TipPopover::ArrowEdge::bottom;
        const QRectF body = QRectF(rect()).adjusted(0, below ? arrowHeight : 0, 0, below ? 0 : -arrowHeight);
        QPainterPath panel;
        panel.addRoundedRect(body, Theme::Radius::md, Theme::Radius::md);
        const double centre = body.center().x();
        const double base = below ? body.top() : body.bottom();
        const double tip = below ? 0 : height();
        QPainterPath arrow;
        arrow.moveTo(centre - arrowWidth / 2.0, base + (below ? 1 : -1));
        arrow.lineTo(centre, tip);
        arrow.lineTo(centre + arrowWidth / 2.0, base + (below ? 1 : -1));
        arrow.closeSubpath();
        return panel.united(arrow);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath outline = shape();
        painter.fillPath(outline, Theme::color(Theme::Colors::surface));
        painter.setPen(QPen(Theme::color(Theme::Colors::border), Theme::Layout::hairline));
        painter.drawPath(outline);
    }

private:
    TipPopover::ArrowEdge m_edge;
};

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
    // The size includes the arrow, whose tip touches the element's edge.
    const int x = anchor.x() + (anchor.width() - size.width()) / 2;
    if (edge == ArrowEdge::bottom)
        return {x, anchor.bottom() + 1};
    return {x, anchor.top() - size.height()};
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
    // A page drawn offscreen (a snapshot of it) is seen by no one: its tip stays as it was, to
    // show when the user first opens the page.
    if (m_page && m_page->window()->testAttribute(Qt::WA_DontShowOnScreen))
        return;
    m_presenter.viewAppeared();
    if (!m_presenter.presented())
        return;
    if (!m_window) {
        // A frameless tool window rather than a popup: a popup would grab every press of the
        // page, and the page stays usable while a tip shows.
        m_window = new TipPopoverWindow(m_edge);
        m_window->setObjectName(QStringLiteral("tip:") + m_tip.id);
        m_window->setWindowTitle(m_tip.title);
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, Theme::color(Theme::Colors::surface));
        palette.setColor(QPalette::WindowText, Theme::color(Theme::Colors::textPrimary));
        m_window->setPalette(palette);
        m_window->layout()->addWidget(new ManagerTipPopoverContent(m_tip, [this] { closeTip(); }));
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
