/*
 * Marks the seam between the left panel and the canvas and logs how the pointer moves and clicks
 * around it. Being transparent to the mouse, the overlay is not sent these events itself; while
 * shown, it filters the application's events and picks out those aimed at widgets of its own
 * window. They are reduced to a line per press and a line per change of region, and passed on
 * untouched. updateGeometry() supplies the widths that painting, regions and log lines share.
 */
#include "Quorvel/editor/ui/editor-page/ColumnSeamProbeOverlay.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/SystemColors.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

QString oneDecimal(double value)
{
    return formatFixed(value, 1);
}

void logProbeLine(const QString &line)
{
    LoggingService::log({line}, QStringLiteral(" "), QStringLiteral("EditorPage"));
}

} // namespace

ColumnSeamProbeOverlay::ColumnSeamProbeOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ColumnSeamProbeOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

ColumnSeamProbeOverlay::~ColumnSeamProbeOverlay()
{
    // A widget destroyed while visible no longer reaches this class's hideEvent(), so the watch
    // ends here as well.
    stopWatching();
}

QString ColumnSeamProbeOverlay::geometryKey(const Geometry &g)
{
    QStringList parts;
    // Whole points keep tiny layout changes out of the log: 300.2 and 300.4 both give 300, while
    // 299.4 to 299.6 is a change. NaN and infinity count as 0, as llround() has no defined result
    // for them.
    for (double value : {g.totalWidth, g.totalHeight, g.leftPanelWidth, g.canvasWidth, g.seamProbeWidth})
        parts.append(QString::number(std::isfinite(value) ? std::llround(value) : 0));
    return parts.join(QLatin1Char('|'));
}

void ColumnSeamProbeOverlay::updateGeometry(const Geometry &geometry)
{
    const bool changed = geometryKey(geometry) != geometryKey(m_geometry);
    // Stored even when the key is equal, so later move and click lines use the exact widths.
    m_geometry = geometry;
    if (changed) {
        logProbeLine(geometryLine());
        update();
    }
}

QString ColumnSeamProbeOverlay::region(double x) const
{
    const double left = m_geometry.leftPanelWidth;
    const double band = m_geometry.seamProbeWidth;
    const double total = m_geometry.totalWidth;
    // The tests run from left to right, each relying on the ones before. With the seam at 300, a
    // band of 8 and a total of 1000, 291 is leftInterior, 292 and 299 are leftTrailingProbe, 300
    // and 308 are canvasLeadingProbe, and 309 is canvasInterior.
    if (x < 0 || x > total)
        return QStringLiteral("outside");
    // When the panel is narrower than the band, the limit is 0 and the whole panel counts as the
    // trailing probe.
    if (x < std::max(left - band, 0.0))
        return QStringLiteral("leftInterior");
    if (x < left)
        return QStringLiteral("leftTrailingProbe");
    if (x <= std::min(left + band, total))
        return QStringLiteral("canvasLeadingProbe");
    return QStringLiteral("canvasInterior");
}

QString ColumnSeamProbeOverlay::geometryLine() const
{
    const Geometry &g = m_geometry;
    // The overflow is what the two columns take beyond the total: 320 + 700 in 1000 gives 20.0,
    // and a negative figure means a gap.
    return QStringLiteral("[ColumnProbe] probe-update totalWidth=%1 totalHeight=%2 leftPanelWidth=%3 canvasWidth=%4 "
                          "overflow=%5 seamProbeWidth=%6")
        .arg(oneDecimal(g.totalWidth), oneDecimal(g.totalHeight), oneDecimal(g.leftPanelWidth),
             oneDecimal(g.canvasWidth), oneDecimal(g.leftPanelWidth + g.canvasWidth - g.totalWidth),
             oneDecimal(g.seamProbeWidth));
}

QString ColumnSeamProbeOverlay::moveLine(double x) const
{
    // The delta is signed: with the seam at 300, x = 296 gives -4.0, a point inside the left
    // panel.
    return QStringLiteral("[ColumnProbe] move region=%1 x=%2 deltaFromSeam=%3")
        .arg(region(x), oneDecimal(x), oneDecimal(x - m_geometry.leftPanelWidth));
}

QString ColumnSeamProbeOverlay::clickLine(const QString &type, double x) const
{
    const Geometry &g = m_geometry;
    return QStringLiteral("[ColumnProbe] click type=%1 region=%2 x=%3 deltaFromSeam=%4 leftPanelWidth=%5 canvasWidth=%6 "
                          "totalWidth=%7 overflow=%8")
        .arg(type, region(x), oneDecimal(x), oneDecimal(x - g.leftPanelWidth), oneDecimal(g.leftPanelWidth),
             oneDecimal(g.canvasWidth), oneDecimal(g.totalWidth),
             oneDecimal(g.leftPanelWidth + g.canvasWidth - g.totalWidth));
}

void ColumnSeamProbeOverlay::paintEvent(QPaintEvent *)
{
    // The two probe bands either side of the seam and the seam line itself.
    QPainter painter(this);
    const double h = height();
    const double band = m_geometry.seamProbeWidth;
    const double left = m_geometry.leftPanelWidth;
    const double w = width();
    // The platform's named red, blue and yellow, as the rest of the editor draws them.
    painter.fillRect(QRectF(std::max(left - band, 0.0), 0, band, h), SystemColors::withOpacity(SystemColors::red(), 0.14));
    // Starts at the seam but is held inside the right edge: in a width of 1000 with a band of 8, a
    // seam at 995 draws it from 992.
    painter.fillRect(QRectF(std::min(std::max(w - band, 0.0), std::max(left, 0.0)), 0, band, h),
                     SystemColors::withOpacity(SystemColors::blue(), 0.14));
    // Two points wide and centred on the seam, painted last so that it lies over both bands.
    painter.fillRect(QRectF(std::max(left - 1, 0.0), 0, 2, h), SystemColors::withOpacity(SystemColors::yellow(), 0.85));
}

void ColumnSeamProbeOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startWatching();
}

void ColumnSeamProbeOverlay::hideEvent(QHideEvent *event)
{
    stopWatching();
    QWidget::hideEvent(event);
}

void ColumnSeamProbeOverlay::startWatching()
{
    // The flag keeps repeated show events from installing the filter again, and without an
    // application object there is nothing to watch.
    if (m_watching || !qApp)
        return;
    qApp->installEventFilter(this);
    m_watching = true;
}

void ColumnSeamProbeOverlay::stopWatching()
{
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
    m_watching = false;
    m_lastRegion.reset(); // the first move after coming back is logged again
}

std::optional<double> ColumnSeamProbeOverlay::localX(QObject *watched, const QPointF &globalPosition) const
{
    auto *target = qobject_cast<QWidget *>(watched);
    // An application filter also sees events sent to objects that are not widgets, such as the
    // native window, and to other windows; neither kind counts.
    if (!target || target->window() != window())
        return std::nullopt;
    const QPointF local = mapFromGlobal(globalPosition);
    // The right and bottom edges are excluded: in a width of 1000, x = 1000 lies outside.
    if (local.x() < 0 || local.y() < 0 || local.x() >= width() || local.y() >= height())
        return std::nullopt;
    return local.x();
}

bool ColumnSeamProbeOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // One press reaches each widget up the parent chain: the copies are told apart from a new
    // press by the release between them, since two presses may carry one timestamp.
    if (event->type() == QEvent::MouseButtonRelease) {
        // No event type is -1, so the next press passes the copy test below even with the same
        // timestamp and position.
        m_lastType = -1;
        return false;
    }
    // The second press of a double click reaches the widgets as a double-click event: a press.
    const QEvent::Type type = event->type() == QEvent::MouseButtonDblClick ? QEvent::MouseButtonPress : event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // A copy agrees in time, kind and position. All three are needed, as separate events can share
    // one or two of them.
    if (mouse->timestamp() == m_lastTimestamp && int(type) == m_lastType && mouse->globalPosition() == m_lastGlobal)
        return false;
    const std::optional<double> x = localX(watched, mouse->globalPosition());
    if (!x)
        return false;
    // Remembered only after localX() has accepted the event: a copy that first reaches a
    // non-widget must not make the widget's own copy look like a repeat.
    m_lastTimestamp = mouse->timestamp();
    m_lastType = int(type);
    m_lastGlobal = mouse->globalPosition();
    if (type == QEvent::MouseMove) {
        const QString now = region(*x);
        // An unset m_lastRegion differs from any name, so the first move is logged; after that,
        // moves within one region stay silent.
        if (m_lastRegion != now) {
            m_lastRegion = now;
            logProbeLine(moveLine(*x));
        }
    } else {
        const QString kind = mouse->button() == Qt::LeftButton    ? QStringLiteral("leftMouseDown")
                             : mouse->button() == Qt::RightButton ? QStringLiteral("rightMouseDown")
                                                                  : QStringLiteral("otherMouseDown");
        logProbeLine(clickLine(kind, *x));
    }
    return false; // watched only: the event goes on as without the probe
}

} // namespace quorvel
