/*
 * Converts between XML property lists and QVariant trees. Reading goes from the bounded file
 * reader to parse, which finds the plist element and hands its first child to the recursive
 * readValue; a value refused at any depth empties the whole result. Writing runs the mirror-image
 * writeValue inside the document type and plist element. The two directions share no state, since
 * each call makes its own XML reader or writer.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/BoundedFile.h"

#include <QDateTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace quorvel::PropertyList {

namespace {

// Bounds the recursion of readValue, so nested input cannot grow the stack without limit. The top
// value has depth 0, so one at depth 64 is still read and one at 65 is refused.
constexpr int kMaxDepth = 64;

// Reads the value whose start element the reader stands on; nothing on malformed input.
std::optional<QVariant> readValue(QXmlStreamReader &xml, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    const QString tag = xml.name().toString();
    if (tag == QLatin1String("dict")) {
        QVariantMap map;
        while (xml.readNextStartElement()) {
            // Keys and values must alternate: a value with no key before it, or a last key with no
            // value, refuses the dictionary.
            if (xml.name() != QLatin1String("key"))
                return std::nullopt;
            const QString key = xml.readElementText();
            if (!xml.readNextStartElement())
                return std::nullopt;
            auto value = readValue(xml, depth + 1);
            if (!value)
                return std::nullopt;
            // insert replaces, so the last of two equal keys wins.
            map.insert(key, *value);
        }
        // readNextStartElement returns false at the end tag and on an error alike; only hasError
        // tells a complete dictionary from a broken one.
        return xml.hasError() ? std::nullopt : std::optional<QVariant>(map);
    }
    if (tag == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto value = readValue(xml, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        return xml.hasError() ? std::nullopt : std::optional<QVariant>(list);
    }
    if (tag == QLatin1String("true") || tag == QLatin1String("false")) {
        const bool value = tag == QLatin1String("true");
        // Consumes the end tag. Left unread, it would look to the enclosing loop like the end of
        // its own dictionary or array.
        xml.skipCurrentElement();
        return QVariant(value);
    }
    // Stops at the end tag and raises an error on a child element, so the scalar types below hold
    // text only.
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    if (tag == QLatin1String("string"))
        return QVariant(text);
    if (tag == QLatin1String("integer")) {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        // Text that is no number, or one beyond qint64 such as 9223372036854775808, is refused
        // instead of becoming 0.
        return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    if (tag == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(value)) : std::nullopt;
    }
    // fromBase64 skips characters outside its alphabet, so wrapped and indented data needs no
    // trimming.
    if (tag == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    if (tag == QLatin1String("date")) {
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional<QVariant>(QVariant(date)) : std::nullopt;
    }
    return std::nullopt;
}

// The variant's type id, not its content, picks the element: a QString holding 5 stays a string.
void writeValue(QXmlStreamWriter &xml, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so equal maps are written in the same order.
        for (auto it = map.begin(); it != map.end(); ++it) {
            xml.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(xml, it.value());
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        xml.writeStartElement(QStringLiteral("array"));
        // toList also turns a QStringList into a list of variants, which lets both types share
        // this branch.
        for (const QVariant &element : value.toList())
            writeValue(xml, element);
        xml.writeEndElement();
        break;
    case QMetaType::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
        // 17 significant digits are enough for a finite double to be read back as the same value.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        break;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        // UTC output ends in Z, so reading it gives the same instant in any time zone; this format
        // drops fractions of a second.
        xml.writeTextElement(QStringLiteral("date"), value.toDateTime().toUTC().toString(Qt::ISODate));
        break;
    default:
        // A type without a case of its own is written as its string form and comes back as a
        // QString.
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        break;
    }
}

} // namespace

std::optional<QVariant> parse(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    // A document that declares entities of its own is refused: nothing here expands them.
    xml.setEntityExpansionLimit(0);
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty())
            return std::nullopt;
    }
    // The loop above also ends on empty or malformed input, with no start element reached.
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement())
        return std::nullopt;
    auto value = readValue(xml, 0);
    if (!value || xml.hasError())
        return std::nullopt;
    return value;
}

std::optional<QVariant> read(const QString &path, qint64 maxBytes)
{
    const auto bytes = BoundedFile::readIfReadable(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

std::optional<QVariantMap> readDictionary(const QString &path)
{
    const auto value = read(path);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

QByteArray serialize(const QVariant &value)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral(
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(xml, value);
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace quorvel::PropertyList
