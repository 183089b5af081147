#pragma once

#include <QByteArray>

#include <iconv.h>

#include <stdexcept>

// FCPXML documents whose document type or elements cost libxml2 minutes unless their attributes
// and declarations are bounded by what libxml2 itself reads, not by how the bytes spell them.
namespace quorvel::testing::HostileXml {

// `count` attribute definitions with defaults for the root, spelled plainly.
inline QByteArray plainDeclaredDefaults(int count, const QByteArray &encoding = "UTF-8")
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<!DOCTYPE fcpxml [\n<!ATTLIST fcpxml";
    for (int i = 0; i < count; ++i)
        text += " d" + QByteArray::number(i) + " CDATA \"v\"";
    return text + ">\n]>\n<fcpxml version=\"1.11\"><resources/></fcpxml>\n";
}

// The same inside a parameter entity whose value spells "<" as "&#60;", so no "<!ATTLIST" is in
// the bytes: libxml2 replaces the reference when it declares the entity.
inline QByteArray declaredDefaultsBehindACharacterReference(int count)
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml [\n<!ENTITY % d \"&#60;!ATTLIST fcpxml";
    for (int i = 0; i < count; ++i)
        text += " d" + QByteArray::number(i) + " CDATA 'v'";
    return text + ">\">\n%d;\n]>\n<fcpxml version=\"1.11\"><resources/></fcpxml>\n";
}

// `count` attributes written on one element.
inline QByteArray writtenAttributes(int count, const QByteArray &encoding = "UTF-8")
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<fcpxml version=\"1.11\">\n<resources";
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "='v'";
    return text + "/>\n</fcpxml>\n";
}

// `count` one-attribute lists, each for an element of its own: few per element, many in all.
// Behind a character reference ("&#60;" for "<") the same reaches libxml2 without a
// "<!ATTLIST" in the bytes.
inline QByteArray declarationsSpreadOverElements(int count, bool behindACharacterReference = false)
{
    QByteArray lists;
    for (int i = 0; i < count; ++i)
        lists += (behindACharacterReference ? "&#60;" : "<") + QByteArray("!ATTLIST e") + QByteArray::number(i) + " a CDATA 'x'>";
    const QByteArray subset = behindACharacterReference ? "<!ENTITY % d \"" + lists + "\">\n%d;" : lists;
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml [\n" + subset + "\n]>\n<fcpxml version=\"1.11\"><resources/></fcpxml>\n";
}

// ASCII text in EBCDIC (IBM037), whose markup characters are none of the ASCII ones.
inline QByteArray inEbcdic(const QByteArray &ascii)
{
    const iconv_t converter = iconv_open("IBM037", "UTF-8");
    if (converter == iconv_t(-1))
        throw std::runtime_error("no IBM037 converter");
    QByteArray out(ascii.size(), '\0');
    char *in = const_cast<char *>(ascii.constData());
    size_t inLeft = size_t(ascii.size());
    char *to = out.data();
    size_t outLeft = size_t(out.size());
    const size_t converted = iconv(converter, &in, &inLeft, &to, &outLeft);
    iconv_close(converter);
    if (converted == size_t(-1) || inLeft != 0)
        throw std::runtime_error("not convertible to IBM037");
    return out;
}

} // namespace quorvel::testing::HostileXml
