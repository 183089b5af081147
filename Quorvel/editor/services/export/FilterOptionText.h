#pragma once

#include <QString>

namespace quorvel {

// A value written as a single-quoted option of a filter inside a filter graph, so that it reaches
// the filter unchanged whatever it holds: backslashes and colons escaped for the option parser,
// a single quote closed, escaped for both parsers and reopened.
QString quotedFilterOptionValue(const QString &value);

// Refuses a title's colour text that Color::fromText reads as no colour ("0xFF0000", "random"):
// throws RGBAColorError naming the field.
void checkTitleColour(const QString &colour, const QString &field = QString());

} // namespace quorvel
