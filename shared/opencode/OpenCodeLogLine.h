#pragma once

#include <QString>

// The OpenCode side's lines in the application log, under the category "OpenCodeManager".
namespace quorvel::OpenCodeLogLine {

// The application log names the category in a column of its own: a message that begins with
// the component's tag "[OpenCodeManager] " drops it there, so that a line shows the tag once.
QString withoutTag(const QString &message);
void info(const QString &message);

} // namespace quorvel::OpenCodeLogLine
