#include "platform/foundation/XmlDocument.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstring>
#include <mutex>

namespace quorvel {

namespace {

void silent(void *, const char *, ...) {}

// libxml2 keeps its error handlers per thread; ours are raised as XmlError, never printed.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    thread_local bool silenced = false;
    if (!silenced) {
        xmlSetGenericErrorFunc(nullptr, &silent);
        silenced = true;
    }
}

// The attribute as written on the element; unlike xmlGetProp, DTD defaults are not consulted.
xmlAttrPtr ownAttribute(xmlNodePtr node, const char *name)
{
    for (xmlAttrPtr attribute = node ? node->properties : nullptr; attribute; attribute = attribute->next) {
        if (!attribute->ns && xmlStrEqual(attribute->name, BAD_CAST name))
            return attribute;
    }
    return nullptr;
}

int libxmlOptions(const XmlParseOptions &options)
{
    // NOERROR/NOWARNING keep libxml2 from printing; errors are raised as XmlError instead.
    int flags = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (!options.keepBlankNodes)
        flags |= XML_PARSE_NOBLANKS;
    if (options.loadDtd)
        flags |= XML_PARSE_DTDLOAD;
    return flags;
}

struct FreeContext {
    void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
using Context = std::unique_ptr<xmlParserCtxt, FreeContext>;

XmlError lastError(xmlParserCtxtPtr context, const QString &fallback)
{
    const xmlError *error = context ? xmlCtxtGetLastError(context) : nullptr;
    if (!error || !error->message)
        return XmlError(fallback);
    return XmlError(QString::fromUtf8(error->message).trimmed(), error->line);
}

QString fromXmlChars(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

QByteArray toXmlBytes(const QString &text)
{
    return text.toUtf8();
}

} // namespace

XmlError::XmlError(QString message, int line)
    : std::runtime_error(message.toStdString())
    , m_message(std::move(message))
    , m_line(line)
{
}

QString XmlError::description() const
{
    if (m_line > 0)
        return QStringLiteral("XML error at line %1: %2").arg(m_line).arg(m_message);
    return QStringLiteral("XML error: ") + m_message;
}

XmlDocument::XmlDocument()
    : m_doc(xmlNewDoc(BAD_CAST "1.0"))
{
    initialiseOnce();
}

XmlDocument::XmlDocument(xmlDocPtr doc)
    : m_doc(doc)
{
}

XmlDocument XmlDocument::parse(const QByteArray &bytes, const XmlParseOptions &options, const QString &baseUrl)
{
    initialiseOnce();
    const Context context(xmlNewParserCtxt());
    if (!context)
        throw XmlError(QStringLiteral("out of memory"));
    const QByteArray url = baseUrl.toUtf8();
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), bytes.constData(), int(bytes.size()),
                                      url.isEmpty() ? nullptr : url.constData(), nullptr, libxmlOptions(options));
    if (!doc || !context->wellFormed) {
        if (doc)
            xmlFreeDoc(doc);
        throw lastError(context.get(), QStringLiteral("the document is not well-formed"));
    }
    return XmlDocument(doc);
}

XmlDocument XmlDocument::parseFile(const QString &path, const XmlParseOptions &options)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(path, options.maxFileBytes);
    } catch (const FileSystemError &error) {
        throw XmlError(QStringLiteral("cannot read %1: %2").arg(path, error.description()));
    }
    // The file's own path is the base for a relative DTD reference.
    return parse(bytes, options, path);
}

xmlNodePtr XmlDocument::root() const
{
    return xmlDocGetRootElement(m_doc.get());
}

void XmlDocument::setRoot(xmlNodePtr node)
{
    xmlNodePtr previous = xmlDocSetRootElement(m_doc.get(), node);
    if (previous && previous != node)
        xmlFreeNode(previous);
}

QByteArray XmlDocument::toBytes(const XmlSerializeOptions &options) const
{
    if (!options.declaration) {
        QByteArray bytes;
        for (xmlNodePtr child = m_doc->children; child; child = child->next) {
            bytes += nodeToBytes(child, options.format);
            bytes += '\n';
        }
        return bytes;
    }
    xmlChar *buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &buffer, &size, "UTF-8", options.format ? 1 : 0);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), size);
    xmlFree(buffer);
    return bytes;
}

QByteArray XmlDocument::nodeToBytes(xmlNodePtr node, bool format)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, node ? node->doc : nullptr, node, 0, format ? 1 : 0);
    QByteArray bytes(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return bytes;
}

std::vector<xmlNodePtr> XmlDocument::select(const QString &xpath, xmlNodePtr context) const
{
    initialiseOnce();
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> xpathContext(
        xmlXPathNewContext(m_doc.get()), &xmlXPathFreeContext);
    if (!xpathContext)
        throw XmlError(QStringLiteral("out of memory"));
    if (context)
        xpathContext->node = context;
    const QByteArray expression = toXmlBytes(xpath);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST expression.constData(), xpathContext.get()), &xmlXPathFreeObject);
    if (!result)
        throw XmlError(QStringLiteral("invalid XPath expression: ") + xpath);
    std::vector<xmlNodePtr> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    return nodes;
}

namespace Xml {

QString text(xmlNodePtr node);

std::optional<QString> attribute(xmlNodePtr node, const char *name)
{
    const xmlAttrPtr found = ownAttribute(node, name);
    if (!found)
        return std::nullopt;
    QString value;
    for (xmlNodePtr child = found->children; child; child = child->next)
        value += text(child);
    return value;
}

void setAttribute(xmlNodePtr node, const char *name, const QString &value)
{
    const QByteArray bytes = toXmlBytes(value);
    xmlSetProp(node, BAD_CAST name, BAD_CAST bytes.constData());
}

QString text(xmlNodePtr node)
{
    // xmlNodeGetContent would expand entity references (a "billion laughs" in waiting);
    // their replacement text is never part of our documents, so they are skipped.
    if (!node)
        return {};
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
        return fromXmlChars(node->content);
    QString result;
    if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) {
        for (xmlNodePtr child = node->children; child; child = child->next)
            result += text(child);
    }
    return result;
}

QString name(xmlNodePtr node)
{
    return node ? fromXmlChars(node->name) : QString();
}

std::vector<xmlNodePtr> childElements(xmlNodePtr node, const char *name)
{
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && (!name || xmlStrcmp(child->name, BAD_CAST name) == 0))
            children.push_back(child);
    }
    return children;
}

} // namespace Xml

} // namespace quorvel
