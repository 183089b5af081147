#pragma once

#include "platform/foundation/XmlDocument.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

class FCPXMLElement;

// Keeps the spaces of FCPXML title runs through a parse that drops whitespace-only text nodes:
// such runs become marker words before parsing and numeric character references after
// serialising. Markers consist of letters, digits and underscores, so the parser and the
// serializer pass them through unchanged.
struct FCPXMLTextStyleWhitespace {
    // Marker word -> the character references it stands for.
    using MarkerMap = QHash<QString, QString>;

    static std::pair<QString, MarkerMap> protectTextStyleWhitespace(const QString &xml);
    static void protectEmptyTextStyleSeparators(FCPXMLElement root, MarkerMap &markers);
    static QString escapeAttributeWhitespace(const QString &serialized);
    static QString restoreTextStyleMarkers(QString text, const MarkerMap &markers);
    static std::optional<QString> encodeWhitespaceRun(QStringView run);
    static std::optional<char32_t> decodeWhitespaceReference(QStringView reference);
};

// One parse-edit-serialise cycle with the whitespace of title runs protected: the text is
// protected and parsed (blank text nodes dropped), empty separator runs protected; after the
// caller's edits, serialise() writes the canonical form.
class FCPXMLProtectedDocument {
public:
    // Throws FCPXMLProfileError::invalidXML: "Input could not be encoded as UTF-8." or the
    // parser's description.
    explicit FCPXMLProtectedDocument(const QString &xml);

    // The root element, or a null element when the document has none.
    FCPXMLElement root() const;

    // XML 1.0, UTF-8, not standalone, pretty-printed; attribute whitespace escaped, markers
    // restored, trimmed and ended by one line feed. Bytes that are not UTF-8 throw invalidXML
    // with encodingFailure.
    QString serialize(const QString &encodingFailure);

private:
    XmlDocument m_document;
    FCPXMLTextStyleWhitespace::MarkerMap m_markers;
};

} // namespace quorvel
