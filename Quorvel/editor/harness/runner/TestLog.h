#pragma once

#include <QString>

namespace quorvel::TestLog {

// A runner line for the application log: info level, category "TestFramework", one entry per
// line of the text; empty lines leave no entry. Never written to standard output.
void line(const QString &text);

// A line on standard output, ended by a line break and flushed at once, so a driver that ends a
// hung run still has every line written before it.
void console(const QString &text);

} // namespace quorvel::TestLog
