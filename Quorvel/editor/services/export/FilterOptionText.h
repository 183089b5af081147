#pragma once

#include <QString>

namespace quorvel {

// A value written as a single-quoted option of a filter inside a filter graph, so that it reaches
// the filter unchanged whatever it holds: backslashes and colons escaped for the option parser,
// a single quote closed, escaped for both parsers and reopened.
QString quotedFilterOptionValue(const QString &value);

} // namespace quorvel
