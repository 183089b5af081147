#pragma once

#include <QString>

namespace quorvel {

// A value written as a single-quoted option of a filter inside a filter graph, so that it reaches
// the filter unchanged whatever it holds: backslashes and colons escaped for the option parser,
// a single quote closed, escaped for both parsers and reopened.
QString quotedFilterOptionValue(const QString &value);

// A colour text as FFmpeg reads it ("#RRGGBB", "0xRRGGBB@0.5", "white"): only characters from
// [#0-9A-Za-z@.] may reach an option, so no text can add an option of its own, and FFmpeg must
// know the colour ("random" excepted: it differs on every run). Throws RGBAColorError naming the
// field for anything else.
QString checkedFilterColor(const QString &colour, const QString &field = QString());

} // namespace quorvel
