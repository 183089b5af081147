/*
 * Parses, queries, edits and serialises XML through libxml2, with limits on attributes, entities
 * and declarations. Parsing takes two steps: a scan of the bytes throws XmlError for an excess in
 * plain spelling, then libxml2 parses with callbacks that count what it reads and stop it past a
 * limit. The callbacks find their counter through the context's _private field; a refusal is
 * recorded there and thrown only after libxml2 has returned. The finished tree passes to an
 * XmlDocument, which frees it, while the functions in Xml work on raw node pointers into such a
 * tree.
 */
#include "platform/foundation/XmlDocument.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <QFile>
#include <QHash>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <mutex>

namespace quorvel {

namespace {

// A null handler would put libxml2 back on its default one, which prints, so an empty function is
// installed instead.
void silent(void *, const char *, ...) {}

// libxml2 keeps its error handlers per thread; ours are raised as XmlError, never printed.
void initialiseOnce()
{
    // The library is set up once per process and the handler once per thread; later calls on a
    // thread only check the two flags.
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
    // A null node gives an empty walk and so a null result. Attributes in a namespace are passed
    // over: "lang" does not find xml:lang.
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

// Reads the error out of the context, so it must run before the context is freed. The message is
// trimmed because libxml2 ends its messages with a line feed. With no recorded error the fallback
// is used and the line stays 0.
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

bool opensWith(const char *at, const char *end, std::string_view marker)
{
    // The length is compared first, so memcmp never reads past `end`. `at` must not lie beyond
    // `end`: the negative difference would turn into a huge size.
    return size_t(end - at) >= marker.size() && std::memcmp(at, marker.data(), marker.size()) == 0;
}

// Just past the marker's next occurrence, else the end.
const char *pastNext(const char *at, const char *end, std::string_view marker)
{
    // Searching "x-->y" for "-->" gives the address of "y". An unclosed comment or CDATA section
    // gives `end`, which finishes the caller's loop.
    const char *found = std::search(at, end, marker.begin(), marker.end());
    return found == end ? end : found + marker.size();
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Past a quoted value starting at `at` (its opening quote).
const char *pastQuoted(const char *at, const char *end)
{
    // `at` must be below `end`, since the search starts one byte later. Only the character that
    // opened the value closes it, so the apostrophe in "it's" is passed over; an unclosed value
    // runs to `end`.
    const char *close = static_cast<const char *>(std::memchr(at + 1, *at, size_t(end - at - 1)));
    return close ? close + 1 : end;
}

// Past a declaration such as the DOCTYPE, whose internal subset may hold "<" and ">" of its own.
const char *pastDeclaration(const char *at, const char *end)
{
    int brackets = 0;
    // In `<!DOCTYPE a [<!ENTITY b ">">]>` the quoted ">" is jumped, the entity's own ">" is met
    // with brackets at 1 and ignored, and the last one, with brackets back at 0, ends the
    // declaration.
    for (++at; at < end; ++at) {
        if (*at == '"' || *at == '\'') {
            // One step back, because the loop's ++at follows; after an unclosed quote that lands
            // exactly on `end`.
            at = pastQuoted(at, end) - 1;
        } else if (*at == '[') {
            ++brackets;
        } else if (*at == ']') {
            --brackets;
        } else if (*at == '>' && brackets <= 0) {
            return at + 1;
        }
    }
    return end;
}

// Looser than XML's rule for names: it only rules out characters that end a token in a
// declaration, so "#FIXED" is read as one name.
bool isXmlNameChar(char c)
{
    return !isXmlSpace(c) && c != '>' && c != '<' && c != '"' && c != '\'' && c != '(' && c != '%' && c != ';' && c != '[';
}

const char *pastSpace(const char *at, const char *end)
{
    while (at < end && isXmlSpace(*at))
        ++at;
    return at;
}

const char *pastName(const char *at, const char *end)
{
    while (at < end && isXmlNameChar(*at))
        ++at;
    return at;
}

// The attribute definitions that the declarations of a document type (its internal subset, or
// a parameter entity's value) give each element. libxml2 records each defaulted attribute by
// comparing it with every one before it on its element, so tens of thousands declared for one
// element cost it a minute however few attributes the elements themselves carry.
class DeclaredAttributes {
public:
    // `begin` must be the start of the whole text, because the line in an error is one more than
    // the line feeds counted from there.
    DeclaredAttributes(const char *begin, int maxAttributes) : m_begin(begin), m_max(maxAttributes) {}

    // Counts the declarations of [at, end), parameter entity references included.
    void scan(const char *at, const char *end)
    {
        // Each branch moves at least one byte forward, so the loop also ends on malformed text.
        // Comments and processing instructions are tested first, which keeps an ATTLIST inside
        // them from being counted.
        while (at < end) {
            if (opensWith(at, end, "<!--")) {
                at = pastNext(at + 4, end, "-->");
            } else if (opensWith(at, end, "<?")) {
                at = pastNext(at + 2, end, "?>");
            } else if (opensWith(at, end, "<!ATTLIST")) {
                at = attributeList(at, at + 9, end, m_counts);
            } else if (opensWith(at, end, "<!ENTITY")) {
                at = entity(at + 8, end);
            } else if (opensWith(at, end, "<!ELEMENT")) {
                // An element declaration uses up the document's total but not the element's
                // attribute allowance.
                countDeclarations(1, at);
                at = pastDeclaration(at, end);
            } else if (*at == '<') {
                at = pastDeclaration(at, end);
            } else if (*at == '%') {
                const char *name = at + 1;
                at = pastName(name, end);
                // Each reference adds the entity's counts again: if p defines 2 attributes for e,
                // then "%p; %p;" adds 4 to e. An entity not declared further up yields an empty
                // table and adds nothing.
                for (const auto &[element, count] : m_entities.value(QByteArray(name, at - name)).asKeyValueRange())
                    add(m_counts, element, count, name);
                if (at < end && *at == ';')
                    ++at;
            } else {
                ++at;
            }
        }
    }

private:
    using Counts = QHash<QByteArray, int>;

    // The document's declarations as a whole: one per element is cheap for the element, not in sum.
    void countDeclarations(int more, const char *where)
    {
        // Exactly maxXmlDeclarations is accepted; the next one throws.
        m_declarations += more;
        if (m_declarations > maxXmlDeclarations)
            throw XmlError(QStringLiteral("the document type holds more than %1 declarations, the limit").arg(maxXmlDeclarations),
                           1 + int(std::count(m_begin, where, '\n')));
    }

    void add(Counts &counts, const QByteArray &element, int more, const char *where)
    {
        // Definitions in an entity's value go into that entity's own table and reach the
        // document's total only when a reference copies them into m_counts. The limit per element
        // applies to both tables.
        if (&counts == &m_counts)
            countDeclarations(more, where);
        int &count = counts[element];
        count += more;
        if (count > m_max)
            throw XmlError(QStringLiteral("an element has more than %1 attributes declared in the document type, the limit per element")
                               .arg(m_max),
                           1 + int(std::count(m_begin, where, '\n')));
    }

    // "<!ATTLIST element (name type default)*>": each definition counted for its element.
    const char *attributeList(const char *declaration, const char *at, const char *end, Counts &counts)
    {
        at = pastSpace(at, end);
        const char *name = at;
        at = pastName(at, end);
        const QByteArray element(name, at - name);
        // Each round reads one definition. `<!ATTLIST e a CDATA #FIXED "1" b (x|y) "x">` takes
        // two: a with its type, keyword and value, then b with its list and default, so e gets 2.
        for (;;) {
            at = pastSpace(at, end);
            // Only ">" is the regular end. Anything else that cannot start a name, such as the "%"
            // of a reference, gives up the list, and pastDeclaration looks for its end again from
            // the "<" so that it tracks quotes and brackets from the start.
            if (at >= end || !isXmlNameChar(*at))
                return at < end && *at == '>' ? at + 1 : pastDeclaration(declaration, end);
            at = pastSpace(pastName(at, end), end); // the attribute's name
            // A plain enumeration such as (x|y) has no type word before it, so a word is skipped
            // only when no parenthesis stands here.
            if (at < end && *at != '(')
                at = pastSpace(pastName(at, end), end); // its type; NOTATION is followed by a list
            if (at < end && *at == '(')
                at = pastNext(at, end, ")");
            at = pastSpace(at, end);
            if (at < end && *at == '#') {
                const char *keyword = at;
                at = pastName(at, end);
                // Only #FIXED has a value after it. After #REQUIRED or #IMPLIED the next token is
                // another attribute's name or the end of the list.
                if (std::string_view(keyword, size_t(at - keyword)) == "#FIXED")
                    at = pastSpace(at, end);
            }
            if (at < end && (*at == '"' || *at == '\''))
                at = pastQuoted(at, end);
            add(counts, element, 1, name);
        }
    }

    // "<!ENTITY % name 'value'>": the attribute lists of a parameter entity's value, counted
    // again wherever it is referenced.
    const char *entity(const char *at, const char *end)
    {
        // Goes back over the 8 bytes of "<!ENTITY" to its "<", where pastDeclaration has to start.
        const char *const declaration = at - 8;
        at = pastSpace(at, end);
        // Without "%" this is a general entity, which cannot supply declarations to the document
        // type, so only its end matters.
        if (at >= end || *at != '%')
            return pastDeclaration(declaration, end);
        at = pastSpace(at + 1, end);
        const char *name = at;
        at = pastSpace(pastName(at, end), end);
        // An external entity has SYSTEM or PUBLIC here and no literal value in which lists could
        // be counted.
        if (at >= end || (*at != '"' && *at != '\''))
            return pastDeclaration(declaration, end);
        // The closing quote bounds the search, so a malformed list in the value cannot run on into
        // the declarations after it.
        const char *const valueEnd = pastQuoted(at, end) - 1;
        Counts &counts = m_entities[QByteArray(name, pastName(name, end) - name)];
        std::string_view marker("<!ATTLIST");
        for (const char *inner = at + 1; inner < valueEnd;) {
            const char *list = std::search(inner, valueEnd, marker.begin(), marker.end());
            if (list == valueEnd)
                break;
            inner = attributeList(list, list + marker.size(), valueEnd, counts);
        }
        // Resumes at the closing quote: a ">" inside the value belongs to its lists and does not
        // end this declaration.
        return pastNext(valueEnd, end, ">");
    }

    const char *m_begin;
    const int m_max;
    Counts m_counts;
    QHash<QByteArray, Counts> m_entities;
    int m_declarations = 0;
};

// Checks the internal subset of the DOCTYPE starting at `at`; returns the end of the DOCTYPE.
const char *checkedDocumentType(const char *begin, const char *at, const char *end, int maxAttributes)
{
    const char *const declarationEnd = pastDeclaration(at, end);
    const char *open = at;
    // The quoted identifiers before the internal subset may contain "[", so they are jumped.
    // Without an internal subset `open` reaches declarationEnd and nothing is scanned.
    for (; open < declarationEnd && *open != '['; ++open) {
        if (*open == '"' || *open == '\'')
            open = pastQuoted(open, declarationEnd) - 1;
    }
    if (open < declarationEnd)
        DeclaredAttributes(begin, maxAttributes).scan(open + 1, declarationEnd);
    return declarationEnd;
}

// Counts what libxml2 itself declares and reads, whatever the bytes spell: its own declaration
// and element callbacks see attribute lists after parameter entities are replaced and character
// references decoded, in every encoding (EBCDIC, UTF-16, a "%p;" spelling "<" as "&#60;"), so
// the byte scan above is only the quick refusal of the plain spelling. Past a limit the parser
// stops at once, before it records the next declaration.
class DeclarationCounter {
public:
    // With prologOnly the parse stops at the root element's start tag, once the document type
    // is all read.
    DeclarationCounter(xmlParserCtxtPtr context, int maxAttributes, int maxEntities, bool prologOnly)
        : m_context(context)
        , m_prologOnly(prologOnly)
        , m_maxAttributes(maxAttributes)
        , m_maxEntities(maxEntities)
        , m_attributeDecl(context->sax->attributeDecl)
        , m_entityDecl(context->sax->entityDecl)
        , m_elementDecl(context->sax->elementDecl)
        , m_startElementNs(context->sax->startElementNs)
    {
        // The original callbacks were saved in the initialiser list, before these assignments;
        // saved afterwards, each would be our own function and call itself. The context holds a
        // bare pointer to this object, which must therefore stay in place until the parse ends.
        context->_private = this;
        context->sax->attributeDecl = &attributeDecl;
        context->sax->entityDecl = &entityDecl;
        context->sax->elementDecl = &elementDecl;
        context->sax->startElementNs = &startElementNs;
    }

    const std::optional<XmlError> &refusal() const { return m_refusal; }

private:
    static DeclarationCounter &of(void *context)
    {
        return *static_cast<DeclarationCounter *>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }

    // The line in the document itself, not in the replacement text of an entity.
    void refuse(const QString &message)
    {
        // The first refusal is kept. It is stored, not thrown, because an exception would have to
        // unwind through libxml2's C code. inputTab[0] is the outermost input, while an entity
        // being replaced sits higher on that stack.
        if (!m_refusal)
            m_refusal.emplace(message, m_context->inputNr > 0 ? m_context->inputTab[0]->line : 0);
        xmlStopParser(m_context);
    }

    static void attributeDecl(void *context, const xmlChar *element, const xmlChar *name, int type, int def,
                              const xmlChar *defaultValue, xmlEnumerationPtr tree)
    {
        DeclarationCounter &self = of(context);
        // Counts are kept by element name, so separate lists for one element add up: with a limit
        // of 4096, two lists of 3000 are refused within the second.
        int &count = self.m_attributes[QByteArray(reinterpret_cast<const char *>(element))];
        if (++count > self.m_maxAttributes) {
            // The callback is handed ownership of the enumeration, which the saved callback would
            // otherwise take over. Both early returns must free it, or it leaks.
            xmlFreeEnumeration(tree);
            return self.refuse(QStringLiteral("an element has more than %1 attributes declared in the document type, the limit per element")
                                   .arg(self.m_maxAttributes));
        }
        if (!self.countDeclaration()) {
            xmlFreeEnumeration(tree);
            return;
        }
        self.m_attributeDecl(context, element, name, type, def, defaultValue, tree);
    }

    static void entityDecl(void *context, const xmlChar *name, int type, const xmlChar *publicId, const xmlChar *systemId,
                           xmlChar *content)
    {
        DeclarationCounter &self = of(context);
        // General and parameter entities share this count. The one past the limit is not handed
        // on, so libxml2 does not record it.
        if (++self.m_entities > self.m_maxEntities)
            return self.refuse(QStringLiteral("the document type declares more than %1 entities, the limit").arg(self.m_maxEntities));
        self.m_entityDecl(context, name, type, publicId, systemId, content);
    }

    static void elementDecl(void *context, const xmlChar *name, int type, xmlElementContentPtr content)
    {
        DeclarationCounter &self = of(context);
        // Counting stands first in the condition, so a declaration counts even when there is no
        // saved callback to receive it.
        if (self.countDeclaration() && self.m_elementDecl)
            self.m_elementDecl(context, name, type, content);
    }

    // False once past the document's whole allowance, the parse stopped.
    bool countDeclaration()
    {
        if (++m_declarations <= maxXmlDeclarations)
            return true;
        refuse(QStringLiteral("the document type holds more than %1 declarations, the limit").arg(maxXmlDeclarations));
        return false;
    }

    static void startElementNs(void *context, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri, int namespaceCount,
                               const xmlChar **namespaces, int attributeCount, int defaulted, const xmlChar **attributes)
    {
        DeclarationCounter &self = of(context);
        // This check comes before the prolog-only stop, so the root's own attributes are counted
        // in both modes. In prolog-only mode the root is not handed on, and no element is built.
        if (attributeCount > self.m_maxAttributes)
            return self.refuse(QStringLiteral("an element has more than %1 attributes, the limit per element").arg(self.m_maxAttributes));
        if (self.m_prologOnly)
            return xmlStopParser(self.m_context);
        self.m_startElementNs(context, name, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted, attributes);
    }

    const xmlParserCtxtPtr m_context;
    const bool m_prologOnly;
    const int m_maxAttributes;
    const int m_maxEntities;
    const attributeDeclSAXFunc m_attributeDecl;
    const entityDeclSAXFunc m_entityDecl;
    const elementDeclSAXFunc m_elementDecl;
    const startElementNsSAX2Func m_startElementNs;
    QHash<QByteArray, int> m_attributes;
    int m_entities = 0;
    int m_declarations = 0;
    std::optional<XmlError> m_refusal;
};

// The quick refusal of the plain spelling, on the bytes.
void scanXmlAttributeCounts(const QByteArray &bytes, int maxAttributes)
{
    // UTF-16 and UTF-32 text holds the markup characters in single bytes between NULs.
    QByteArray narrowed;
    // In little-endian UTF-16 "<a" is 3C 00 61 00, which becomes plain "<a" once the NULs are
    // dropped. Text made of nothing but NULs becomes empty, and the original bytes are scanned
    // instead.
    if (bytes.left(4).contains('\0')) {
        narrowed = bytes;
        narrowed.replace('\0', QByteArray());
    }
    const QByteArray &text = narrowed.isEmpty() ? bytes : narrowed;
    const char *at = text.constData();
    const char *const end = at + text.size();
    while (at < end) {
        at = static_cast<const char *>(std::memchr(at, '<', size_t(end - at)));
        if (!at)
            return;
        // The longer openings must be tested before the general "<!", which would treat a comment
        // or a CDATA section as a declaration and could resume inside it, counting tags that are
        // only text.
        if (opensWith(at, end, "<!--")) {
            at = pastNext(at + 4, end, "-->");
        } else if (opensWith(at, end, "<![CDATA[")) {
            at = pastNext(at + 9, end, "]]>");
        } else if (opensWith(at, end, "<?")) {
            at = pastNext(at + 2, end, "?>");
        } else if (opensWith(at, end, "<!DOCTYPE")) {
            at = checkedDocumentType(text.constData(), at, end, maxAttributes);
        } else if (opensWith(at, end, "<!")) {
            at = pastDeclaration(at, end);
        } else if (opensWith(at, end, "</")) {
            at = pastNext(at + 2, end, ">");
        } else {
            // Kept so that the error gives the line where the element starts, even if the excess
            // attribute is many lines below.
            const char *const tag = at;
            for (++at; at < end && !isXmlSpace(*at) && *at != '>' && *at != '/'; ++at) {
            }
            int attributes = 0;
            // In `<a b="1" c='>'/>` b is counted as 1 and c as 2. The quoted ">" is jumped with
            // its value, "/" is skipped like a space, and the last ">" leaves the loop.
            while (at < end) {
                if (isXmlSpace(*at) || *at == '/') {
                    ++at;
                    continue;
                }
                if (*at == '>') {
                    ++at;
                    break;
                }
                // Exactly maxAttributes passes. The lines are counted only on refusal, since that
                // walks the text from its start.
                if (++attributes > maxAttributes) {
                    const int line = 1 + int(std::count(text.constData(), tag, '\n'));
                    throw XmlError(QStringLiteral("an element has more than %1 attributes, the limit per element")
                                       .arg(maxAttributes),
                                   line);
                }
                for (; at < end && !isXmlSpace(*at) && *at != '=' && *at != '>' && *at != '/'; ++at) {
                }
                while (at < end && isXmlSpace(*at))
                    ++at;
                if (at < end && *at == '=') {
                    for (++at; at < end && isXmlSpace(*at); ++at) {
                    }
                    // Only a quoted value is consumed. In the malformed `a=b` the b is counted as
                    // one more attribute, which keeps the loop moving forward.
                    if (at < end && (*at == '"' || *at == '\''))
                        at = pastQuoted(at, end);
                }
            }
        }
    }
}

} // namespace

// The order is fixed by the language: the base class reads `message` before the member takes it by
// move.
XmlError::XmlError(QString message, int line)
    : QuorvelError(message.toStdString())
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

namespace {

// The context is kept beside the tree because parse() still reads the well-formedness flag and the
// last error from it. The tree needs an owner of its own, since freeing a parser context does not
// free its document.
struct CountedParse {
    Context context;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc{nullptr, &xmlFreeDoc};
    std::optional<XmlError> refusal;
};

CountedParse countedParse(const QByteArray &bytes, int flags, const QByteArray &url, int maxAttributes, bool prologOnly)
{
    initialiseOnce();
    // libxml2 makes no context for an empty buffer; say what the parser says of an empty document.
    if (bytes.isEmpty())
        throw XmlError(QStringLiteral("Document is empty"), 1);
    CountedParse parse{Context(xmlCreateMemoryParserCtxt(bytes.constData(), int(bytes.size())))};
    xmlParserCtxtPtr context = parse.context.get();
    if (!context)
        throw XmlError(QStringLiteral("out of memory"));
    xmlCtxtUseOptions(context, flags);
    // The base for a relative DTD reference.
    if (!url.isEmpty() && context->input && !context->input->filename)
        context->input->filename = reinterpret_cast<char *>(xmlStrdup(BAD_CAST url.constData()));
    // Created after the options are applied, so that it wraps the callbacks as the options leave
    // them, and before the parse that it has to outlive.
    const DeclarationCounter counter(context, maxAttributes, maxXmlDeclaredEntities, prologOnly);
    xmlParseDocument(context);
    // Leaves the context without a document, so the tree has one owner. A partial tree from a
    // failed or stopped parse is freed through the same pointer.
    parse.doc.reset(std::exchange(context->myDoc, nullptr));
    parse.refusal = counter.refusal();
    return parse;
}

} // namespace

void checkXmlAttributeCounts(const QByteArray &bytes, int maxAttributes)
{
    // Malformed text within the limits passes without an error here, but empty text throws from
    // countedParse. The default options do not load an external DTD subset, so only declarations
    // in the bytes themselves are counted.
    scanXmlAttributeCounts(bytes, maxAttributes);
    // The document type as libxml2 reads it; a document it cannot read is the parser's to refuse.
    if (const CountedParse prolog = countedParse(bytes, libxmlOptions({}), {}, maxAttributes, true); prolog.refusal)
        throw *prolog.refusal;
}

XmlDocument XmlDocument::parse(const QByteArray &bytes, const XmlParseOptions &options, const QString &baseUrl)
{
    scanXmlAttributeCounts(bytes, maxXmlAttributesPerElement);
    CountedParse parse = countedParse(bytes, libxmlOptions(options), baseUrl.toUtf8(), maxXmlAttributesPerElement, false);
    // Tested before well-formedness, so the caller learns which limit was passed and never gets a
    // tree cut short by the stop.
    if (parse.refusal)
        throw *parse.refusal;
    if (!parse.doc || !parse.context->wellFormed)
        throw lastError(parse.context.get(), QStringLiteral("the document is not well-formed"));
    // Ownership moves to the returned object; on the throwing paths above, CountedParse frees the
    // tree.
    return XmlDocument(parse.doc.release());
}

XmlDocument XmlDocument::parseFile(const QString &path, const XmlParseOptions &options)
{
    QByteArray bytes;
    // A FileSystemError is turned into an XmlError that names the path, so callers handle an
    // unreadable file like an unparsable one.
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
    // libxml2 unlinks the old root and hands it back, leaving it to the caller to free. Pointers
    // into the old root's subtree are invalid afterwards.
    xmlNodePtr previous = xmlDocSetRootElement(m_doc.get(), node);
    if (previous && previous != node)
        xmlFreeNode(previous);
}

QByteArray XmlDocument::toBytes(const XmlSerializeOptions &options) const
{
    // Without a declaration each top-level node is written by itself with a line feed after it: a
    // comment followed by the root gives both, each ended by "\n". A document with no nodes gives
    // empty bytes.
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
    // libxml2 allocates the buffer, so it is copied and then released with xmlFree. If nothing was
    // written, the null pointer and size 0 give an empty array.
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &buffer, &size, "UTF-8", options.format ? 1 : 0);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), size);
    xmlFree(buffer);
    return bytes;
}

QByteArray XmlDocument::nodeToBytes(xmlNodePtr node, bool format)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, node ? node->doc : nullptr, node, 0, format ? 1 : 0);
    // Copies the content, which belongs to the buffer freed on the next line.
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
    // Only a node set yields nodes. An expression with another result, such as count(//a), is
    // valid but gives an empty vector, as does a path that matches nothing.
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
    // Absent and empty stay distinct: a missing attribute gives nullopt, while a="" gives an empty
    // string. The value is joined from child nodes, because an entity reference splits it into
    // several.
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
    // Needs a name of its own: constData() points into it and must stay valid during the call.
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
    // Recurses in document order, so `<a>x<!--y--><b>z</b></a>` gives "xz". Comments, processing
    // instructions and entity references fall through with an empty result.
    if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE || node->type == XML_DOCUMENT_FRAG_NODE) {
        for (xmlNodePtr child = node->children; child; child = child->next)
            result += text(child);
    }
    return result;
}

QString name(xmlNodePtr node)
{
    // libxml2 stores the prefix apart from the name, so an element `<f:a>` with f declared gives
    // "a".
    return node ? fromXmlChars(node->name) : QString();
}

std::vector<xmlNodePtr> childElements(xmlNodePtr node, const char *name)
{
    std::vector<xmlNodePtr> children;
    // Looks at direct children only, in document order; a null node gives an empty vector. The
    // comparison ignores namespaces, so "a" matches both `<a>` and `<f:a>`.
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && (!name || xmlStrcmp(child->name, BAD_CAST name) == 0))
            children.push_back(child);
    }
    return children;
}

} // namespace Xml

} // namespace quorvel
