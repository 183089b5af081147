#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"

#include <QLoggingCategory>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace quorvel {

// The lanes' signpost handles: "quorvel.timeline.lane_root" for the host view's snapshot
// applications, "quorvel.timeline.lane_content" for the content view's layout passes. Their debug
// lines are off unless a logging rule turns them on.
const QLoggingCategory &timelineLaneRootLog();
const QLoggingCategory &timelineLaneContentLog();

// One signpost interval: a begin line when made and an end line when it ends, both carrying
// the interval's name and a number shared by the pair.
class TimelineSignpostInterval {
public:
    TimelineSignpostInterval(const QLoggingCategory &category, const char *name, const QString &beginMessage,
                             QString endMessage);
    ~TimelineSignpostInterval();
    TimelineSignpostInterval(const TimelineSignpostInterval &) = delete;
    TimelineSignpostInterval &operator=(const TimelineSignpostInterval &) = delete;

private:
    const QLoggingCategory &m_category;
    const char *m_name;
    QString m_endMessage;
    quint64 m_id;
};

// Whether the "timeline-ui" debug lines are written (read afresh at every use).
bool timelineUIDebugEnabled();
// One "timeline-ui" line through the logging service, under the lanes' category.
void logTimelineUI(const QStringList &items);
// Points and rectangles as the debug lines show them, "{12.5, 30}" and "{{0, 0}, {900, 58}}", each
// number in the shortest text that reads back to it.
QString timelineDebugPointText(const QPointF &point);
QString timelineDebugRectText(const QRectF &rect);
// An id as the debug lines show it: upper case, without braces.
QString timelineDebugIDText(const QUuid &id);
// A track as the debug lines show it: its name, z index and clips, never locale-dependent.
QString timelineTrackDebugSummary(const TimelineTrackSnapshot &track);

} // namespace quorvel
