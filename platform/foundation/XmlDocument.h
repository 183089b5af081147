#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <libxml/tree.h>

namespace quorvel {

// A document that could not be parsed or queried.
class XmlError : public QuorvelError {
public:
    XmlError(QString message, int line = 0);
    int line() const { return m_line; }
    // One line of English: "XML error at line 3: ...".
    QString description() const;

private:
    QString m_message;
    int m_line;
};

// Parse options, chosen per caller. Whatever is chosen, entities are never substituted
// (no XML_PARSE_NOENT, so neither "billion laughs" nor an external entity reaches the tree),
// nothing is fetched from the network (XML_PARSE_NONET), and XInclude is never processed.
struct XmlParseOptions {
    // Keep whitespace-only text nodes (callers that cut or copy documents byte-faithfully);
    // false drops them (callers whose canonical form ignores indentation).
    bool keepBlankNodes = true;
    // Load the external DTD subset named by the DOCTYPE (local files only). Its attribute
    // defaults are not added to the tree.
    bool loadDtd = false;
    // parseFile refuses a file larger than this (and anything but a regular file).
    qint64 maxFileBytes = 256LL * 1024 * 1024;
};

struct XmlSerializeOptions {
    // Indent element-only content; text content and kept blank nodes are written as they are.
    bool format = false;
    // Write the "<?xml ...?>" declaration (documents only).
    bool declaration = true;
};

// The most attributes one element may carry. libxml2 compares each new attribute with those
// before it on the element, so one element of tens of thousands costs it minutes; documents of
// ours and of Final Cut have elements of a few dozen.
inline constexpr int maxXmlAttributesPerElement = 4096;
// The most entities a document type may declare; our documents and Final Cut's declare none, the
// FCPXML document type a few dozen.
inline constexpr int maxXmlDeclaredEntities = 4096;
// The most declarations a document type may hold over all its elements (each attribute
// definition and each element declaration counts): libxml2 keeps them in tables whose cost grows
// faster than their size, so tens of thousands spread one per element cost it minutes. The
// FCPXML document type holds under a thousand.
inline constexpr int maxXmlDeclarations = 8192;

// Throws XmlError ("an element has more than <max> attributes, the limit per element", with the
// element's line) when some start tag of the text carries more than maxAttributes attributes,
// or the document type declares more than that for one element, more than
// maxXmlDeclaredEntities entities or more than maxXmlDeclarations declarations in all ("the
// document type holds more than <max> declarations, the limit"). A linear scan of the bytes (comments, CDATA, processing
// instructions and the DOCTYPE skipped), then libxml2's own reading of the document type as far
// as the root's start tag, which counts what it declares in any spelling or encoding; meant to
// run before a parser or a tool sees text from another process. It never judges
// well-formedness, which stays the parser's.
void checkXmlAttributeCounts(const QByteArray &bytes, int maxAttributes = maxXmlAttributesPerElement);

// A libxml2 document owned by this object (RAII), with the few operations every caller needs.
// Nodes returned point into the document and live as long as it does.
class XmlDocument {
public:
    // An empty document ("1.0"), for building one from scratch.
    XmlDocument();
    // Takes ownership of doc.
    explicit XmlDocument(xmlDocPtr doc);

    // Both refuse a document that checkXmlAttributeCounts refuses before libxml2 sees it, and
    // stop libxml2 as soon as what it reads exceeds those limits in any spelling or encoding
    // (attributes on an element or declared for one, counted after entities are replaced), or
    // its document type declares more than maxXmlDeclaredEntities entities or
    // maxXmlDeclarations declarations.
    static XmlDocument parse(const QByteArray &bytes, const XmlParseOptions &options = {},
                             const QString &baseUrl = {});
    static XmlDocument parseFile(const QString &path, const XmlParseOptions &options = {});

    xmlDocPtr get() const { return m_doc.get(); }
    xmlNodePtr root() const;
    // Makes node (not yet attached) the root element.
    void setRoot(xmlNodePtr node);

    // The whole document as UTF-8.
    QByteArray toBytes(const XmlSerializeOptions &options = {}) const;
    // One node and its subtree as UTF-8, without a declaration.
    static QByteArray nodeToBytes(xmlNodePtr node, bool format = false);

    // The element nodes (and others) an XPath 1.0 expression selects, relative to context
    // (the document when null). Throws XmlError for an invalid expression.
    std::vector<xmlNodePtr> select(const QString &xpath, xmlNodePtr context = nullptr) const;

private:
    struct Free {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    std::unique_ptr<xmlDoc, Free> m_doc;
};

// Small readers for nodes.
namespace Xml {
// The attribute as written on the element (DTD defaults are not consulted; entity references
// are not expanded), or nothing when the element has no such attribute.
std::optional<QString> attribute(xmlNodePtr node, const char *name);
void setAttribute(xmlNodePtr node, const char *name, const QString &value);
// The text of the node and its descendants; entity references are not expanded.
QString text(xmlNodePtr node);
// The element's name.
QString name(xmlNodePtr node);
// Child elements, optionally only those named name.
std::vector<xmlNodePtr> childElements(xmlNodePtr node, const char *name = nullptr);
} // namespace Xml

} // namespace quorvel
