/*
 * Reads and edits one libxml2 element through a borrowed node pointer, converting between UTF-8
 * and QString on the way. Lookups by name go through findAttribute, and the attribute and child
 * queries treat a null view as an element with nothing in it. The editing methods are const
 * because the pointer itself stays the same; they change the shared tree, so other views of that
 * node see the edit.
 */
#include "final-cut-agent/fcpxml/FCPXMLElement.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"

#include <libxml/tree.h>

namespace quorvel {

namespace {

// Passes over an attribute in a namespace, such as xml:lang, even when its local name matches. A
// null node gives a null result, which lets the lookups work on a null view.
xmlAttrPtr findAttribute(xmlNodePtr node, const xmlChar *name)
{
    for (xmlAttrPtr attribute = node ? node->properties : nullptr; attribute; attribute = attribute->next) {
        if (!attribute->ns && xmlStrEqual(attribute->name, name))
            return attribute;
    }
    return nullptr;
}

// libxml2 keeps an attribute's value as a list of child nodes, text and entity references, so the
// pieces have to be joined. An attribute without children gives an empty string.
QString attributeText(xmlAttrPtr attribute)
{
    QString value;
    for (xmlNodePtr child = attribute->children; child; child = child->next)
        value += Xml::text(child);
    return value;
}

// Searches depth first and stops at the first hit. A text node holding only white space counts, so
// indentation kept by the parser is enough for true.
bool containsTextNode(xmlNodePtr node)
{
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            return true;
        if (child->type == XML_ELEMENT_NODE && containsTextNode(child))
            return true;
    }
    return false;
}

} // namespace

QString FCPXMLElement::name() const
{
    return Xml::name(m_node);
}

// Compares the local name alone, since libxml2 keeps a namespace prefix apart from the node's
// name.
bool FCPXMLElement::isNamed(const char *name) const
{
    return m_node && xmlStrEqual(m_node->name, BAD_CAST name);
}

std::optional<QString> FCPXMLElement::attribute(const char *name) const
{
    const xmlAttrPtr found = findAttribute(m_node, BAD_CAST name);
    if (!found)
        return std::nullopt;
    return attributeText(found);
}

std::optional<QString> FCPXMLElement::trimmedAttribute(const char *name) const
{
    const std::optional<QString> raw = attribute(name);
    if (!raw)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*raw);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool FCPXMLElement::hasAttribute(const char *name) const
{
    return findAttribute(m_node, BAD_CAST name) != nullptr;
}

// Prefixed attributes are listed here although attribute() does not find them. Namespace
// declarations are not, because libxml2 stores them apart from the properties.
std::vector<FCPXMLElement::Attribute> FCPXMLElement::attributes() const
{
    std::vector<Attribute> result;
    for (xmlAttrPtr attribute = m_node ? m_node->properties : nullptr; attribute; attribute = attribute->next) {
        // The cast works because libxml2 lays out an attribute with the same leading fields as a
        // node.
        QString name = Xml::name(reinterpret_cast<xmlNodePtr>(attribute));
        if (attribute->ns && attribute->ns->prefix)
            name = QString::fromUtf8(reinterpret_cast<const char *>(attribute->ns->prefix)) + QLatin1Char(':') + name;
        result.push_back(Attribute{std::move(name), attributeText(attribute)});
    }
    return result;
}

void FCPXMLElement::setAttribute(const QString &name, const QString &value) const
{
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    // xmlSetProp replaces an existing attribute's children in place and appends a new one.
    xmlSetProp(m_node, BAD_CAST nameBytes.constData(), BAD_CAST valueBytes.constData());
}

void FCPXMLElement::removeAttribute(const QString &name) const
{
    const QByteArray nameBytes = name.toUtf8();
    if (const xmlAttrPtr found = findAttribute(m_node, BAD_CAST nameBytes.constData()))
        xmlRemoveProp(found);
}

FCPXMLElement FCPXMLElement::parent() const
{
    // The root element's parent is the document node, so the type test turns it into a null view.
    if (m_node && m_node->parent && m_node->parent->type == XML_ELEMENT_NODE)
        return FCPXMLElement(m_node->parent);
    return {};
}

std::vector<FCPXMLElement> FCPXMLElement::childElements() const
{
    std::vector<FCPXMLElement> children;
    for (xmlNodePtr child = m_node ? m_node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            children.emplace_back(child);
    }
    return children;
}

std::vector<FCPXMLElement> FCPXMLElement::childElements(const char *name) const
{
    std::vector<FCPXMLElement> children;
    for (xmlNodePtr child = m_node ? m_node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST name))
            children.emplace_back(child);
    }
    return children;
}

QString FCPXMLElement::textContent() const
{
    return Xml::text(m_node);
}

bool FCPXMLElement::hasTextNode() const
{
    return m_node && containsTextNode(m_node);
}

// Needs a non-null view. The old children are freed, so views that still point at them or at their
// descendants must not be used afterwards.
void FCPXMLElement::setText(const QString &text) const
{
    // xmlNodeSetContent would parse entity references in the text; a text node does not.
    while (m_node->children) {
        xmlNodePtr child = m_node->children;
        // xmlFreeNode does not detach a node from its parent, so without unlinking first the loop
        // would come back to freed memory.
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    const QByteArray bytes = text.toUtf8();
    xmlAddChild(m_node, xmlNewText(BAD_CAST bytes.constData()));
}

} // namespace quorvel
