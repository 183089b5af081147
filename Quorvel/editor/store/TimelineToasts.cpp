#include "Quorvel/editor/store/TimelineToasts.h"

#include "Quorvel/editor/store/EditorStore.h"

#include <QUuid>

namespace quorvel {

void TimelineToasts::announce()
{
    emit m_store.observedWrite(QStringLiteral("timelineToastRequest"));
}

void TimelineToasts::clear()
{
    if (!m_request)
        return;
    m_request.reset();
    announce();
}

void TimelineToasts::show(const QString &message, double autoHideAfter)
{
    // Clearing first lets the timeline show the same text again as a new toast.
    m_request.reset();
    announce();
    m_request = TimelineToastRequest{QUuid::createUuid(), message, autoHideAfter};
    announce();
}

} // namespace quorvel
