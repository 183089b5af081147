#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace quorvel {

namespace {

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct ParserContextFree {
    void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};

QString parserMessage(xmlParserCtxt *context)
{
    const xmlError *error = xmlCtxtGetLastError(context);
    if (error == nullptr || error->message == nullptr)
        return QStringLiteral("The document could not be parsed.");
    return QStringLiteral("line %1: %2").arg(error->line).arg(QString::fromUtf8(error->message).trimmed());
}

std::optional<QString> strictUtf8(const char *bytes, int size)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, size));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString FCPXMLProfileService::canonicalXMLString(const QString &xml)
{
    const QString trimmed = xml.trimmed();
    if (trimmed.isEmpty())
        throw FCPXMLProfileError::emptyXML();
    const QByteArray bytes = trimmed.toUtf8();

    std::unique_ptr<xmlParserCtxt, ParserContextFree> context(xmlNewParserCtxt());
    if (!context)
        throw FCPXMLProfileError::invalidXML(QStringLiteral("The XML parser could not be created."));
    // No entity substitution, no DTD loading and no network: the text is data, never a fetch.
    const int options = XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(context.get(), bytes.constData(), int(bytes.size()), nullptr, "UTF-8", options));
    if (!doc || !context->wellFormed)
        throw FCPXMLProfileError::invalidXML(parserMessage(context.get()));

    xmlFree(const_cast<xmlChar *>(doc->version));
    doc->version = xmlStrdup(BAD_CAST "1.0");
    xmlFree(const_cast<xmlChar *>(doc->encoding));
    doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    doc->standalone = -1;

    xmlChar *serialised = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &serialised, &size, "UTF-8", 1);
    std::optional<QString> text = serialised ? strictUtf8(reinterpret_cast<const char *>(serialised), size)
                                             : std::nullopt;
    xmlFree(serialised);
    if (!text)
        throw FCPXMLProfileError::invalidXML(QStringLiteral("Could not encode canonical XML as UTF-8."));
    return text->trimmed() + QLatin1Char('\n');
}

} // namespace quorvel
