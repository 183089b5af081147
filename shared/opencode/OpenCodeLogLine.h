#pragma once

#include <QString>

// The OpenCode side's lines in the application log, under the category "OpenCodeManager".
namespace quorvel::OpenCodeLogLine {

// The message is written as given: the manager's lines begin with their own "[OpenCodeManager]"
// tag beside the category column, as every tagged component of the log writes them.
void info(const QString &message);

} // namespace quorvel::OpenCodeLogLine
