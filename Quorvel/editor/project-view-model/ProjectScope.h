#pragma once

#include <QUuid>
#include <QtGlobal>

namespace quorvel {

// The open project as long-running work saw it: a later check fails once another project (or
// none) took its place, so the work never writes into a project it was not started for.
struct ProjectScope {
    QUuid id;
    quint64 generation = 0;
};

} // namespace quorvel
