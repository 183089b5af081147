/*
 * Checks how caption words, their windows and their effect presets change when edited in the
 * segment inspector. Most tests run a table of cases: a fresh SegmentInspectorState is built from
 * a few timed words, one edit function changes it in place, and the words, windows, selections and
 * draft text are read back from the same state. Draft text takes two calls in a fixed order, first
 * setting the draft, which decides whether it counts as changed, then applying it, which retimes
 * the words. The preset tests work on plain values without a state, and the last one reads the
 * application log under overridden launch flags.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRetiming.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWindowEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"

#include "shared/config/LaunchEnvironment.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

// Times are in seconds. The text is a borrowed pointer to UTF-8, which string literals satisfy for
// the whole run.
struct TimedWord {
    const char *text;
    double start;
    double end;
};

// Every call draws new random ids, so two lists built from the same words differ. Tests that
// expect "nothing changed" therefore compare with a copy of the state's own list, not with a
// rebuilt one.
QList<CaptionWordEditor> wordEditors(std::initializer_list<TimedWord> words)
{
    QList<CaptionWordEditor> editors;
    for (const TimedWord &word : words)
        editors.append({QUuid::createUuid(), QString::fromUtf8(word.text), word.start, word.end, QString(), QString()});
    return editors;
}

// Leaves windows and selections unset, so a test that needs them must fill them in after this
// call.
SegmentInspectorState captionState(std::initializer_list<TimedWord> words)
{
    SegmentInspectorState state;
    state.segment.type = AssetModelType::caption;
    state.captionWords = wordEditors(words);
    // Brings the draft in line with the words first, so that whatever draft a test sets next is
    // judged against a matching start.
    state.syncCaptionTextFromWordEditors();
    return state;
}

// `texts` and `times` run parallel to `words`. Only the length of `texts` is checked, so a case
// must supply one time pair per expected word.
void expectTimes(const QList<CaptionWordEditor> &words, const QStringList &texts, const QList<std::pair<double, double>> &times)
{
    // A failed ASSERT returns from this helper only; the calling test goes on, so callers need
    // their own bounds when they index the words afterwards.
    ASSERT_EQ(words.size(), texts.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Failures are reported at the lines of this helper, so the index here and the case name
        // traced by the caller are what identify the word at fault.
        SCOPED_TRACE(i);
        EXPECT_EQ(words[i].text, texts[i]);
        // Expected times such as 0.55 come out of sums and halves of doubles, so they are compared
        // within a tolerance instead of exactly.
        EXPECT_NEAR(words[i].start, times[i].first, 1e-9);
        EXPECT_NEAR(words[i].end, times[i].second, 1e-9);
    }
}

// Words found in both the old and the new text anchor the timing. Between anchors, a new word
// first takes over the slot and id of an old word it replaces; what is left over gets a fresh id
// and a time fitted to the space around it.
TEST(CaptionRetiming, EditedTextKeepsTheTimingItCan)
{
    struct Case {
        const char *name;
        // Holds a reference to a backing array, not the words themselves. Brace initialization of
        // the aggregate keeps that array alive as long as `cases`; giving Case a constructor, or
        // keeping a copy of one beyond the table, would leave it dangling.
        std::initializer_list<TimedWord> words;
        const char *draft;
        QStringList texts;
        QList<std::pair<double, double>> times;
        QList<int> keptIDsFrom; // per new word: the old word whose id it keeps, or -1
    };
    // A new word wants 0.4 s. In the 0.5 s gap from 0.5 to 1.0 that leaves 0.05 s on either side,
    // hence 0.55 to 0.95; in the 0.1 s gap before "world" the word "there" just fills 0.5 to 0.6.
    // With no gap it takes its 0.4 s anyway and overlaps. In the 0.002 s gap the 0.001 s step wins
    // over the gap's end, so "z" ends at 1.003, past the start of "b" at 1.002.
    const Case cases[] = {
        {"a changed word takes the slot of the word it replaces", {{"helo", 0, 0.5}, {"world", 0.6, 1.0}}, "hello world",
         {"hello", "world"}, {{0, 0.5}, {0.6, 1.0}}, {0, 1}},
        {"an inserted word is centred in the gap, at most 0.4 s", {{"a", 0, 0.5}, {"b", 1.0, 1.5}}, "a x b",
         {"a", "x", "b"}, {{0, 0.5}, {0.55, 0.95}, {1.0, 1.5}}, {0, -1, 1}},
        {"no gap: the word follows its neighbour and overlaps the next", {{"a", 0, 0.5}, {"b", 0.5, 1.0}}, "a x b",
         {"a", "x", "b"}, {{0, 0.5}, {0.5, 0.9}, {0.5, 1.0}}, {0, -1, 1}},
        {"appended words follow the last one", {{"end", 1.5, 2.0}}, "end one two", {"end", "one", "two"},
         {{1.5, 2.0}, {2.0, 2.4}, {2.4, 2.8}}, {0, -1, -1}},
        {"a prepended word fills the time before the first", {{"late", 0.3, 0.8}}, "early late", {"early", "late"},
         {{0, 0.3}, {0.3, 0.8}}, {-1, 0}},
        {"no words: evenly spaced from 0", {}, "one two three", {"one", "two", "three"},
         {{0, 0.4}, {0.4, 0.8}, {0.8, 1.2}}, {-1, -1, -1}},
        {"a swap keeps the later word: a tie skips the old word", {{"a", 0, 0.5}, {"b", 1.0, 1.5}}, "b a", {"b", "a"},
         {{1.0, 1.5}, {1.5, 1.9}}, {1, -1}},
        {"a case change is no match but keeps its slot", {{"Hello", 0.2, 0.7}}, "hello", {"hello"}, {{0.2, 0.7}}, {0}},
        {"a 0.002 s gap takes three words 0.001 s apart from its start", {{"a", 0, 1.0}, {"b", 1.002, 1.5}}, "a x y z b",
         {"a", "x", "y", "z", "b"}, {{0, 1.0}, {1.0, 1.001}, {1.001, 1.002}, {1.002, 1.003}, {1.002, 1.5}}, {0, -1, -1, -1, 1}},
        {"a no-break space parts words as a blank does", {{"hello", 0, 0.5}, {"world", 0.6, 1.0}}, "hello\u00a0there world",
         {"hello", "there", "world"}, {{0, 0.5}, {0.5, 0.6}, {0.6, 1.0}}, {0, -1, 1}},
        {"a blank word is dropped by an apply that changes the text", {{"a", 0, 0.5}, {" ", 0.5, 0.6}, {"b", 0.6, 1.0}}, "a c",
         {"a", "c"}, {{0, 0.5}, {0.6, 1.0}}, {0, 2}},
        {"an accent typed as a combining mark matches the precomposed word", {{"a", 0, 0.5}, {"caf\u00e9", 1.0, 1.5}},
         "a x cafe\u0301", {"a", "x", "cafe\u0301"}, {{0, 0.5}, {0.55, 0.95}, {1.0, 1.5}}, {0, -1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentInspectorState state = captionState(c.words);
        // Keeps the old ids for the checks below; the copy is unaffected when applying the draft
        // rewrites the state's list.
        const QList<CaptionWordEditor> before = state.captionWords;
        CaptionRetiming::setCaptionWordsTextDraft(state, QString::fromUtf8(c.draft));
        EXPECT_TRUE(state.captionWordsTextDraftDirty);
        CaptionRetiming::applyCaptionWordsTextDraft(state);
        expectTimes(state.captionWords, c.texts, c.times);
        // Bounded by both sizes because a wrong word count has only ended expectTimes, not this
        // test.
        for (qsizetype i = 0; i < c.keptIDsFrom.size() && i < state.captionWords.size(); ++i) {
            // An id marks a word's identity across edits. In the swap case "b" keeps the id of old
            // word 1, while "a" comes back under an id that no old word had, although its text
            // existed before.
            if (c.keptIDsFrom[i] >= 0)
                EXPECT_EQ(state.captionWords[i].id, before[c.keptIDsFrom[i]].id) << i;
            else
                EXPECT_TRUE(std::none_of(before.cbegin(), before.cend(),
                                         [&](const CaptionWordEditor &old) { return old.id == state.captionWords[i].id; }))
                    << i;
            if (c.keptIDsFrom[i] < 0) {
                EXPECT_TRUE(state.captionWords[i].speaker.isEmpty() && state.captionWords[i].confidence.isEmpty());
            }
        }
        EXPECT_FALSE(state.captionWordsTextDraftDirty);
        EXPECT_EQ(state.captionWordsTextDraft, c.texts.join(QLatin1Char(' ')));
    }
}

// Covers what applying does besides timing: a draft with the same words keeps ids and times, and
// windows and the selected word are adjusted when words vanish.
TEST(CaptionRetiming, SpacingAloneChangesNothingAndWindowsFollowTheWords)
{
    SegmentInspectorState state = captionState({{"one", 0, 0.3}, {"two", 0.35, 0.6}});
    // The window's word range is inclusive: 0 to 1 covers both words.
    state.captionRenderGroups = {{QUuid::createUuid(), 0, 1, CaptionRenderGroupAlignment::left}};
    state.selectedCaptionWordIndex = 1;
    const QList<CaptionWordEditor> before = state.captionWords;
    CaptionRetiming::setCaptionWordsTextDraft(state, QStringLiteral("  one \n\n two  "));
    EXPECT_FALSE(state.captionWordsTextDraftDirty) << "white space alone is no change";
    // Applying a draft that is not dirty must leave the list equal to the copy, ids included,
    // while the draft text still ends up with its spacing tidied to "one two".
    CaptionRetiming::applyCaptionWordsTextDraft(state);
    EXPECT_EQ(state.captionWords, before);
    EXPECT_EQ(state.captionWordsTextDraft, QStringLiteral("one two"));

    SegmentInspectorState accented = captionState({{"caf\u00e9", 0, 0.5}});
    const QList<CaptionWordEditor> precomposed = accented.captionWords;
    CaptionRetiming::setCaptionWordsTextDraft(accented, QStringLiteral("cafe\u0301"));
    EXPECT_FALSE(accented.captionWordsTextDraftDirty) << "the same word, its accent typed as a combining mark";
    // With no change to apply, the stored precomposed spelling stays. In the table above, the same
    // accent typed next to a really new word is stored the way it was typed.
    CaptionRetiming::applyCaptionWordsTextDraft(accented);
    EXPECT_EQ(accented.captionWords, precomposed);

    // A blank draft holds no words, so applying it empties the list. The window 0 to 1 is then
    // clamped to 0 to 0 and remains although no word is left, and the selection of word 1 is
    // cleared.
    CaptionRetiming::setCaptionWordsTextDraft(state, QStringLiteral("   "));
    CaptionRetiming::applyCaptionWordsTextDraft(state);
    EXPECT_TRUE(state.captionWords.isEmpty());
    ASSERT_EQ(state.captionRenderGroups.size(), 1) << "windows are clamped, not regenerated";
    EXPECT_EQ(state.captionRenderGroups[0].startWordIndex, 0);
    EXPECT_EQ(state.captionRenderGroups[0].endWordIndex, 0);
    EXPECT_FALSE(state.selectedCaptionWordIndex);

    // New windows are made on apply only when there are none, so the leftover window has to go
    // before this part can show it.
    state.captionRenderGroups.clear();
    CaptionRetiming::setCaptionWordsTextDraft(state, QStringLiteral("fresh words here"));
    CaptionRetiming::applyCaptionWordsTextDraft(state);
    EXPECT_EQ(state.captionWords.size(), 3);
    EXPECT_FALSE(state.captionRenderGroups.isEmpty()) << "no windows yet: grouped anew";
}

// However few of its cells are held at once, the table gives the anchors the whole table gives.
TEST(CaptionRetiming, AnyEditIsMatchedAsTheWholeTableMatchesIt)
{
    // Texts of a few words, so that they repeat and the walk meets its ties.
    const auto texts = [](int count, unsigned seed, int kinds) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            // A fixed generator instead of a random one makes a failure repeatable. The unsigned
            // product wraps around by definition; with 32-bit unsigned, seed 7 becomes 3429651764,
            // its upper half is 52332, and modulo 5 that gives "w2" as the first text.
            seed = seed * 1103515245u + 12345u;
            list.append(QStringLiteral("w%1").arg((seed >> 16) % unsigned(kinds)));
        }
        return list;
    };
    struct Case {
        const char *name;
        QStringList existing;
        QStringList edited;
    };
    const QStringList words = texts(300, 7, 5);
    // Both lists keep 300 entries. The insertion at 40 shifts later words up by one, so removing
    // index 200 afterwards deletes original word 199: words 40 to 198 sit one place off and those
    // from 200 on line up again.
    QStringList typedAndDeleted = words;
    typedAndDeleted.insert(40, QStringLiteral("typed"));
    typedAndDeleted.removeAt(200);
    const Case cases[] = {
        {"a repeated word", {QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("b")}},
        {"a swap", {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("a")}},
        {"one typed and one deleted", words, typedAndDeleted},
        {"two unrelated drafts", texts(300, 1, 4), texts(280, 2, 4)},
        {"a short draft of a long caption", texts(400, 3, 3), texts(25, 4, 3)},
        {"a long draft of a short caption", texts(20, 5, 6), texts(350, 6, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The largest possible limit lets the whole table be held at once, which makes this result
        // the reference for the small limits below.
        const QList<CaptionRetiming::CaptionTokenAnchor> whole =
            CaptionRetiming::captionTokenAnchors(c.existing, c.edited, std::numeric_limits<qint64>::max());
        // The large cases have at least 20 times 350, or 7000, pairs of old and new words, so even
        // 5000 cells cannot hold their table. A limit of 1 is the extreme, where almost nothing
        // can be kept.
        for (const qint64 cells : {qint64(1), qint64(7), qint64(64), qint64(5000)}) {
            SCOPED_TRACE(cells);
            EXPECT_EQ(CaptionRetiming::captionTokenAnchors(c.existing, c.edited, cells), whole);
        }
    }
    // Either "b" would give one match, so the number of matches cannot decide; the order of the
    // walk does, and this pins it.
    EXPECT_EQ(CaptionRetiming::captionTokenAnchors({QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("b")}),
              (QList<CaptionRetiming::CaptionTokenAnchor>{{0, 0}}))
        << "the old word goes with the first of the two";
}

// Adding depends on the selected gap, or on the last word if no gap is selected. Removing goes by
// id and must keep the selected index pointing at a sensible word.
TEST(CaptionWordEdits, AddingAndRemovingWords)
{
    struct AddCase {
        const char *name;
        std::initializer_list<TimedWord> words;
        // Holds the index to insert at, the gap's start and end, and the time inside the gap
        // around which the new word is centred.
        std::optional<CaptionWordGapSelection> gap;
        qsizetype index;
        double start;
        double end;
    };
    // Around 2.95 the 0.4 s word would span 2.75 to 3.15; it is moved back to end at 3.0 and so
    // starts at 2.6. The 0.01 s gap is too short for the 0.02 s minimum, so the word ends at 1.01
    // and reaches back to 0.99, over the end of "a". In an empty list the gap's times are ignored
    // and the word starts at 0.
    const AddCase adds[] = {
        {"empty list", {}, std::nullopt, 0, 0, 0.4},
        {"after the last word", {{"a", 0, 3.2}}, std::nullopt, 1, 3.2, 3.6},
        {"a gap without words appends", {}, CaptionWordGapSelection{0, 1, 3, 2}, 0, 0, 0.4},
        {"centred in a wide gap", {{"a", 0, 1}, {"b", 3, 4}}, CaptionWordGapSelection{1, 1, 3, 2}, 1, 1.8, 2.2},
        {"kept inside the gap's end", {{"a", 0, 1}, {"b", 3, 4}}, CaptionWordGapSelection{1, 1, 3, 2.95}, 1, 2.6, 3.0},
        {"a narrow gap is filled", {{"a", 0, 1}, {"b", 1.1, 2}}, CaptionWordGapSelection{1, 1, 1.1, 1.05}, 1, 1.0, 1.1},
        {"a gap under 0.02 s ends at its end", {{"a", 0, 1}, {"b", 1.01, 2}}, CaptionWordGapSelection{1, 1, 1.01, 1}, 1, 0.99, 1.01},
        {"an index past the end goes last", {{"a", 0, 1}}, CaptionWordGapSelection{9, 1, 3, 2}, 1, 1.8, 2.2},
        {"a negative index goes first", {{"a", 2, 3}}, CaptionWordGapSelection{-4, 0, 2, 1}, 0, 0.8, 1.2},
    };
    for (const AddCase &c : adds) {
        SCOPED_TRACE(c.name);
        SegmentInspectorState state = captionState(c.words);
        state.selectedCaptionWordGap = c.gap;
        CaptionWordEdits::addCaptionWord(state);
        // Stops the test before `c.index` is used on a list that may be too short.
        ASSERT_EQ(state.captionWords.size(), qsizetype(c.words.size()) + 1);
        const CaptionWordEditor &added = state.captionWords[c.index];
        EXPECT_NEAR(added.start, c.start, 1e-9);
        EXPECT_NEAR(added.end, c.end, 1e-9);
        EXPECT_TRUE(added.text.isEmpty() && added.speaker.isEmpty() && added.confidence.isEmpty());
        // The new word takes over the selection and the gap is used up, so the two selections are
        // not both set afterwards.
        EXPECT_EQ(state.selectedCaptionWordIndex, c.index);
        EXPECT_FALSE(state.selectedCaptionWordGap);
    }

    struct RemoveCase {
        const char *name;
        qsizetype count;
        std::optional<qsizetype> selected;
        qsizetype removed; // -1: an unknown id
        std::optional<qsizetype> after;
    };
    // Removing word 0 while word 2 is selected moves the index to 1, which is still the same word.
    // Removing the selected word 1 keeps index 1, now the word that followed; removing the
    // selected last word steps back to the new last one.
    const RemoveCase removes[] = {
        {"the selected last word: the new last one", 3, 2, 2, 1},
        {"the selected middle word: the next one", 3, 1, 1, 1},
        {"a word before the selection", 3, 2, 0, 1},
        {"a word after the selection", 3, 0, 2, 0},
        {"the only word", 1, 0, 0, std::nullopt},
        {"an unknown id", 3, 1, -1, 1},
    };
    for (const RemoveCase &c : removes) {
        SCOPED_TRACE(c.name);
        SegmentInspectorState state = captionState({{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}});
        // Cuts the three words down to the case's count, so one fixture also serves the
        // single-word case.
        state.captionWords.resize(c.count);
        state.selectedCaptionWordIndex = c.selected;
        state.selectedCaptionWordGap = CaptionWordGapSelection{0, 0, 0.1, 0.05};
        // The conditional yields a copy of the id, so the argument does not refer into the list
        // the call removes from. An unknown id leaves words and selected index alone but still
        // clears the gap.
        CaptionWordEdits::removeCaptionWord(state, c.removed >= 0 ? state.captionWords[c.removed].id : QUuid::createUuid());
        EXPECT_EQ(state.captionWords.size(), c.removed >= 0 ? c.count - 1 : c.count);
        EXPECT_EQ(state.selectedCaptionWordIndex, c.after);
        EXPECT_FALSE(state.selectedCaptionWordGap) << "the gap selection always goes";
    }
}

TEST(CaptionWordEdits, EditorsFromWordsAndBack)
{
    // Numbers become editable text: the confidence is rounded to two decimals, 0.876 to "0.88",
    // and a missing value becomes an empty string, not "0".
    const QList<CaptionWordEditor> editors = CaptionWordEdits::makeCaptionWordEditors(
        {{QStringLiteral("hi"), 0, 1, 2, 0.876}, {QStringLiteral("there"), 1, 2, std::nullopt, std::nullopt}});
    EXPECT_EQ(editors[0].speaker, QStringLiteral("2"));
    EXPECT_EQ(editors[0].confidence, QStringLiteral("0.88"));
    EXPECT_TRUE(editors[1].speaker.isEmpty() && editors[1].confidence.isEmpty());
    EXPECT_NE(editors[0].id, editors[1].id);

    struct Parse {
        const char *text;
        std::optional<qint64> speaker;
        std::optional<double> confidence;
    };
    // Surrounding blanks are accepted, but the rest must be a number to its end, so "3a" gives
    // nothing for either. A speaker must be whole, hence none for "1.5". "nan" is refused although
    // Qt's own conversion to double accepts it, and 3 shows that a confidence is not limited to 1.
    const Parse parses[] = {{" 3 ", 3, 3}, {"3a", std::nullopt, std::nullopt}, {"1.5", std::nullopt, 1.5},
                            {"", std::nullopt, std::nullopt}, {"0.5", std::nullopt, 0.5}, {"abc", std::nullopt, std::nullopt},
                            {"nan", std::nullopt, std::nullopt}};
    for (const Parse &p : parses) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(CaptionWordEdits::parsedSpeaker(QString::fromUtf8(p.text)), p.speaker);
        EXPECT_EQ(CaptionWordEdits::parsedConfidence(QString::fromUtf8(p.text)), p.confidence);
    }
    // The blanks around a word's text are dropped, and the empty word adds no second blank between
    // its neighbours.
    EXPECT_EQ(captionText(wordEditors({{" Hello", 0, 1}, {"", 1, 2}, {"world ", 2, 3}})), QStringLiteral("Hello world"));
}

// A boundary index names the first word to its right: boundary 3 divides words 0 to 5 into 0 to 2
// and 3 to 5. Window ranges include both ends.
TEST(CaptionWindowEdits, SplitMergeAndGroupTables)
{
    const QUuid first = QUuid::createUuid();
    struct Case {
        const char *name;
        QList<std::pair<qint64, qint64>> windows;
        std::optional<qsizetype> boundary;
        bool canSplit;
        bool canMerge;
        QList<std::pair<qint64, qint64>> afterSplit;
    };
    // A split needs a window that contains the boundary word and starts before it. A merge needs
    // one window to end right before the boundary and the next to start on it; with windows 0 to 2
    // and 4 to 5, word 3 lies between them, so neither boundary 3 nor 4 can merge.
    const Case cases[] = {
        {"split one window", {{0, 5}}, 3, true, false, {{0, 2}, {3, 5}}},
        {"boundary 0", {{0, 5}}, 0, false, false, {{0, 5}}},
        {"boundary at the word count", {{0, 5}}, 6, false, false, {{0, 5}}},
        {"boundary at a window's start", {{0, 2}, {3, 5}}, 3, false, true, {{0, 2}, {3, 5}}},
        {"word 3 in no window", {{0, 2}, {4, 5}}, 3, false, false, {{0, 2}, {4, 5}}},
        {"word 3 in no window, boundary 4", {{0, 2}, {4, 5}}, 4, false, false, {{0, 2}, {4, 5}}},
        {"no boundary", {{0, 5}}, std::nullopt, false, false, {{0, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentInspectorState state =
            captionState({{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}, {"d", 3, 4}, {"e", 4, 5}, {"f", 5, 6}});
        // The known id on the first window and the alignment other than center let the checks
        // below tell what a split hands on and what a merge keeps.
        for (qsizetype i = 0; i < c.windows.size(); ++i)
            state.captionRenderGroups.append({i == 0 ? first : QUuid::createUuid(), c.windows[i].first, c.windows[i].second,
                                              CaptionRenderGroupAlignment::right});
        state.selectedCaptionWindowBoundaryIndex = c.boundary;
        EXPECT_EQ(CaptionWindowEdits::canSplitCaptionWindow(state), c.canSplit);
        EXPECT_EQ(CaptionWindowEdits::canRemoveCaptionWindowSplit(state), c.canMerge);
        // Called even where splitting is not possible; there it must change nothing, which is why
        // those cases expect their own windows back.
        CaptionWindowEdits::splitCaptionWindow(state);
        QList<std::pair<qint64, qint64>> ranges;
        for (const CaptionRenderGroupEditor &window : state.captionRenderGroups)
            ranges.append({window.startWordIndex, window.endWordIndex});
        EXPECT_EQ(ranges, c.afterSplit);
        EXPECT_EQ(state.selectedCaptionWindowBoundaryIndex, c.boundary) << "a split keeps the boundary";
        if (c.canSplit) {
            EXPECT_NE(state.captionRenderGroups[1].id, first);
            EXPECT_EQ(state.captionRenderGroups[1].alignment, CaptionRenderGroupAlignment::right);
            // Works without selecting again because the split kept the boundary, which now lies
            // where the two windows meet. The left window survives with its id and takes over the
            // right one's end.
            CaptionWindowEdits::removeCaptionWindowSplit(state);
            ASSERT_EQ(state.captionRenderGroups.size(), 1);
            EXPECT_EQ(state.captionRenderGroups[0].id, first);
            EXPECT_EQ(state.captionRenderGroups[0].endWordIndex, 5);
            EXPECT_FALSE(state.selectedCaptionWindowBoundaryIndex) << "a merge clears it";
        }
    }

    struct Group {
        const char *name;
        std::initializer_list<TimedWord> words;
        QList<std::pair<qint64, qint64>> windows;
    };
    // In the first case all three words would span exactly 1.0 s, so it is the 0.45 s of silence
    // before "c" that splits. In the second the pause is only 0.05 s, but both words together
    // would last 1.05 s. The third lasts 0.6 s with a short pause, so neither rule applies.
    const Group groups[] = {
        {"a long silence after 0.7 s splits", {{"a", 0, 0.2}, {"b", 0.25, 0.45}, {"c", 0.9, 1.0}}, {{0, 1}, {2, 2}}},
        {"over 1 s splits", {{"a", 0, 0.5}, {"b", 0.55, 1.05}}, {{0, 0}, {1, 1}}},
        {"short and close stays together", {{"a", 0, 0.3}, {"b", 0.35, 0.6}}, {{0, 1}}},
        {"a single word", {{"a", 0, 0.3}}, {{0, 0}}},
    };
    for (const Group &g : groups) {
        SCOPED_TRACE(g.name);
        SegmentInspectorState state = captionState(g.words);
        // Set beforehand to show that grouping anew drops it, since it referred to the former
        // windows.
        state.selectedCaptionWindowBoundaryIndex = 1;
        CaptionWindowEdits::autoGroupCaptionWindows(state);
        QList<std::pair<qint64, qint64>> ranges;
        for (const CaptionRenderGroupEditor &window : state.captionRenderGroups) {
            ranges.append({window.startWordIndex, window.endWordIndex});
            EXPECT_EQ(window.alignment, CaptionRenderGroupAlignment::center);
        }
        EXPECT_EQ(ranges, g.windows);
        EXPECT_FALSE(state.selectedCaptionWindowBoundaryIndex);
    }
    // The width does not simply follow the product of the arguments: 20 times 2 gives 4800, or 120
    // per unit, at which rate 3 times 0.5 would come to only 180 instead of 400.
    EXPECT_EQ(CaptionWindowEdits::captionTimelineContentWidth(3, 0.5), 400);
    EXPECT_EQ(CaptionWindowEdits::captionTimelineContentWidth(20, 2), 4800);

    // With five words the valid indices are 0 to 4. The range 3 to 9 is cut to 3 to 4, 7 to 8
    // starts past the words and is dropped, and -2 to -5 is raised to 0 to 0. The survivors keep
    // their order, so the last of them sits at index 2 although it starts at word 0.
    const QList<CaptionRenderGroupEditor> loaded = CaptionWindowEdits::makeCaptionRenderGroupEditors(
        {{first, 0, 2, CaptionRenderGroupAlignment::center}, {QUuid::createUuid(), 3, 9, CaptionRenderGroupAlignment::center},
         {QUuid::createUuid(), 7, 8, CaptionRenderGroupAlignment::center}, {QUuid::createUuid(), -2, -5, CaptionRenderGroupAlignment::center}},
        5);
    ASSERT_EQ(loaded.size(), 3) << "a group past the words is dropped";
    EXPECT_EQ(loaded[1].startWordIndex, 3);
    EXPECT_EQ(loaded[1].endWordIndex, 4);
    EXPECT_EQ(loaded[2].startWordIndex, 0);
    EXPECT_EQ(loaded[2].endWordIndex, 0);
    EXPECT_EQ(loaded[0].id, first);
}

// Names and colours are trimmed and a missing "#" is added, while a blank name means no preset,
// whatever the colour.
TEST(CaptionEffectEditors, PresetsNormaliseAndPick)
{
    using namespace CaptionWriteBack;
    EXPECT_FALSE(toPreset({QUuid::createUuid(), QStringLiteral("   "), QStringLiteral("#fff")}));
    const std::optional<CaptionEffectPreset> coloured = toPreset({QUuid::createUuid(), QStringLiteral(" ghost_in "), QStringLiteral("ff0000 ")});
    // Ends the test here if there is no preset, as reading through an empty optional is undefined.
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->preset, QStringLiteral("ghost_in"));
    EXPECT_EQ(coloured->on_change_color, QStringLiteral("#ff0000"));
    // An empty colour must become no value, not an empty string or a lone "#".
    EXPECT_FALSE(toPreset({QUuid::createUuid(), QStringLiteral("ghost_in"), QString()})->on_change_color);

    EXPECT_TRUE(selectingCaptionEffectPreset(QStringLiteral("  "), {}).isEmpty());
    const QList<CaptionEffectPresetEditor> picked = selectingCaptionEffectPreset(QStringLiteral("pulse_on_hit"), {});
    ASSERT_EQ(picked.size(), 1);
    // Accepts an absent colour as well as an empty one; both mean that none was picked.
    EXPECT_EQ(picked[0].onChangeColor.value_or(QString()), QString());
    // Recolouring changes the existing editor and keeps its id, so the id still matches after the
    // switch to another preset below.
    const QList<CaptionEffectPresetEditor> coloured2 = makeCaptionEffectPresetEditor(picked, QStringLiteral("#ff8800"), defaultEffectPreset);
    const QList<CaptionEffectPresetEditor> switched = selectingCaptionEffectPreset(QStringLiteral("ghost_out"), coloured2);
    EXPECT_EQ(switched[0].onChangeColor, QStringLiteral("#ff8800")) << "switching presets keeps the colour";
    EXPECT_EQ(switched[0].id, picked[0].id);
    // With no preset to colour, one is created from the default passed in, so the picked colour is
    // not lost.
    EXPECT_EQ(makeCaptionEffectPresetEditor({}, QStringLiteral("#123456"), defaultEffectPreset)[0].selectedPreset,
              QStringLiteral("karaoke_highlight"));
    // Stored "FFFFFF" and edited "#FFFFFF" are one preset; "#ffffff" is another.
    EXPECT_EQ(normalizedCaptionEffectPresets({{QStringLiteral("ghost_in"), QStringLiteral("FFFFFF")}}),
              captionEffectPresetsFromEditors({{QUuid::createUuid(), QStringLiteral("ghost_in"), QStringLiteral("#FFFFFF")}}));
    // The case of the hex digits counts. The editor's random id plays no part, as the equal pair
    // above shows.
    EXPECT_NE(normalizedCaptionEffectPresets({{QStringLiteral("ghost_in"), QStringLiteral("#ffffff")}}),
              captionEffectPresetsFromEditors({{QUuid::createUuid(), QStringLiteral("ghost_in"), QStringLiteral("#FFFFFF")}}));
}

TEST(CaptionEffectEditors, TheTimelineUIDebugCategoryTracesWhatAPresetBecomes)
{
    // A fixed id makes the traced line predictable: it shows the first eight hex digits in upper
    // case.
    const QUuid id = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-000000000000}"));
    const QString traced = QStringLiteral("[CaptionInspector] CaptionEffectPresetEditor.toPreset() called for effect 0A1B2C3D...");
    struct Case {
        const char *name;
        QStringList flags;
        CaptionEffectPresetEditor editor;
        QStringList lines;
    };
    // The values are traced raw before the verdict, blanks included, and the accepted line then
    // shows them normalised. A missing colour reads '' in the raw line but nil in the accepted
    // one.
    const Case cases[] = {
        {"accepted", {QStringLiteral("--log-debug-timeline-ui")}, {id, QStringLiteral(" ghost_in "), QStringLiteral("ff0000")},
         {traced, QStringLiteral("  - selectedPreset: ' ghost_in '"), QStringLiteral("  - onChangeColor: 'ff0000'"),
          QStringLiteral("  - \u2705 ACCEPTED: Prepared preset 'ghost_in', onChangeColor: #ff0000")}},
        {"accepted without a colour", {QStringLiteral("--log-debug-timeline-ui")}, {id, QStringLiteral("karaoke_highlight"), QString()},
         {traced, QStringLiteral("  - selectedPreset: 'karaoke_highlight'"), QStringLiteral("  - onChangeColor: ''"),
          QStringLiteral("  - \u2705 ACCEPTED: Prepared preset 'karaoke_highlight', onChangeColor: nil")}},
        {"rejected", {QStringLiteral("--log-debug-timeline-ui")}, {id, QStringLiteral("  "), QStringLiteral("#fff")},
         {traced, QStringLiteral("  - selectedPreset: '  '"), QStringLiteral("  - onChangeColor: '#fff'"),
          QStringLiteral("  - \u274C REJECTED: selectedPreset is empty")}},
        {"category off", {}, {id, QStringLiteral("ghost_in"), QString()}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, lines traced by the previous case would count towards this one.
        testing::resetApplicationLog();
        // Has to be a named object: it applies until the end of the loop body, whereas an unnamed
        // temporary would be gone before toPreset runs. The first argument stands where a program
        // name does, ahead of the flags.
        const LaunchEnvironment::ScopedOverride launch(QStringList{QStringLiteral("quorvel")} + c.flags);
        CaptionWriteBack::toPreset(c.editor);
        // Compares whole lists, so an additional line or a different order fails too, and the case
        // with the category off must yield none.
        EXPECT_EQ(testing::applicationLogMessages(QStringLiteral("SegmentInspectorView")), c.lines);
    }
}

} // namespace
} // namespace quorvel
