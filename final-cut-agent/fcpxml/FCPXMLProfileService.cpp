/*
 * Gives FCPXML text its canonical form: blank input throws emptyXML, and the rest goes through
 * FCPXMLProtectedDocument, which serialises it with the given message for encoding failures.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLTextStyleWhitespace.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

QString FCPXMLProfileService::canonicalXMLString(const QString &xml)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(xml);
    if (trimmed.isEmpty())
        throw FCPXMLProfileError::emptyXML();
    FCPXMLProtectedDocument document(trimmed);
    return document.serialize(QStringLiteral("Could not encode canonical XML as UTF-8."));
}

} // namespace quorvel
