#include "Quorvel/editor/document/draft-document/AssetInlineOperation.h"

#include "platform/foundation/TextUtilities.h"

#include <QHash>

namespace quorvel {

namespace {

// Shell-like words; none for an unclosed quote or a trailing backslash.
std::optional<QStringList> splitWords(const QString &text)
{
    QStringList words;
    QString current;
    bool inWord = false;
    enum class Quote { none, single, dual } quote = Quote::none;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quote == Quote::single) {
            if (c == u'\'')
                quote = Quote::none;
            else
                current += c;
            continue;
        }
        if (c == u'\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            current += text.at(++i);
            inWord = true;
            continue;
        }
        if (quote == Quote::dual) {
            if (c == u'"')
                quote = Quote::none;
            else
                current += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c == u'\'' ? Quote::single : Quote::dual;
            inWord = true;
            continue;
        }
        // Only blanks, tabs and line feeds part words: a carriage return is kept in its word.
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord && !current.isEmpty())
                words.append(current);
            current.clear();
            inWord = false;
            continue;
        }
        current += c;
        inWord = true;
    }
    if (quote != Quote::none)
        return std::nullopt;
    if (!current.isEmpty())
        words.append(current);
    return words;
}

} // namespace

std::optional<AssetInlineOperation> AssetInlineOperation::parse(const QString &value)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(value);
    if (trimmed.isEmpty())
        return std::nullopt;
    auto words = splitWords(trimmed);
    if (!words || words->isEmpty())
        return std::nullopt;
    const auto tool = fromRaw<AssetInlineOperationTool>(words->first().toLower());
    if (!tool)
        return std::nullopt;
    words->removeFirst();
    return AssetInlineOperation{*tool, *words, trimmed};
}

size_t qHash(const AssetInlineOperation &operation, size_t seed)
{
    seed = ::qHash(static_cast<int>(operation.tool), seed);
    seed = ::qHash(operation.arguments, seed);
    return ::qHash(operation.rawCommand, seed);
}

} // namespace quorvel
