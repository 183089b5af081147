#pragma once

#include <QString>

namespace quorvel::SystemLog {

// The platform's system log (in place of the unified log of macOS): one line at the informational
// level through syslog(3) under the identity "Quorvel", handed to the journal or the syslog daemon
// when one listens and dropped otherwise. The text is written as it is, never read as a format
// template. Never fails and never blocks for long.
void write(const QString &text);

} // namespace quorvel::SystemLog
