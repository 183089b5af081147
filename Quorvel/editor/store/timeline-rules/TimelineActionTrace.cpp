/*
 * Sends a trace line of the timeline edits to the shared logging service while its category is on,
 * and cuts ids down to the short form those lines use.
 */
#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"

#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

void traceTimelineAction(const QString &line)
{
    using FeatureFlags::Developer::Logging::Category;
    if (!FeatureFlags::Developer::isDebugLoggingEnabled(Category::projectState))
        return;
    LoggingService::log(QStringList{line}, QStringLiteral(" "), QStringLiteral("EditorStore+TimelineActions"));
}

QString shortID(const QUuid &id)
{
    return uuidText(id).left(8);
}

} // namespace quorvel
