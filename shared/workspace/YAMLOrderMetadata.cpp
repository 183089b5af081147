/*
 * Recovers the written order of keys from project YAML in one pass over its lines, without a
 * parser. An unindented line sets the current section; indented lines count only while that
 * section is tracked and only at the indent of its first entry. Key extraction cuts the comment,
 * finds the colon and strips quotes, in that order.
 */
#include "shared/workspace/YAMLOrderMetadata.h"

#include "platform/foundation/TextUtilities.h"

#include <QHashFunctions>
#include <QSet>

namespace quorvel {

namespace {

// The position of the first `target` outside double and single quotes, or -1.
qsizetype firstUnquoted(QStringView line, QChar target)
{
    // Each quote mark is plain text inside the other kind. Searching "a:b": 1 for a colon skips
    // the one at index 2 and returns 5.
    bool inDouble = false;
    bool inSingle = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"') && !inSingle)
            inDouble = !inDouble;
        else if (c == QLatin1Char('\'') && !inDouble)
            inSingle = !inSingle;
        else if (c == target && !inDouble && !inSingle)
            return i;
    }
    return -1;
}

const QStringList &trackedSections()
{
    static const QStringList sections = {QStringLiteral("draft"), QStringLiteral("assets"), QStringLiteral("pipeline")};
    return sections;
}

} // namespace

std::optional<QString> YAMLOrderMetadata::mappingKey(const QString &line)
{
    QStringView view(line);
    // The comment goes first, so a colon inside it cannot make a key: "name # see: x" yields
    // nothing.
    const qsizetype comment = firstUnquoted(view, QLatin1Char('#'));
    if (comment >= 0)
        view = view.left(comment);
    const QString cut = Text::trimmingWhitespace(view);
    if (cut.isEmpty() || cut.startsWith(QLatin1Char('-')) || cut.startsWith(QStringLiteral("...")))
        return std::nullopt;
    const qsizetype colon = firstUnquoted(cut, QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    return unquoted(cut.left(colon));
}

QString YAMLOrderMetadata::unquoted(const QString &key)
{
    const QString trimmed = Text::trimmingWhitespace(key);
    // A lone quote is both first and last character; the length check keeps it from being taken
    // for a pair.
    if (trimmed.size() >= 2) {
        const QChar first = trimmed.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && trimmed.back() == first)
            return trimmed.mid(1, trimmed.size() - 2);
    }
    return trimmed;
}

YAMLOrderMetadata YAMLOrderMetadata::fromYAMLText(const QString &yamlText)
{
    YAMLOrderMetadata metadata;
    QSet<QString> topLevelKeys; // hashed: a text of many top-level keys is read in linear time
    std::optional<QString> section;
    qsizetype childIndent = -1; // the indent of the tracked section's entries; -1 before its first
    for (const QString &line : Text::splitLines(yamlText)) {
        const QString trimmed = Text::trimmingWhitespace(line);
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == QLatin1Char(' '))
            ++indent;
        if (indent == 0) {
            // A line without a key, such as "---", clears the section, so indented lines after it
            // are skipped until the next key. A repeated key is listed once but becomes current
            // again, and its entries join the earlier ones.
            section = mappingKey(line);
            if (section && !topLevelKeys.contains(*section)) {
                topLevelKeys.insert(*section);
                metadata.topLevelKeys.append(*section);
            }
            childIndent = -1;
            continue;
        }
        if (!section || !trackedSections().contains(*section))
            continue;
        // If the first entry sits at indent 2, a line at 4 belongs to that entry's value and is
        // passed over.
        if (childIndent < 0)
            childIndent = indent;
        if (indent != childIndent)
            continue;
        const QString entry = line.mid(indent);
        const QString entryTrimmed = Text::trimmingWhitespace(entry);
        YAMLSectionStyle style = YAMLSectionStyle::mapping;
        std::optional<QString> key;
        if (entryTrimmed.startsWith(QLatin1Char('-'))) {
            style = YAMLSectionStyle::list;
            key = mappingKey(Text::trimmingWhitespace(QStringView(entryTrimmed).mid(1)));
        } else {
            key = mappingKey(entry);
        }
        // The first entry settles the style, even when it has no key: "- intro" marks a list but
        // adds nothing to the order.
        if (!metadata.sectionStyle.contains(*section))
            metadata.sectionStyle.insert(*section, style);
        if (key)
            metadata.sectionEntryOrder[*section].append(*key);
    }
    return metadata;
}

size_t qHash(const YAMLOrderMetadata &metadata, size_t seed)
{
    // QMap iterates in key order, so equal metadata hashes alike however its maps were filled.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, metadata.topLevelKeys);
    for (auto it = metadata.sectionEntryOrder.begin(); it != metadata.sectionEntryOrder.end(); ++it)
        seed = combine(combine(seed, it.key()), it.value());
    for (auto it = metadata.sectionStyle.begin(); it != metadata.sectionStyle.end(); ++it)
        seed = combine(combine(seed, it.key()), static_cast<int>(it.value()));
    return seed;
}

} // namespace quorvel
