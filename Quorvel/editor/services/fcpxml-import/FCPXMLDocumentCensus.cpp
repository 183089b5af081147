#include "Quorvel/editor/services/fcpxml-import/FCPXMLDocumentCensus.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>

#include <QByteArrayView>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace quorvel {

namespace {

void censusSilent(void *, const char *, ...) {}

// The story elements a project's sequence is made of, as the import reads them.
bool isStoryElement(const xmlChar *name)
{
    static constexpr std::array<std::string_view, 12> names{"asset-clip", "video",     "audio",    "title", "gap",    "transition",
                                                            "ref-clip",   "sync-clip", "mc-clip", "clip",  "audition", "caption"};
    const std::string_view text(reinterpret_cast<const char *>(name));
    for (const std::string_view story : names) {
        if (story == text)
            return true;
    }
    return false;
}

// What one pass of the parser counts; its callbacks build nothing.
class Counter {
public:
    Counter(xmlParserCtxtPtr context, qint64 textBytes, qint64 availableMemory) : m_context(context), m_available(availableMemory)
    {
        context->_private = this;
        m_counts.textBytes = textBytes;
    }

    const FCPXMLDocumentCensus &counts() const { return m_counts; }

    static void install(xmlSAXHandler &handler)
    {
        handler.startElementNs = &startElement;
        handler.endElementNs = &endElement;
        handler.startElement = nullptr;
        handler.endElement = nullptr;
        handler.characters = &piece;
        handler.ignorableWhitespace = &piece;
        handler.cdataBlock = &piece;
        handler.comment = &comment;
        handler.processingInstruction = &instruction;
        handler.reference = &reference;
    }

private:
    static Counter &of(void *context) { return *static_cast<Counter *>(static_cast<xmlParserCtxtPtr>(context)->_private); }

    void add(qint64 nodes)
    {
        m_counts.nodes += nodes;
        if (m_counts.estimatedMemory() > m_available)
            xmlStopParser(m_context);
    }

    // Story elements count for the project that holds them: a library export may hold many
    // small projects, one of which is read.
    static void startElement(void *context, const xmlChar *name, const xmlChar *prefix, const xmlChar *, int namespaceCount,
                             const xmlChar **, int attributeCount, int, const xmlChar **attributes)
    {
        Counter &self = of(context);
        ++self.m_depth;
        if (self.m_projectDepth >= 0) {
            if (isStoryElement(name) && ++self.m_storyElements > self.m_counts.storyElements) {
                self.m_counts.storyElements = self.m_storyElements;
                self.m_counts.largestProject = self.m_project;
            }
        } else if (!prefix && xmlStrEqual(name, BAD_CAST "project")) {
            self.m_projectDepth = self.m_depth;
            self.m_storyElements = 0;
            self.m_project = nameAttribute(attributes, attributeCount);
        }
        self.add(1 + qint64(attributeCount) + qint64(namespaceCount));
    }

    static void endElement(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        Counter &self = of(context);
        if (self.m_depth == self.m_projectDepth)
            self.m_projectDepth = -1;
        --self.m_depth;
    }

    static void piece(void *context, const xmlChar *, int) { of(context).add(1); }
    static void comment(void *context, const xmlChar *) { of(context).add(1); }
    static void instruction(void *context, const xmlChar *, const xmlChar *) { of(context).add(1); }
    static void reference(void *context, const xmlChar *) { of(context).add(1); }

    // SAX2 gives each attribute as five pointers: name, prefix, URI, value and the value's end.
    static QString nameAttribute(const xmlChar **attributes, int count)
    {
        for (int index = 0; index < count; ++index) {
            const xmlChar **attribute = attributes + 5 * index;
            if (!attribute[1] && xmlStrEqual(attribute[0], BAD_CAST "name"))
                return QString::fromUtf8(reinterpret_cast<const char *>(attribute[3]), attribute[4] - attribute[3]);
        }
        return QStringLiteral("(unnamed)");
    }

    const xmlParserCtxtPtr m_context;
    const qint64 m_available;
    FCPXMLDocumentCensus m_counts;
    int m_depth = 0;
    int m_projectDepth = -1;
    qint64 m_storyElements = 0;
    QString m_project;
};

struct FreeCensusContext {
    void operator()(xmlParserCtxtPtr context) const
    {
        xmlFreeDoc(std::exchange(context->myDoc, nullptr));
        xmlFreeParserCtxt(context);
    }
};

} // namespace

FCPXMLDocumentCensus FCPXMLDocumentCensus::take(const QByteArray &bytes, qint64 availableMemory)
{
    if (bytes.isEmpty())
        return {};
    xmlInitParser();
    // libxml2 keeps its error handler per thread; what it finds here the reading says after.
    xmlSetGenericErrorFunc(nullptr, &censusSilent);
    // A buffer of its own, a copy of the text: libxml2's in-place buffer reads past its end when
    // a declared or detected encoding turns out wrong midway (an attribute of invalid UTF-8).
    const std::unique_ptr<xmlParserCtxt, FreeCensusContext> context(xmlNewParserCtxt());
    if (!context)
        return {};
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(bytes.constData(), int(bytes.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer)
        return {};
    xmlParserInputPtr input = xmlNewIOInputStream(context.get(), buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return {};
    }
    inputPush(context.get(), input);
    // The document type is read as the tree's parse reads it (its entities and defaults), the
    // content only counted.
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    Counter::install(handler);
    std::memcpy(context->sax, &handler, sizeof handler);
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const Counter counter(context.get(), bytes.size(), availableMemory);
    xmlParseDocument(context.get());
    return counter.counts();
}

} // namespace quorvel
