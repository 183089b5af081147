#pragma once

#include <QString>

#include <optional>
#include <vector>

struct _xmlNode;

namespace quorvel {

// A borrowed view of one element of a parsed FCPXML document (libxml2 keeps attributes in the
// order they were written). Cheap to copy; valid as long as the document it points into.
class FCPXMLElement {
public:
    struct Attribute {
        QString name;
        QString value;
    };

    FCPXMLElement() = default;
    explicit FCPXMLElement(_xmlNode *node) : m_node(node) {}

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    _xmlNode *node() const { return m_node; }
    bool operator==(const FCPXMLElement &other) const { return m_node == other.m_node; }

    QString name() const;
    // Exact, case-sensitive name test without making a QString.
    bool isNamed(const char *name) const;

    // The attribute's text exactly as parsed; nothing when the element has no such attribute.
    std::optional<QString> attribute(const char *name) const;
    // The attribute's text without surrounding white space and newlines; an empty result
    // counts as absent.
    std::optional<QString> trimmedAttribute(const char *name) const;
    bool hasAttribute(const char *name) const;
    // Every attribute in the order written.
    std::vector<Attribute> attributes() const;
    // Replaces the text of an existing attribute in place (keeping its position) or appends
    // a new attribute after the others.
    void setAttribute(const QString &name, const QString &value) const;
    void removeAttribute(const QString &name) const;

    // The parent when it is an element, else a null element.
    FCPXMLElement parent() const;
    // Direct child elements in order, all or only those named name.
    std::vector<FCPXMLElement> childElements() const;
    std::vector<FCPXMLElement> childElements(const char *name) const;

    // The text of the element's descendants in document order; entity references are not
    // expanded.
    QString textContent() const;
    // Whether any text or CDATA node lies below the element.
    bool hasTextNode() const;
    // Replaces the element's children with one text node.
    void setText(const QString &text) const;

private:
    _xmlNode *m_node = nullptr;
};

} // namespace quorvel
