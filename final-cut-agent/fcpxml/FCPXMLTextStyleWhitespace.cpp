/*
 * Carries whitespace in title runs through an XML parse and a pretty-printed write.
 * Whitespace-only runs are swapped for unique markers in the raw text, the text is parsed, and
 * empty runs between two words get markers in the tree. Both steps fill one marker map, which the
 * document object keeps until it serialises. Writing then escapes line breaks and tabs inside
 * attribute values and puts character references where the markers stand. The map and the tree
 * belong together: markers from one document mean nothing to another.
 */
#include "final-cut-agent/fcpxml/FCPXMLTextStyleWhitespace.h"

#include "final-cut-agent/fcpxml/FCPXMLElement.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileError.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "platform/foundation/TextUtilities.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

#include <libxml/tree.h>

namespace quorvel {

namespace {

// A new UUID for each call keeps markers apart from the document's own text and from those of
// other calls. The Id128 form has no braces or hyphens, so the prefix stays one word of letters,
// digits and underscores.
QString markerPrefix(const char *kind)
{
    return QLatin1String(kind) + QUuid::createUuid().toString(QUuid::Id128).toUpper() + QLatin1Char('_');
}

QString canonicalReference(char32_t character)
{
    return QStringLiteral("&#") + QString::number(uint(character)) + QLatin1Char(';');
}

// These are the four characters XML itself counts as whitespace. A no-break space is not among
// them, so a run that contains one is left as it stands.
bool isProtectedWhitespace(char32_t character)
{
    return character == U' ' || character == U'\n' || character == U'\r' || character == U'\t';
}

// Copies text[index] up to and including the terminator (or to the end of the text).
qsizetype copyThrough(const QString &text, qsizetype index, QLatin1String terminator, QString &out)
{
    const qsizetype end = text.indexOf(terminator, index);
    const qsizetype stop = end < 0 ? text.size() : end + terminator.size();
    out += QStringView(text).mid(index, stop - index);
    return stop;
}

} // namespace

std::pair<QString, FCPXMLTextStyleWhitespace::MarkerMap> FCPXMLTextStyleWhitespace::protectTextStyleWhitespace(const QString &xml)
{
    // The lookahead demands a ref attribute in the opening tag, so style definitions, which have
    // none, do not match. The captured content may not contain a tag, which limits matches to
    // plain runs.
    static const QRegularExpression run(QStringLiteral("<text-style\\b(?=[^>]*\\bref\\s*=)[^>]*>([^<]*)</text-style>"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    MarkerMap markers;
    if (!run.isValid())
        return {xml, markers};
    std::vector<QRegularExpressionMatch> matches;
    for (QRegularExpressionMatchIterator it = run.globalMatch(xml); it.hasNext();)
        matches.push_back(it.next());
    if (matches.empty())
        return {xml, markers};
    const QString prefix = markerPrefix("__QUORVEL_TEXT_STYLE_WHITESPACE_");
    QString text = xml;
    int counter = 0;
    // From the last match back, so earlier positions stay valid.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        if (match->capturedStart(1) < 0)
            continue;
        const std::optional<QString> encoded = encodeWhitespaceRun(match->capturedView(1));
        if (!encoded)
            continue;
        // The closing underscores keep one marker from being the start of another: without them,
        // replacing number 1 would also hit the front of number 10 and leave a stray 0. Restoring
        // can therefore go through the hash in whatever order it gives.
        const QString marker = prefix + QString::number(counter++) + QStringLiteral("__");
        markers.insert(marker, *encoded);
        text.replace(match->capturedStart(1), match->capturedLength(1), marker);
    }
    return {text, markers};
}

// All or nothing: one character that is neither whitespace nor a reference to it makes the whole
// run ordinary text, which the parser keeps without help. A space followed by &#x20; becomes
// &#32;&#32;. An empty run is refused too, because only its neighbours, seen later in the tree,
// tell whether it separates words.
std::optional<QString> FCPXMLTextStyleWhitespace::encodeWhitespaceRun(QStringView run)
{
    if (run.isEmpty())
        return std::nullopt;
    QString encoded;
    for (qsizetype i = 0; i < run.size(); ++i) {
        const QChar c = run[i];
        if (c == QLatin1Char('&')) {
            const qsizetype end = run.indexOf(QLatin1Char(';'), i);
            if (end < 0)
                return std::nullopt;
            const std::optional<char32_t> decoded = decodeWhitespaceReference(run.mid(i, end - i + 1));
            if (!decoded)
                return std::nullopt;
            encoded += canonicalReference(*decoded);
            // Moves to the semicolon; the loop's own increment then steps past it.
            i = end;
        } else if (isProtectedWhitespace(c.unicode())) {
            // A CR LF pair becomes the two references in order, like any two characters.
            encoded += canonicalReference(c.unicode());
        } else {
            return std::nullopt;
        }
    }
    return encoded;
}

std::optional<char32_t> FCPXMLTextStyleWhitespace::decodeWhitespaceReference(QStringView reference)
{
    if (!reference.startsWith(u"&#") || !reference.endsWith(u';'))
        return std::nullopt;
    // Drops the two leading characters and the semicolon. For &#x20; that leaves x20, then 20 in
    // base 16, which gives 2 * 16 + 0 = 32, a space. A reference without digits leaves an empty
    // number and is refused below.
    QStringView number = reference.mid(2, reference.size() - 3);
    int base = 10;
    if (number.startsWith(u'x') || number.startsWith(u'X')) {
        number = number.mid(1);
        base = 16;
    }
    if (number.isEmpty())
        return std::nullopt;
    // Any number of digits, leading zeros included; once past the last scalar the value stays
    // there, so no length of number can overflow it.
    constexpr quint64 pastLastScalar = 0x110000;
    quint64 value = 0;
    for (const QChar c : number) {
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value, hence the ASCII limit.
        const int digit = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                          : (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = std::min(value * quint64(base) + quint64(digit), pastLastScalar);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || !isProtectedWhitespace(char32_t(value)))
        return std::nullopt;
    return char32_t(value);
}

// An empty run between two runs with visible text is taken as a lost space and will be written as
// one. This must follow the parse, as it needs the tree, and the earlier text pass, whose markers
// make whitespace runs count as filled. With the runs A, empty, B the middle one gets a marker;
// with two empty runs in a row neither does, since each has a blank neighbour.
void FCPXMLTextStyleWhitespace::protectEmptyTextStyleSeparators(FCPXMLElement root, MarkerMap &markers)
{
    if (!root)
        return;
    const QString prefix = markerPrefix("__QUORVEL_TEXT_STYLE_EMPTY_SEPARATOR_");
    int counter = 0;
    for (const FCPXMLElement &text : FCPXMLProfileService::allElements(root)) {
        if (!text.isNamed("text"))
            continue;
        const std::vector<FCPXMLElement> runs = text.childElements("text-style");
        if (runs.size() < 3)
            continue;
        // The first and last runs are left out because they lack a neighbour on one side. Writing
        // i + 1 < size avoids an unsigned subtraction.
        for (size_t i = 1; i + 1 < runs.size(); ++i) {
            const FCPXMLElement &run = runs[i];
            if (!run.trimmedAttribute("ref") || !run.textContent().isEmpty())
                continue;
            if (Text::isBlank(runs[i - 1].textContent()) || Text::isBlank(runs[i + 1].textContent()))
                continue;
            const QString marker = prefix + QString::number(counter++) + QStringLiteral("__");
            run.setText(marker);
            markers.insert(marker, QStringLiteral("&#32;"));
        }
    }
}

// An XML parser turns a raw line break or tab in an attribute value into a space, while a
// character reference survives, so these characters are written as references. Text between tags
// is copied as it is, and so are comments, CDATA sections and processing instructions, where a
// reference would be literal text. Existing references are not escaped twice, because ampersands
// are left alone.
QString FCPXMLTextStyleWhitespace::escapeAttributeWhitespace(const QString &serialized)
{
    QString out;
    out.reserve(serialized.size());
    qsizetype i = 0;
    while (i < serialized.size()) {
        const QChar c = serialized[i];
        if (c != QLatin1Char('<')) {
            out += c;
            ++i;
            continue;
        }
        const QStringView rest = QStringView(serialized).mid(i);
        if (rest.startsWith(u"<!--")) {
            i = copyThrough(serialized, i, QLatin1String("-->"), out);
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = copyThrough(serialized, i, QLatin1String("]]>"), out);
        } else if (rest.startsWith(u"<?")) {
            i = copyThrough(serialized, i, QLatin1String("?>"), out);
        } else {
            // A null quote means the scan is in the tag but outside a value. Tracking it keeps a >
            // inside a value, as in name="a>b", from ending the tag early, and lets one kind of
            // quote stand inside the other.
            QChar quote;
            for (; i < serialized.size(); ++i) {
                const QChar t = serialized[i];
                if (quote.isNull()) {
                    out += t;
                    if (t == QLatin1Char('"') || t == QLatin1Char('\''))
                        quote = t;
                    else if (t == QLatin1Char('>')) {
                        // The break skips the loop's increment, so the closing bracket is stepped
                        // over here.
                        ++i;
                        break;
                    }
                } else if (t == quote) {
                    out += t;
                    quote = QChar();
                } else if (t == QLatin1Char('\n')) {
                    out += QStringLiteral("&#10;");
                } else if (t == QLatin1Char('\r')) {
                    out += QStringLiteral("&#13;");
                } else if (t == QLatin1Char('\t')) {
                    out += QStringLiteral("&#9;");
                } else {
                    out += t;
                }
            }
        }
    }
    return out;
}

// This works on serialised text, not on the tree: a reference set as node text would have its
// ampersand escaped and come out as &amp;#32;. A marker whose run was removed by an edit is simply
// not found.
QString FCPXMLTextStyleWhitespace::restoreTextStyleMarkers(QString text, const MarkerMap &markers)
{
    for (auto it = markers.cbegin(); it != markers.cend(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

FCPXMLProtectedDocument::FCPXMLProtectedDocument(const QString &xml)
{
    auto [protectedText, markers] = FCPXMLTextStyleWhitespace::protectTextStyleWhitespace(xml);
    // Checked first because toUtf8 replaces a lone surrogate instead of failing, which would
    // change the text silently.
    if (!protectedText.isValidUtf16())
        throw FCPXMLProfileError::invalidXML(QStringLiteral("Input could not be encoded as UTF-8."));
    try {
        // Dropping blank nodes lets the formatted output indent afresh, and it is also why blank
        // title runs must hold markers by now.
        m_document = XmlDocument::parse(protectedText.toUtf8(), XmlParseOptions{.keepBlankNodes = false});
    } catch (const XmlError &error) {
        throw FCPXMLProfileError::invalidXML(error.description());
    }
    // The map has to be in place before the separator pass, which adds its own markers to it.
    m_markers = std::move(markers);
    FCPXMLTextStyleWhitespace::protectEmptyTextStyleSeparators(root(), m_markers);
}

FCPXMLElement FCPXMLProtectedDocument::root() const
{
    return FCPXMLElement(m_document.root());
}

QString FCPXMLProtectedDocument::serialize(const QString &encodingFailure)
{
    xmlDoc *raw = m_document.get();
    // The document owns these strings and frees them along with itself, so each old one is
    // released and replaced by a heap copy, not by a literal.
    xmlFree(const_cast<xmlChar *>(raw->version));
    raw->version = xmlStrdup(BAD_CAST "1.0");
    xmlFree(const_cast<xmlChar *>(raw->encoding));
    raw->encoding = xmlStrdup(BAD_CAST "UTF-8");
    // In libxml2 the value -1 means the XML declaration has no standalone attribute.
    raw->standalone = -1;
    const std::optional<QString> text = Text::strictUtf8(m_document.toBytes(XmlSerializeOptions{.format = true}));
    if (!text)
        throw FCPXMLProfileError::invalidXML(encodingFailure);
    const QString restored = FCPXMLTextStyleWhitespace::restoreTextStyleMarkers(
        FCPXMLTextStyleWhitespace::escapeAttributeWhitespace(*text), m_markers);
    return Text::trimmingWhitespaceAndNewlines(restored) + QLatin1Char('\n');
}

} // namespace quorvel
