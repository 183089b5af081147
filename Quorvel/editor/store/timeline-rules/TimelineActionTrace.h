#pragma once

#include <QString>
#include <QUuid>

namespace quorvel {

// One line of the timeline editing operations' trace, written only while the "project-state" debug
// category is on, in the category of the store's timeline actions.
void traceTimelineAction(const QString &line);
// The first eight characters of an id, as trace lines name segments.
QString shortID(const QUuid &id);

} // namespace quorvel
