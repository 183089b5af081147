#pragma once

#include "platform/process/SpawnOptions.h"

#include <QString>
#include <QStringList>

namespace quorvel::ExportCleanup {

// Marks `folder` as this process's: a file ".owner" holding its process id and start time (0
// where /proc cannot be read), by which a later run tells a folder of a run that is gone from
// one of a run still going.
void markOwned(const QString &folder);

// Removes the folders in `root` whose names begin with one of `prefixes` and whose owner
// process is gone (or its number now names another process). Unmarked folders are left alone,
// and so are those of a process this one cannot look at (a sandbox without /proc): a run still
// going is never taken for gone. Returns how many went.
int sweepStaleFolders(const QString &root, const QStringList &prefixes);

// The child ends with a SIGTERM when the thread that starts it ends (its parent's death), asked of
// the kernel in the child itself before it runs the program.
void endWithParent(SpawnOptions &options);

} // namespace quorvel::ExportCleanup
