#include "platform/foundation/TextUtilities.h"

#include "platform/foundation/Collation.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

namespace quorvel::Text {

namespace {

// Code-unit offsets of every grapheme boundary, from 0 to text.size().
std::vector<qsizetype> graphemeBoundaries(const QString &text)
{
    std::vector<qsizetype> boundaries{0};
    if (text.isEmpty())
        return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        boundaries.push_back(finder.position());
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

// In a Turkish or Azerbaijani locale "I" folds to the dotless "ı" and "İ" to "i".
uint32_t caseFoldingOptions()
{
    const QLocale::Language language = Collation::locale().language();
    return language == QLocale::Turkish || language == QLocale::Azerbaijani ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
                                                                            : U_FOLD_CASE_DEFAULT;
}

// Full case folding ("ß" and "SS" both fold to "ss", "\uFB01" to "fi"), which QString's own
// simple folding lacks.
QString fullCaseFolded(QStringView text, uint32_t options)
{
    if (text.isEmpty())
        return {};
    const auto source = reinterpret_cast<const UChar *>(text.utf16());
    QString folded(text.size() * 3, Qt::Uninitialized); // no code unit folds to more than three
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()), source,
                                         int32_t(text.size()), options, &status);
    if (U_FAILURE(status))
        return text.toString().toCaseFolded();
    folded.truncate(length);
    return folded;
}

// Whether the needle is found as a run of the text's whole characters, both in composed form and,
// with `fold`, case-folded. Folding is per code point, so the folded text is the folds of its
// characters one after another, and a match is kept only where it starts and ends between two.
bool containsWholeCharacters(const QString &text, const QString &needle, bool fold)
{
    const uint32_t options = fold ? caseFoldingOptions() : 0;
    const QString composed = nfc(text);
    const QString wanted = fold ? fullCaseFolded(nfc(needle), options) : nfc(needle);
    const QString haystack = fold ? fullCaseFolded(composed, options) : composed;
    if (wanted.isEmpty())
        return false;
    qsizetype at = haystack.indexOf(wanted);
    if (at < 0)
        return false;
    std::vector<qsizetype> boundaries = graphemeBoundaries(composed);
    if (fold) {
        qsizetype end = 0;
        for (size_t i = 1; i < boundaries.size(); ++i) {
            const qsizetype from = boundaries[i - 1];
            boundaries[i - 1] = end;
            end += fullCaseFolded(QStringView(composed).mid(from, boundaries[i] - from), options).size();
        }
        boundaries.back() = end;
    }
    const auto isBoundary = [&boundaries](qsizetype offset) {
        return std::binary_search(boundaries.begin(), boundaries.end(), offset);
    };
    for (; at >= 0; at = haystack.indexOf(wanted, at + 1))
        if (isBoundary(at) && isBoundary(at + wanted.size()))
            return true;
    return false;
}

// The text without the leading and trailing code units the set holds. Every member of the white
// space sets is in the Basic Multilingual Plane, so code units suffice.
QStringView trimmedBy(QStringView text, bool (*inSet)(char32_t))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && inSet(text.at(begin).unicode()))
        ++begin;
    while (end > begin && inSet(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool isWhitespaceOrNewline(char32_t codePoint)
{
    return QChar::isSpace(codePoint);
}

bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

qsizetype leadingNumericLength(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size()) {
        const bool pair = length + 1 < text.size() && text.at(length).isHighSurrogate() && text.at(length + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text.at(length), text.at(length + 1)) : text.at(length).unicode();
        // A numeric value, not only a number's category: "五" counts as "5" and "Ⅷ" do.
        if (u_getNumericValue(UChar32(codePoint)) == U_NO_NUMERIC_VALUE)
            break;
        length += pair ? 2 : 1;
    }
    return length;
}

QString trimmingWhitespaceAndNewlines(const QString &text)
{
    const QStringView trimmed = trimmedBy(text, isWhitespaceOrNewline);
    return trimmed.size() == text.size() ? text : trimmed.toString(); // nothing trimmed: shared, not copied
}

bool isWhitespace(char32_t codePoint)
{
    return codePoint == U'\t' || QChar::category(codePoint) == QChar::Separator_Space;
}

QString trimmingWhitespace(QStringView text)
{
    return trimmedBy(text, isWhitespace).toString();
}

QString trimmingCharacter(const QString &text, QChar character)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == character)
        ++begin;
    while (end > begin && text.at(end - 1) == character)
        --end;
    return text.mid(begin, end - begin);
}

bool isBlank(const QString &text)
{
    return trimmingWhitespaceAndNewlines(text).isEmpty();
}

qsizetype graphemeCount(const QString &text)
{
    return qsizetype(graphemeBoundaries(text).size()) - 1;
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    if (count <= 0)
        return {};
    if (count >= qsizetype(boundaries.size()) - 1)
        return text;
    return text.left(boundaries[size_t(count)]);
}

QString shortened(const QString &text, qsizetype count)
{
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    if (qsizetype(boundaries.size()) - 1 <= count)
        return text;
    return text.left(boundaries[size_t(std::max<qsizetype>(count, 0))]) + QChar(0x2026);
}

bool containsIgnoringCase(const QString &text, const QString &needle)
{
    return containsWholeCharacters(text, needle, true);
}

bool containsCharacters(const QString &text, const QString &needle)
{
    return containsWholeCharacters(text, needle, false);
}

QString graphemeSuffix(const QString &text, qsizetype count)
{
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    const qsizetype total = qsizetype(boundaries.size()) - 1;
    if (count <= 0)
        return {};
    if (count >= total)
        return text;
    return text.mid(boundaries[size_t(total - count)]);
}

QString capitalizedWords(const QString &text)
{
    // The separators are all in the Basic Multilingual Plane, so code units find the words; a
    // word's first character is a whole grapheme, which may take two units or carry its accents.
    const QString lower = text.toLower();
    QString result;
    result.reserve(lower.size());
    for (qsizetype begin = 0; begin < lower.size();) {
        if (isWhitespaceOrNewline(lower.at(begin).unicode())) {
            result += lower.at(begin++);
            continue;
        }
        qsizetype end = begin;
        while (end < lower.size() && !isWhitespaceOrNewline(lower.at(end).unicode()))
            ++end;
        const QString word = lower.mid(begin, end - begin);
        const QString first = graphemePrefix(word, 1);
        result += first.toUpper();
        result += QStringView(word).mid(first.size());
        begin = end;
    }
    return result;
}

bool codePointLess(const QString &a, const QString &b)
{
    // UTF-8 bytes sort in code-point order.
    return a.toUtf8() < b.toUtf8();
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // A stateless decoder reports a sequence cut short at the end instead of holding it back
    // for input that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool nfcEqual(const QString &a, const QString &b)
{
    return a == b || nfc(a) == nfc(b);
}

QStringList splitLines(const QString &text)
{
    const auto isLineBreak = [](char16_t u) {
        return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i].unicode()))
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

} // namespace quorvel::Text
