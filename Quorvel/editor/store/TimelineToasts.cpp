#include "Quorvel/editor/store/TimelineToasts.h"

#include "Quorvel/editor/store/EditorStore.h"

#include <QTimer>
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
    const TimelineToastRequest request{QUuid::createUuid(), message, autoHideAfter};
    m_request = request;
    announce();
    QTimer::singleShot(qRound(autoHideAfter * 1000), &m_store, [this, id = request.id] {
        if (m_request && m_request->id == id) {
            m_request.reset();
            announce();
        }
    });
}

} // namespace quorvel
