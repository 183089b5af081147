/*
 * Follows the end of scrolled content in two independent ways. The observer climbs its parents to
 * a scroll area, listens to the vertical bar's signals and to the content's move and resize
 * events, and sends them all through `reportDistanceToBottom`, which drops repeats before calling
 * the callback. The anchor listens to the same kind of bar signals but acts on them: it remembers
 * whether the view was at the end and moves the bar there when the range changes.
 */
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatScrollBottomObserver.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quorvel {

ChatScrollBottomObserver::ChatScrollBottomObserver(std::function<void(double)> onDistanceToBottomChange, QWidget *parent)
    : QWidget(parent), m_onDistanceToBottomChange(std::move(onDistanceToBottomChange))
{
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // There may be no scroll area around the widget yet. The attempt then does nothing, and
    // `event` repeats it on a parent change or a show.
    attachToEnclosingScrollView();
}

ChatScrollBottomObserver::~ChatScrollBottomObserver()
{
    stopObserving();
}

void ChatScrollBottomObserver::setOnDistanceToBottomChange(std::function<void(double)> callback)
{
    m_onDistanceToBottomChange = std::move(callback);
    attachToEnclosingScrollView();
}

bool ChatScrollBottomObserver::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        attachToEnclosingScrollView();
    return handled;
}

QScrollArea *ChatScrollBottomObserver::enclosingScrollArea() const
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(ancestor);
        // An area counts only when this widget is its content or lies inside that content.
        // Otherwise the climb goes on to the next area outward.
        if (area && area->widget() && (area->widget() == this || area->widget()->isAncestorOf(this)))
            return area;
    }
    return nullptr;
}

void ChatScrollBottomObserver::attachToEnclosingScrollView()
{
    QScrollArea *area = enclosingScrollArea();
    if (!area)
        return;
    observeScrollArea(area);
    observeDocument(area);
    reportDistanceToBottom();
}

void ChatScrollBottomObserver::observeScrollArea(QScrollArea *area)
{
    // Attaching is repeated on every show, so without this check the same bar would be connected
    // several times and the last report forgotten.
    if (m_observedArea == area)
        return;
    // Besides dropping the old connections, this clears the last report, so the first distance in
    // a new area is reported even if it equals the old one.
    stopObserving();
    m_observedArea = area;
    QScrollBar *scroller = area->verticalScrollBar();
    auto report = [this] { reportDistanceToBottom(); };
    m_areaConnections = {connect(scroller, &QScrollBar::valueChanged, this, report),
                         connect(scroller, &QScrollBar::rangeChanged, this, report)};
}

void ChatScrollBottomObserver::observeDocument(QScrollArea *area)
{
    QWidget *document = area->widget();
    if (!document || document == m_observedDocument)
        return;
    if (m_observedDocument)
        m_observedDocument->removeEventFilter(this);
    m_observedDocument = document;
    document->installEventFilter(this);
}

bool ChatScrollBottomObserver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_observedDocument && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        reportDistanceToBottom();
    return QWidget::eventFilter(watched, event);
}

double ChatScrollBottomObserver::distanceToBottom(double documentHeight, double visibleTop, double visibleHeight,
                                                  std::optional<std::pair<double, double>> scrollerValueAndKnob)
{
    // With a document 1000 high, the visible top at 600 and a visible height of 300, this gives
    // 100. Content shorter than the view gives 0, not a negative distance.
    const double geometric = std::max(0.0, documentHeight - (visibleTop + visibleHeight));
    double scrollerDistance = geometric;
    if (scrollerValueAndKnob) {
        const double scrollable = std::max(0.0, documentHeight - visibleHeight);
        const double value = std::clamp(scrollerValueAndKnob->first, 0.0, 1.0);
        const double knob = std::clamp(scrollerValueAndKnob->second, 0.0, 1.0);
        // For the same document the scrollable part is 700, so a value of 0.5 and a knob of 0.3
        // give 700 × 0.2 = 140, which beats the geometric 100. When the two proportions reach 1
        // the scroller counts as at its end and the geometric distance decides.
        scrollerDistance = value + knob < 1 ? scrollable * (1 - value - knob) : 0;
    }
    return std::max(geometric, scrollerDistance);
}

void ChatScrollBottomObserver::reportDistanceToBottom()
{
    QScrollArea *area = m_observedArea;
    if (!area)
        return;
    observeDocument(area); // the content may have been replaced since
    QWidget *document = area->widget();
    if (!document)
        return;
    std::optional<std::pair<double, double>> scroller;
    const QScrollBar *bar = area->verticalScrollBar();
    if (bar && bar->isVisible()) {
        const double span = double(bar->maximum() - bar->minimum());
        const double value = span > 0 ? (bar->value() - bar->minimum()) / span : 0;
        const double knob = double(bar->pageStep()) / (span + bar->pageStep());
        scroller = std::pair{value, knob};
    }
    // A scrolled content widget sits at a negative y inside the viewport, so y = −600 means that
    // the visible part starts at 600.
    const double distance = distanceToBottom(document->height(), -document->y(), area->viewport()->height(), scroller);
    // Repeats are judged in tenths, while the callback gets the unrounded distance: after 12.34 is
    // reported, a change to 12.31 has the same key 12.3 and stays silent.
    const double key = std::round(distance * 10) / 10;
    if (m_lastReported && *m_lastReported == key)
        return;
    // Stored before the call, so a callback that triggers another report at the same distance does
    // not call itself again.
    m_lastReported = key;
    if (m_onDistanceToBottomChange)
        m_onDistanceToBottomChange(distance);
}

void ChatScrollBottomObserver::stopObserving()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_areaConnections))
        disconnect(connection);
    m_areaConnections.clear();
    if (m_observedDocument)
        m_observedDocument->removeEventFilter(this);
    m_observedArea = nullptr;
    m_observedDocument = nullptr;
    m_lastReported.reset();
}

// The anchor is a child of the area and is deleted with it.
ChatAutoScrollBottomAnchor::ChatAutoScrollBottomAnchor(QAbstractScrollArea *area, bool enabled) : QObject(area), m_area(area)
{
    QScrollBar *scroller = area->verticalScrollBar();
    // Growing content leaves the bar's value alone, so `m_wasAtEnd` still tells where the view was
    // before. At 500 of 500, a new maximum of 800 moves the bar to 800; at 400 of 500 the bar
    // stays at 400.
    connect(scroller, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_enabled && m_wasAtEnd && m_area)
            m_area->verticalScrollBar()->setValue(maximum);
    });
    connect(scroller, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_area)
            m_wasAtEnd = value >= m_area->verticalScrollBar()->maximum();
    });
    setEnabled(enabled);
}

void ChatAutoScrollBottomAnchor::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled && m_area) {
        m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum());
        // Set by hand because `setValue` emits nothing when the bar is already at its maximum.
        m_wasAtEnd = true;
    }
}

} // namespace quorvel
