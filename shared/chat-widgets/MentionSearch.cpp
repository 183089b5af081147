/*
 * Ranks picker entries against a typed query. Query, names and aliases are brought to one search
 * form, each entry gets the score of its best match, and entries that score zero are dropped. The
 * rest are sorted by score and then by tie-breakers before the limit cuts the list, so a strong
 * match late in the input still gets in.
 */
#include "shared/chat-widgets/MentionSearch.h"

#include "platform/foundation/TextUtilities.h"

#include <QCollator>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorvel {

namespace {

// The order of these values is the ranking: an alias that matches exactly (400) or by prefix (300)
// beats a name that only contains the query (100), but not a name that begins with it (500).
constexpr int kNameExact = 1000;
constexpr int kNamePrefix = 500;
constexpr int kNameSubstring = 100;
constexpr int kAliasExact = 400;
constexpr int kAliasPrefix = 300;
constexpr int kAliasSubstring = 80;
constexpr int kAllWords = 50;

// Lower-cased and composed, so canonically equal texts compare equal.
QString searchForm(const QString &text) { return Text::nfc(text.toLower()); }

// Runs of white space yield no empty words, which would otherwise be found in every name.
QStringList queryWords(const QString &query)
{
    QStringList words;
    QString word;
    for (const QChar c : query) {
        if (Text::isWhitespaceOrNewline(c.unicode())) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// A prefix counts in whole characters: "q" does not begin "q\u0303uilt", whose first character is "q\u0303".
bool beginsWith(const QString &candidate, const QString &query)
{
    if (!candidate.startsWith(query))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, candidate);
    finder.setPosition(query.size());
    return finder.isAtBoundary();
}

// Expects both texts in search form and a query that is not empty, since an empty one would be a
// prefix of everything. Tests run from strongest to weakest, and a prefix that ends inside a
// character still counts as a substring.
int matchScore(const QString &candidate, const QString &query, int exact, int prefix, int substring)
{
    if (candidate == query)
        return exact;
    if (beginsWith(candidate, query))
        return prefix;
    if (candidate.contains(query))
        return substring;
    return 0;
}

// Takes the highest single match rather than a sum, so several weak matches cannot overtake a
// strong one.
int score(const MentionSearchFields &entry, const QString &query, const QStringList &words)
{
    const QString name = searchForm(entry.name);
    QStringList aliases;
    for (const QString &alias : entry.aliases)
        aliases.append(searchForm(alias));
    int result = matchScore(name, query, kNameExact, kNamePrefix, kNameSubstring);
    for (const QString &alias : aliases)
        result = std::max(result, matchScore(alias, query, kAliasExact, kAliasPrefix, kAliasSubstring));
    // Words may be found in any order and in different texts: "video opening" finds the name
    // "Intro Video" with the alias "Opening" and scores 50, though neither contains the whole
    // phrase.
    const bool allWordsFound = !words.isEmpty() && std::all_of(words.begin(), words.end(), [&](const QString &word) {
        return name.contains(word) ||
               std::any_of(aliases.begin(), aliases.end(), [&](const QString &alias) { return alias.contains(word); });
    });
    if (allWordsFound)
        result = std::max(result, kAllWords);
    return result;
}

} // namespace

QList<qsizetype> rankedMentionIndices(const QString &query, const QList<MentionSearchFields> &entries, int limit)
{
    if (limit < 1)
        return {};
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(query);
    QList<qsizetype> result;
    if (trimmed.isEmpty()) {
        for (qsizetype i = 0; i < entries.size() && i < limit; ++i)
            result.append(i);
        return result;
    }
    const QString lowered = searchForm(trimmed);
    const QStringList words = queryWords(lowered);
    struct Scored {
        qsizetype index;
        int score;
    };
    QList<Scored> kept;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (const int s = score(entries.at(i), lowered, words); s > 0)
            kept.append({i, s});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // priorityBoost comes last: it only orders entries equal in score, name and group, and cannot
    // lift a weaker match. Full ties keep their input order because the sort is stable.
    std::stable_sort(kept.begin(), kept.end(), [&](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        const MentionSearchFields &left = entries.at(a.index);
        const MentionSearchFields &right = entries.at(b.index);
        if (const int byName = collator.compare(left.name, right.name); byName != 0)
            return byName < 0;
        if (const int byGroup = left.boostGroup.compare(right.boostGroup); byGroup != 0)
            return byGroup < 0;
        return left.priorityBoost > right.priorityBoost;
    });
    for (qsizetype i = 0; i < kept.size() && i < limit; ++i)
        result.append(kept.at(i).index);
    return result;
}

} // namespace quorvel
