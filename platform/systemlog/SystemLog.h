#pragma once

#include <QString>

#include <functional>

namespace quorvel::SystemLog {

// The platform's system log (in place of the unified log of macOS): one line at the given level
// (informational unless told) through syslog(3) under the identity "Quorvel", handed to the
// journal or the syslog daemon when one listens and dropped otherwise. The text is written as it
// is, never read as a format template. Never fails and never blocks for long. Callable from any
// thread.
enum class Level { info, error };
void write(const QString &text, Level level = Level::info);

// Receives every line written from now on as well, on the writer's thread; an empty observer
// stops it. Lets tests read what reaches the system log, which they cannot read back from syslog.
using Observer = std::function<void(const QString &text)>;
void setObserver(Observer observer);

} // namespace quorvel::SystemLog
