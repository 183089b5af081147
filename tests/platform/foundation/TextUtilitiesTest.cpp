/*
 * Checks the Text helpers and the Collation functions against tables of literal inputs and
 * expected results. Invisible, combining and non-ASCII characters are mostly written as escapes
 * and pass through one small conversion helper, so a row shows the exact code units under test.
 * The collation locale is shared state: a test that depends on it pins a locale first and unpins
 * it as its last step, so that later tests do not inherit the pin.
 */
#include "platform/foundation/Collation.h"
#include "platform/foundation/TextUtilities.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Reads up to the terminating zero, so a literal with a NUL inside would be cut there; the NUL row
// of the UTF-8 test calls fromUtf16 with a length for that reason. Characters above U+FFFF arrive
// as surrogate pairs.
QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(Text, TrimUsesSwiftsWhitespaceAndNewlines)
{
    struct Case { QString input; QString trimmed; };
    const Case cases[] = {
        {u(u" \t\n\r\v\f abc \r\n"), QStringLiteral("abc")},
        {u(u"\u0085\u2028\u2029abc\u00A0\u3000"), QStringLiteral("abc")},
        {u(u"\u1680\u2000\u200A\u202F\u205Fabc"), QStringLiteral("abc")},
        {u(u"\u200Babc\uFEFF"), u(u"\u200Babc\uFEFF")},     // zero-width space and BOM stay
        {u(u"\u180Eabc"), u(u"\u180Eabc")},                 // a format character since Unicode 6.3
        {u(u"  a  b  "), QStringLiteral("a  b")},
        {u(u" \u0301x"), u(u"\u0301x")},                     // trims code units, as NSString does
        {QStringLiteral(" \n "), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::trimmingWhitespaceAndNewlines(c.input), c.trimmed) << c.input.toStdString();
        // Ties the two functions together: a text is blank exactly when trimming leaves nothing.
        // Only the last row is, and its null QString compares equal to an empty one.
        EXPECT_EQ(Text::isBlank(c.input), c.trimmed.isEmpty());
    }
}

TEST(Text, TrimmingOneCharacterLeavesTheInsideAlone)
{
    // The whole run goes from each end, not just one character.
    EXPECT_EQ(Text::trimmingCharacter(QStringLiteral("//a/b//"), QLatin1Char('/')), QStringLiteral("a/b"));
    EXPECT_EQ(Text::trimmingCharacter(QStringLiteral("---"), QLatin1Char('-')), QString());
    // The outer spaces shield the dashes: only the named character is trimmed, and white space
    // gets no special treatment.
    EXPECT_EQ(Text::trimmingCharacter(QStringLiteral(" -a- "), QLatin1Char('-')), QStringLiteral(" -a- "));
}

// Each word's first character upper case and the rest lower case, whatever plane or accent it has.
TEST(Text, CapitalizedWords)
{
    // A hyphen does not start a new word, hence "B-roll". U+10428 takes two code units, so
    // changing case unit by unit would leave it as it is. A leading sharp s becomes "SS", so the
    // result can be longer than the input, while the later one is already lower case and stays.
    const struct {
        const char *name;
        QString text;
        QString capitalized;
    } cases[] = {
        {"plain words", QStringLiteral("b-roll CLIP"), QStringLiteral("B-roll Clip")},
        {"beyond the BMP", u(u"\U00010428IDEO clip"), u(u"\U00010400ideo Clip")},
        {"accented first letter", u(u"e\u0301t\u00C9 reel"), u(u"E\u0301t\u00E9 Reel")},
        {"other separators", u(u"a\u3000b\nc\td"), u(u"A\u3000B\nC\tD")},
        {"full case mapping", u(u"\u00DFtra\u00DFe"), u(u"SStra\u00DFe")},
        {"blank", QStringLiteral("  "), QStringLiteral("  ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::capitalizedWords(c.text), c.capitalized);
    }
}

TEST(Text, GraphemeCountAndCuts)
{
    // Four emoji of two code units each and three joiners: 11 code units that count as one
    // character.
    const QString family = u(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString thumbs = u(u"\U0001F44D\U0001F3FD");
    // Regional indicators pair up from the start, so these four make two flags.
    const QString flags = u(u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7");
    const QString combining = u(u"e\u0301\u0323");
    struct Case { QString text; qsizetype count; };
    // A line feed after a carriage return joins it, and the three Hangul jamo form one syllable,
    // so both rows count 1.
    const Case counts[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {combining, 1},
        {family, 1},
        {thumbs, 1},
        {flags, 2},
        {QStringLiteral("\r\n"), 1},
        {u(u"\u1100\u1161\u11A8"), 1},
        {family + combining + QStringLiteral("x"), 3},
    };
    for (const Case &c : counts)
        EXPECT_EQ(Text::graphemeCount(c.text), c.count) << c.text.toStdString();

    // Five characters in 20 code units (1 + 11 + 3 + 4 + 1), so a cut made by code units would
    // give visibly different results.
    const QString mixed = QStringLiteral("a") + family + combining + thumbs + QStringLiteral("z");
    struct Cut { qsizetype count; QString prefix; QString suffix; };
    // Counts past the end give the whole text, and a negative count behaves like 0.
    const Cut cuts[] = {
        {0, QString(), QString()},
        {1, QStringLiteral("a"), QStringLiteral("z")},
        {2, QStringLiteral("a") + family, thumbs + QStringLiteral("z")},
        {3, QStringLiteral("a") + family + combining, combining + thumbs + QStringLiteral("z")},
        {5, mixed, mixed},
        {99, mixed, mixed},
        {-1, QString(), QString()},
    };
    // The ellipsis comes on top of the count: 2 gives "a", the family and then the ellipsis. For 5
    // and 99 nothing is cut and none is added; for 0 and -1 the ellipsis stands alone.
    for (const Cut &c : cuts) {
        EXPECT_EQ(Text::graphemePrefix(mixed, c.count), c.prefix) << c.count;
        EXPECT_EQ(Text::graphemeSuffix(mixed, c.count), c.suffix) << c.count;
        // A shortened text says it was cut; one that fits stays whole.
        EXPECT_EQ(Text::shortened(mixed, c.count), c.prefix == mixed ? mixed : c.prefix + QChar(0x2026)) << c.count;
    }
}

TEST(Text, NfcComparison)
{
    // In each row the two sides differ in their code units, so a plain QString comparison would
    // answer false throughout; the first three become equal only once normalised.
    const std::tuple<QString, QString, bool> cases[] = {
        {u(u"\u00E9"), u(u"e\u0301"), true},
        {u(u"Caf\u00E9.mov"), u(u"Cafe\u0301.mov"), true},
        {u(u"\u212B"), u(u"\u00C5"), true}, // Angstrom sign is canonically A with ring
        {QStringLiteral("e"), u(u"\u00E9"), false},
        {u(u"\uFB01"), QStringLiteral("fi"), false}, // a compatibility ligature is not canonical
    };
    for (const auto &[a, b, equal] : cases)
        EXPECT_EQ(Text::nfcEqual(a, b), equal) << a.toStdString() << " vs " << b.toStdString();
    // Fixes the direction: the result is the composed form, one code unit here instead of two.
    EXPECT_EQ(Text::nfc(u(u"e\u0301")), u(u"\u00E9"));
}

// Containment by the characters a reader sees: composed and decomposed accents alike, never
// ending inside a character; ignoring case folds fully, in the collation locale.
TEST(Text, ContainmentByCharacters)
{
    // A match has to begin and end between characters. The flag needle is the second half of one
    // flag and the first half of the next, so it is not found. "Straße" folds to "strasse", but
    // "stras" would end between the two letters that came from one sharp s. An empty needle is
    // contained in nothing, unlike with QString::contains.
    const struct {
        const char *name;
        const char *locale;
        QString text;
        QString needle;
        bool ignoringCase;
        bool exactCase;
    } cases[] = {
        {"decomposed text, composed needle", "en_US", u(u"Cafe\u0301 clip"), u(u"af\u00E9 c"), true, true},
        {"composed text, decomposed needle", "en_US", u(u"Caf\u00E9"), u(u"CAFE\u0301"), true, false},
        {"a base letter inside a character", "en_US", u(u"cafe\u0301"), QStringLiteral("cafe"), false, false},
        {"a flag is one character", "en_US", u(u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), u(u"\U0001F1EA\U0001F1EB"), false, false},
        {"sharp s folds to ss", "en_US", u(u"Stra\u00DFe"), QStringLiteral("STRASSE"), true, false},
        {"ss folds to sharp s", "en_US", QStringLiteral("STRASSE"), u(u"stra\u00DF"), true, false},
        {"never half a sharp s", "en_US", u(u"Stra\u00DFe"), QStringLiteral("stras"), false, false},
        {"a ligature folds to its letters", "en_US", u(u"\uFB01le"), QStringLiteral("FILE"), true, false},
        {"dotless i in Turkish", "tr_TR", u(u"KIRMIZI"), u(u"k\u0131rm\u0131z\u0131"), true, false},
        {"dotted capital I in Turkish", "tr_TR", u(u"\u0130stanbul"), QStringLiteral("istanbul"), true, false},
        {"plain I is not dotless in English", "en_US", u(u"KIRMIZI"), u(u"k\u0131rm\u0131z\u0131"), false, false},
        {"an empty needle", "en_US", QStringLiteral("clip"), QString(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Collation::pinLocale(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(Text::containsIgnoringCase(c.text, c.needle), c.ignoringCase);
        EXPECT_EQ(Text::containsCharacters(c.text, c.needle), c.exactCase);
    }
    // Reached even when rows fail, since EXPECT does not leave the test; an ASSERT in the loop
    // would return early and leave the last locale pinned.
    Collation::unpinLocale();
}

TEST(Text, StrictUtf8IsAllOrNothing)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        // No value means the bytes were refused. Empty input yields an empty string instead, and
        // comparing the optionals keeps the two apart.
        std::optional<QString> text;
    };
    // One bad sequence refuses the whole input, even after a valid "ok". C0 AF spells a slash in
    // two bytes where one is enough, and ED A0 80 would decode to the surrogate U+D800. The NUL
    // row passes its length because the bytes would otherwise end at the zero.
    const Case cases[] = {
        {"plain", QByteArray("ok"), QStringLiteral("ok")},
        {"empty", QByteArray(), QString()},
        {"whole euro sign", QByteArray("ok\xE2\x82\xAC"), u(u"ok\u20AC")},
        {"sequence cut short at the end", QByteArray("ok\xE2\x82"), std::nullopt},
        {"lone lead byte at the end", QByteArray("ok\xF0"), std::nullopt},
        {"stray continuation byte", QByteArray("o\x80k"), std::nullopt},
        {"overlong slash", QByteArray("a\xC0\xAF"), std::nullopt},
        {"encoded surrogate", QByteArray("\xED\xA0\x80"), std::nullopt},
        {"NUL is a character", QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
        {"byte order mark dropped", QByteArray("\xEF\xBB\xBFhi"), QStringLiteral("hi")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::strictUtf8(c.bytes), c.text);
    }
}

TEST(Collation, PinnedLocaleOrders)
{
    Collation::pinLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QStringList names{QStringLiteral("file10.mov"), QStringLiteral("File2.mov"), QStringLiteral("file1.mov"),
                      u(u"\u00E9clair"), QStringLiteral("zebra"), QStringLiteral("apple")};
    // Digits compare by their value (1, 2, 10), case does not separate "File2" from its
    // neighbours, and the accented e sorts between "a" and "f".
    Collation::sortLocalizedStandard(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("apple"), u(u"\u00E9clair"), QStringLiteral("file1.mov"),
                                  QStringLiteral("File2.mov"), QStringLiteral("file10.mov"), QStringLiteral("zebra")}));
    EXPECT_EQ(Collation::localizedStandardCompare(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    EXPECT_NE(Collation::localizedCompare(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    EXPECT_EQ(Collation::localizedCaseInsensitiveCompare(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
    // The plain comparison goes digit by digit, so "file10" comes before "file2", the reverse of
    // the sort above.
    EXPECT_LT(Collation::localizedCompare(QStringLiteral("file10"), QStringLiteral("file2")), 0);

    // Swedish sorts "ö" after "z"; English sorts it with "o".
    Collation::pinLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_GT(Collation::localizedCompare(u(u"\u00F6l"), QStringLiteral("zebra")), 0);
    // A new pin replaces the old one without an unpin between; the same pair then changes its
    // order, which shows that the locale alone decides it.
    Collation::pinLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_LT(Collation::localizedCompare(u(u"\u00F6l"), QStringLiteral("zebra")), 0);
    Collation::unpinLocale();
}
