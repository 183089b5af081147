/*
 * Pins down which entries rankedMentionIndices keeps for a query, their order and the cut-off. The
 * function returns positions into the given list, so the helpers build entries in one line and
 * turn positions back into names. Comparing whole name lists catches a wrong order as well as a
 * wrong selection.
 */
#include "shared/chat-widgets/MentionSearch.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

MentionSearchFields entry(const QString &name, QStringList aliases = {}, QString group = {}, int boost = 0)
{
    return {name, std::move(aliases), std::move(group), boost};
}

// A group is shown as a suffix, as in "CLIP#a". The boost is not shown, so the case about it tells
// its entries apart by their capitals.
QStringList names(const QList<MentionSearchFields> &entries, const QString &query, int limit = 20)
{
    QStringList result;
    for (const qsizetype index : rankedMentionIndices(query, entries, limit))
        result.append(entries.at(index).name + (entries.at(index).boostGroup.isEmpty() ? QString() : QLatin1Char('#') + entries.at(index).boostGroup));
    return result;
}

TEST(MentionSearchTest, RanksByScoreThenNameThenGroupThenBoost)
{
    struct Case {
        const char *name;
        QList<MentionSearchFields> entries;
        QString query;
        QStringList expected;
    };
    // For "mu", "Music" and "music video" tie on a name prefix, so the name decides; "Drums"
    // matches only by its alias and comes last though given first.
    const Case cases[] = {
        {"name prefix beats alias prefix; an equal score sorts by name",
         {entry("Drums", {"music"}), entry("music video"), entry("Music")},
         "mu",
         {"Music", "music video", "Drums"}},
        {"exact name beats exact alias, which leaves a name prefix alone",
         {entry("Intro", {"cut"}), entry("cut"), entry("cutaway", {"cut"})},
         "cut",
         {"cut", "cutaway", "Intro"}},
        {"all words in name or aliases keeps an entry, others are dropped",
         {entry("intro clip", {"final"}), entry("Outro"), entry("final intro")},
         "intro final",
         {"final intro", "intro clip"}},
        {"equal names order by group (none first), then boost, then given order",
         {entry("Clip", {}, "b"), entry("clip", {}, {}, 1), entry("CLIP", {}, "a"), entry("Clip", {}, {}, 5)},
         "clip",
         {"Clip", "clip", "CLIP#a", "Clip#b"}},
        {"query trimmed and lower-cased", {entry("Music"), entry("Other")}, "  MUS \n", {"Music"}},
        {"nothing matches", {entry("Music")}, "zz", {}},
        {"a prefix is whole characters: q is only inside q\u0303uilt", {entry("q\u0303uilt"), entry("aq")}, "q", {"aq", "q\u0303uilt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(c.entries, c.query), c.expected);
    }
}

TEST(MentionSearchTest, BlankQueryKeepsOrderAndLimitApplies)
{
    QList<MentionSearchFields> entries;
    // Names run down from "item 29" to "item 0", so sorting by name would put index 29 first; a
    // blank query must give 0 to 19.
    for (int i = 0; i < 30; ++i)
        entries.append(entry(QStringLiteral("item %1").arg(29 - i)));
    const QList<qsizetype> firstTwenty = rankedMentionIndices(QStringLiteral("   "), entries, 20);
    ASSERT_EQ(firstTwenty.size(), 20);
    EXPECT_EQ(firstTwenty.first(), 0);
    EXPECT_EQ(firstTwenty.last(), 19);
    EXPECT_TRUE(rankedMentionIndices(QStringLiteral("item"), entries, 0).isEmpty());
    EXPECT_TRUE(rankedMentionIndices(QString(), entries, -1).isEmpty());
    EXPECT_EQ(rankedMentionIndices(QStringLiteral("item"), entries, 3).size(), 3);
}

TEST(MentionSearchTest, CanonicallyEqualTextsMatch)
{
    // The entry holds one precomposed character, the query an "e" plus a combining accent:
    // comparing raw code units would find nothing.
    const QList<MentionSearchFields> entries{entry(QStringLiteral("Caf\u00e9"))};
    EXPECT_EQ(rankedMentionIndices(QStringLiteral("cafe\u0301"), entries, 5), (QList<qsizetype>{0}));
}

} // namespace
} // namespace quorvel
