#pragma once

#include "final-cut-agent/fcpxml/FCPXMLProfileError.h"

#include <QString>

namespace quorvel {

// Checks and rewrites the FCPXML that agents and exports put into a Final Cut workspace.
struct FCPXMLProfileService {
    // The one text form in which the background agent stores and compares FCPXML: the input
    // trimmed and parsed (whitespace-only text between elements dropped, entities left as
    // references, no network), declared as XML 1.0 in UTF-8 without a standalone flag,
    // serialised with indentation, trimmed and ended by one line feed. Equal documents give
    // equal text. Throws FCPXMLProfileError: emptyXML for blank input, invalidXML with the
    // parser's message for text that does not parse.
    static QString canonicalXMLString(const QString &xml);
};

} // namespace quorvel
