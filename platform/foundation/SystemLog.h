#pragma once

#include <QString>

namespace quorvel {

// One line for the platform's system log (Qt's message log, which the desktop session's journal
// collects), apart from the application's own log file. The text is passed as an argument, never
// read as a format string, so paths and error texts with "%" in them arrive unchanged.
void systemLog(const QString &line);

} // namespace quorvel
