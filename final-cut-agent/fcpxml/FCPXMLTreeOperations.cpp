/*
 * Walks FCPXML element trees in document order and reads pairs of numbers from attribute text.
 * Both walks visit an element before its children, start with the element passed in and accept a
 * null one.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/NumberParsing.h"

namespace quorvel {

namespace {

void appendSubtree(FCPXMLElement element, std::vector<FCPXMLElement> &out)
{
    out.push_back(element);
    for (const FCPXMLElement &child : element.childElements())
        appendSubtree(child, out);
}

// Stops at the first match, which may be the starting element itself; a null element means nothing
// was found.
FCPXMLElement findFirst(FCPXMLElement element, const char *name)
{
    if (element.isNamed(name))
        return element;
    for (const FCPXMLElement &child : element.childElements()) {
        if (const FCPXMLElement found = findFirst(child, name))
            return found;
    }
    return {};
}

bool isPairSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char(',');
}

} // namespace

std::vector<FCPXMLElement> FCPXMLProfileService::allElements(FCPXMLElement element)
{
    std::vector<FCPXMLElement> elements;
    if (element)
        appendSubtree(element, elements);
    return elements;
}

FCPXMLElement FCPXMLProfileService::firstElement(const char *name, FCPXMLElement element)
{
    return element ? findFirst(element, name) : FCPXMLElement();
}

// Collects the first two pieces and ignores what follows: "960, 540" gives 960 and 540, "1 2 3"
// gives 1 and 2, and "5" gives nullopt.
std::optional<FCPXMLProfileService::NumberPair> FCPXMLProfileService::parseNumberPair(const QString &text)
{
    std::vector<QStringView> pieces;
    qsizetype start = -1;
    // The index runs one past the last character so that the end of the text closes a final piece.
    for (qsizetype i = 0; i <= text.size() && pieces.size() < 2; ++i) {
        const bool separator = i == text.size() || isPairSeparator(text[i]);
        if (separator && start >= 0) {
            pieces.push_back(QStringView(text).mid(start, i - start));
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    if (pieces.size() < 2)
        return std::nullopt;
    const std::optional<double> x = parseCLocaleDouble(pieces[0]);
    const std::optional<double> y = parseCLocaleDouble(pieces[1]);
    if (!x || !y)
        return std::nullopt;
    return NumberPair{*x, *y};
}

std::vector<FCPXMLElement> FCPXMLProfileService::childElements(const char *name, FCPXMLElement element)
{
    return element.childElements(name);
}

} // namespace quorvel
