/*
 * Debug output for the lanes, in two separate routes. Signpost intervals go through Qt's logging
 * categories, while the timeline UI lines go through LoggingService behind a feature flag that
 * callers test with timelineUIDebugEnabled, since logTimelineUI does not test it itself. The text
 * helpers turn points, rectangles, ids and tracks into strings for such lines.
 */
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <atomic>

namespace quorvel {

Q_LOGGING_CATEGORY(laneRootCategory, "quorvel.timeline.lane_root", QtWarningMsg)
Q_LOGGING_CATEGORY(laneContentCategory, "quorvel.timeline.lane_content", QtWarningMsg)

const QLoggingCategory &timelineLaneRootLog()
{
    return laneRootCategory();
}

const QLoggingCategory &timelineLaneContentLog()
{
    return laneContentCategory();
}

namespace {
// Atomic, so intervals begun on different threads still get different numbers.
std::atomic<quint64> nextSignpostID{1};
}

// The category and the name are kept by reference and pointer, so both must outlive the interval.
// A number is taken even when the category is off.
TimelineSignpostInterval::TimelineSignpostInterval(const QLoggingCategory &category, const char *name,
                                                   const QString &beginMessage, QString endMessage)
    : m_category(category), m_name(name), m_endMessage(std::move(endMessage)), m_id(nextSignpostID++)
{
    qCDebug(m_category).noquote() << m_name << "begin" << m_id << beginMessage;
}

// Runs on every way out of the enclosing scope, early returns included, so a begin line gets its
// end line.
TimelineSignpostInterval::~TimelineSignpostInterval()
{
    qCDebug(m_category).noquote() << m_name << "end" << m_id << m_endMessage;
}

bool timelineUIDebugEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::timelineUI, false);
}

void logTimelineUI(const QStringList &items)
{
    LoggingService::log(items, QStringLiteral(" "), QStringLiteral("TimelineLaneViewRepresentable"));
}

QString timelineDebugPointText(const QPointF &point)
{
    return QStringLiteral("{%1, %2}").arg(formatShortest(point.x()), formatShortest(point.y()));
}

QString timelineDebugRectText(const QRectF &rect)
{
    return QStringLiteral("{%1, %2}").arg(timelineDebugPointText(rect.topLeft()),
                                          timelineDebugPointText(QPointF(rect.width(), rect.height())));
}

QString timelineDebugIDText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString timelineTrackDebugSummary(const TimelineTrackSnapshot &track)
{
    QStringList segments;
    for (const TimelineSegmentSnapshot &segment : track.segments)
        segments.append(QStringLiteral("%1(@%2,len:%3)")
                            .arg(segment.name, formatFixed(segment.start, 3), formatFixed(segment.duration, 3)));
    // Passing all the texts to one arg call fills the places in a single pass, so a clip name that
    // contains "%2" is left as it is.
    return QStringLiteral("%1(z:%2)?[%3]").arg(track.name, formatDouble(track.zIndex), segments.join(QStringLiteral(" | ")));
}

} // namespace quorvel
