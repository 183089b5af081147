/*
 * Turns a declaration value into a tool, its arguments and the trimmed text. The value is trimmed
 * and cut into words, the first word is looked up among the tool names and the rest become the
 * arguments; a step that fails ends the parse with no result. The hash covers the same three
 * fields that the defaulted equality compares, so equal operations hash alike.
 */
#include "Quorvel/editor/document/draft-document/AssetInlineOperation.h"

#include "platform/foundation/TextUtilities.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace quorvel {

namespace {

// Shell-like words, read a user-perceived character at a time: a quote or a backslash that
// carries a combining mark is an ordinary character, and a Windows line ending ("\r\n", one
// character) stays inside its word. None for an unclosed quote or a trailing backslash.
std::optional<QStringList> splitWords(const QString &text)
{
    QStringList words;
    QString word;
    bool escape = false, inSingle = false, inDouble = false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype begin = 0, end = finder.toNextBoundary(); end != -1; begin = end, end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(begin, end - begin);
        if (escape) {
            word += character;
            escape = false;
        } else if (character == u"\\") {
            if (inSingle)
                word += character;
            else
                escape = true;
        } else if (character == u"\"") {
            if (inSingle)
                word += character;
            else
                inDouble = !inDouble;
        } else if (character == u"'") {
            if (inDouble)
                word += character;
            else
                inSingle = !inSingle;
        } else if (character == u" " || character == u"\t" || character == u"\n") {
            if (inSingle || inDouble) {
                word += character;
            } else if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
        } else {
            word += character;
        }
    }
    if (escape || inSingle || inDouble)
        return std::nullopt;
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace

std::optional<AssetInlineOperation> AssetInlineOperation::parse(const QString &value)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(value);
    if (trimmed.isEmpty())
        return std::nullopt;
    auto words = splitWords(trimmed);
    // A value of nothing but empty quotes passes the trim yet yields no word, so first() below
    // needs the second test.
    if (!words || words->isEmpty())
        return std::nullopt;
    const auto tool = fromRaw<AssetInlineOperationTool>(words->first().toLower());
    if (!tool)
        return std::nullopt;
    // What is left are the arguments: MAGICK "my in.png" out.png gives my in.png and out.png,
    // while rawCommand keeps the quotes and capitals.
    words->removeFirst();
    return AssetInlineOperation{*tool, *words, trimmed};
}

size_t qHash(const AssetInlineOperation &operation, size_t seed)
{
    // The leading :: is needed for an int, since the qHash of this namespace hides Qt's global
    // overloads.
    seed = ::qHash(static_cast<int>(operation.tool), seed);
    seed = ::qHash(operation.arguments, seed);
    return ::qHash(operation.rawCommand, seed);
}

} // namespace quorvel
