#pragma once

#include <QString>

// The three kinds of lines of the speech-to-text client and its runner.
namespace quorvel::ScribeLog {

// The platform's system log, as plain text.
void system(const QString &text);
// "[CaptionDebug] <text>" as an info line of category "ElevenLabsScribe", only while DEBUG logging
// of the "export" category is on.
void debug(const QString &text);
// An info line of category "ElevenLabsScribe" (the runner's output).
void info(const QString &text);

} // namespace quorvel::ScribeLog
