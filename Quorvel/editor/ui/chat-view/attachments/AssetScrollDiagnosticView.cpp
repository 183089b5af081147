/*
 * Writes a multi-line log report on the scroll area around the widget: its sizes, offset, scroll
 * bars and child widgets. Two paths lead to a report. Being shown schedules one through the shared
 * clock, and a changed asset count queues one for the next turn of the event loop. Both end in the
 * same const method, which reads the live widgets when it runs, so a report describes the state at
 * writing time and not at the time of the trigger. The helpers at the top turn sizes, rectangles
 * and flags into log text.
 */
#include "Quorvel/editor/ui/chat-view/attachments/AssetScrollDiagnosticView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/ThreadHop.h"
#include "shared/process/LoggingService.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace quorvel {

namespace {

// The assets bar logs under this same file name, and its lines also begin with [AssetScroll], so
// one search finds the bar's events and these reports together in order.
const QString kDiagnosticsLogFile = QStringLiteral("ChatContentView.cpp");

void logDiagnostic(const QString &text)
{
    LoggingService::log({QStringLiteral("[AssetScroll][Diag] ") + text}, QStringLiteral(" "), kDiagnosticsLogFile);
}

QString diagnosticBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Gives one parenthesised group, with the values in the order passed and a comma and a space
// between them; an empty list gives "()".
QString numbers(std::initializer_list<double> values)
{
    QStringList parts;
    for (double value : values)
        parts.append(formatDouble(value));
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString sizeText(QSizeF size)
{
    return numbers({size.width(), size.height()});
}

QString rectText(QRectF rect)
{
    return numbers({rect.x(), rect.y(), rect.width(), rect.height()});
}

// Climbs from the parent upwards and stops at the nearest scroll area. For a probe inside a
// scrolled content widget the steps are content, viewport, scroll area. The widget itself is not
// tested, and it must not be null.
QScrollArea *enclosingScrollArea(const QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            return area;
    }
    return nullptr;
}

} // namespace

// At a fixed size of zero and deaf to the mouse, the probe takes no room and no clicks from the
// chips beside it, yet as a shown widget it still gets show events.
AssetScrollDiagnosticView::AssetScrollDiagnosticView(qint64 assetCount, bool hoverPreviewsEnabled, QWidget *parent)
    : QWidget(parent), m_assetCount(assetCount), m_hoverPreviewsEnabled(hoverPreviewsEnabled)
{
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Both values are stored before the early return, so a change of the preview flag alone writes
// nothing but appears in the next report. The name hides QWidget::update(), so a repaint through
// this type needs the base class named.
void AssetScrollDiagnosticView::update(qint64 assetCount, bool hoverPreviewsEnabled)
{
    const qint64 previous = m_assetCount;
    m_assetCount = assetCount;
    m_hoverPreviewsEnabled = hoverPreviewsEnabled;
    if (assetCount == previous)
        return;
    // The text is fixed now, while the report reads the count later. Going from 2 to 3 to 4 within
    // one turn queues "assetCountChanged(3)" and "assetCountChanged(4)", and both then print
    // assetCount=4.
    const QString reason = QStringLiteral("assetCountChanged(") + QString::number(assetCount) + QLatin1Char(')');
    // The zero delay lets the caller finish changing the row first. With this as the context
    // object, a probe deleted in the meantime drops its report.
    QTimer::singleShot(0, this, [this, reason] { logScrollDiagnostics(reason); });
}

void AssetScrollDiagnosticView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock shows its widgets again without any of them entering it.
    if (event->spontaneous())
        return;
    // On the process clock, once per entry (an entry does not move an earlier one's report); the
    // probe is looked at on its own thread, and a probe gone by then writes nothing.
    const ThreadHop home = ThreadHop::current();
    Clock::shared()->scheduleAfter(std::chrono::milliseconds(initialLayoutDelayMs),
                                   [home, probe = QPointer<AssetScrollDiagnosticView>(this)] {
                                       home.post([probe] {
                                           if (probe)
                                               probe->logScrollDiagnostics(QStringLiteral("initialLayout"));
                                       });
                                   });
}

// Without an enclosing scroll area it writes two lines and stops. Otherwise it writes six, and a
// seventh when the area holds a content widget.
void AssetScrollDiagnosticView::logScrollDiagnostics(const QString &reason) const
{
    const QString scrollerStyle =
        style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) ? QStringLiteral("overlay") : QStringLiteral("legacy");
    // Linux offers no reduce-motion setting to read.
    const QString reducedMotion = diagnosticBool(false);
    const QString windowFrame = rectText(window() ? QRectF(window()->frameGeometry()) : QRectF());
    QScrollArea *area = enclosingScrollArea(this);
    if (!area) {
        logDiagnostic(QStringLiteral("reason=") + reason + QStringLiteral(" WARNING: No enclosing NSScrollView found! assetCount=") +
                      QString::number(m_assetCount));
        logDiagnostic(QStringLiteral("windowFrame=") + windowFrame + QStringLiteral(" scrollerStyle=") + scrollerStyle +
                      QStringLiteral(" reducedMotion=") + reducedMotion);
        return;
    }
    const QWidget *document = area->widget();
    // With no content widget this is Qt's invalid size, -1 by -1, so canScrollH reads false
    // further down.
    const QSizeF content = document ? QSizeF(document->size()) : QSizeF();
    const QSizeF visible = area->viewport()->size();
    const QPointF offset(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    // Taken from the policy, not from what is on screen: a bar that may appear when needed counts
    // as present even while hidden. Whether it shows is reported apart, as hScrollerHidden.
    const bool hasHorizontal = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const bool hasVertical = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    // Null when the policy rules the bar out; the report then says hidden and gives an empty
    // frame.
    const QScrollBar *horizontal = hasHorizontal ? area->horizontalScrollBar() : nullptr;
    const bool horizontalHidden = !horizontal || !horizontal->isVisible();
    // The bar's frame in the scroll area itself: Qt keeps the bar inside a container of its own,
    // whose coordinates say nothing to a reader of the log.
    const QRectF horizontalFrame =
        horizontal ? QRectF(QPointF(horizontal->mapTo(area, QPoint(0, 0))), QSizeF(horizontal->size())) : QRectF();
    logDiagnostic(QStringLiteral("reason=") + reason + QStringLiteral(" assetCount=") + QString::number(m_assetCount) +
                  QStringLiteral(" hoverPreviews=") + diagnosticBool(m_hoverPreviewsEnabled));
    logDiagnostic(QStringLiteral("contentSize=") + sizeText(content) + QStringLiteral(" visibleSize=") + sizeText(visible) +
                  QStringLiteral(" offset=") + numbers({offset.x(), offset.y()}));
    // The overflow keeps its sign. Content 620 wide in a viewport of 500 gives true and 120;
    // content exactly as wide as the viewport gives false and 0.
    logDiagnostic(QStringLiteral("canScrollH=") + diagnosticBool(visible.width() < content.width()) +
                  QStringLiteral(" overflow=") + formatDouble(content.width() - visible.width()) + QStringLiteral("pt"));
    logDiagnostic(QStringLiteral("hasHScroller=") + diagnosticBool(hasHorizontal) + QStringLiteral(" hScrollerHidden=") +
                  diagnosticBool(horizontalHidden) + QStringLiteral(" hScrollerFrame=") + rectText(horizontalFrame));
    // Qt's scroll areas have no elasticity setting: both read as automatic.
    logDiagnostic(QStringLiteral("hasVScroller=") + diagnosticBool(hasVertical) + QStringLiteral(" hElasticity=0 vElasticity=0"));
    logDiagnostic(QStringLiteral("scrollerStyle=") + scrollerStyle + QStringLiteral(" reducedMotion=") + reducedMotion +
                  QStringLiteral(" windowFrame=") + windowFrame);
    if (document) {
        // The row's own views: the probe sits among them here but is no part of the row.
        qsizetype subviews = 0;
        // Counts direct children that are widgets. The layout is a child object too, but no
        // widget, so a row of three chips gives 3.
        for (const QObject *child : document->children())
            subviews += child->isWidgetType() && child != this ? 1 : 0;
        // The geometry is relative to the viewport, so a row scrolled 40 to the right shows an x
        // of -40.
        logDiagnostic(QStringLiteral("documentView.isFlipped=true subviews=") + QString::number(subviews) +
                      QStringLiteral(" frame=") + rectText(QRectF(document->geometry())));
    }
}

} // namespace quorvel
