#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"


#include <optional>

namespace quorvel {

QString FCPXMLProfileService::canonicalXMLString(const QString &xml)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(xml);
    if (trimmed.isEmpty())
        throw FCPXMLProfileError::emptyXML();
    XmlDocument doc;
    try {
        // Whitespace between elements is layout, not content: the canonical form re-indents.
        doc = XmlDocument::parse(trimmed.toUtf8(), XmlParseOptions{.keepBlankNodes = false});
    } catch (const XmlError &error) {
        throw FCPXMLProfileError::invalidXML(error.description());
    }
    xmlDoc *raw = doc.get();
    xmlFree(const_cast<xmlChar *>(raw->version));
    raw->version = xmlStrdup(BAD_CAST "1.0");
    xmlFree(const_cast<xmlChar *>(raw->encoding));
    raw->encoding = xmlStrdup(BAD_CAST "UTF-8");
    raw->standalone = -1;

    const std::optional<QString> text = Text::strictUtf8(doc.toBytes(XmlSerializeOptions{.format = true}));
    if (!text)
        throw FCPXMLProfileError::invalidXML(QStringLiteral("Could not encode canonical XML as UTF-8."));
    return Text::trimmingWhitespaceAndNewlines(*text) + QLatin1Char('\n');
}

} // namespace quorvel
