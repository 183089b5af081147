/*
 * Runs two readers of floating-point text and one reader of 64-bit integers over tables of
 * accepted and refused input. The two floating-point readers share one table, which shows where
 * they part: hexadecimal notation is read by the C-style one and refused by the decimal one. A
 * refused text gives an empty optional, so it can't be confused with a parsed zero.
 */
#include "platform/foundation/NumberParsing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace quorvel;

TEST(NumberParsing, DoublesReadWholeTextsTheCWay)
{
    // The C reader, and the reader of decimal and exponent notation only.
    struct Case {
        const char *name;
        const char *text;
        std::optional<double> expected;
        std::optional<double> decimal;
    } cases[] = {
        {"decimal", "1.5", 1.5, 1.5},
        {"leading point", ".5", 0.5, 0.5},
        {"trailing point", "5.", 5, 5},
        {"signs", "-0.25", -0.25, -0.25},
        {"plus sign", "+2", 2, 2},
        {"exponent", "2e1", 20, 20},
        {"signed exponent", "25E-1", 2.5, 2.5},
        {"hexadecimal", "0x10", 16, std::nullopt},
        {"hexadecimal float", "0x1p4", 16, std::nullopt},
        {"exponent without digits", "1e", std::nullopt, std::nullopt},
        {"lone point", ".", std::nullopt, std::nullopt},
        {"unit left over", "1.5s", std::nullopt, std::nullopt},
        {"decimal comma", "1,5", std::nullopt, std::nullopt},
        {"leading blank", " 1", std::nullopt, std::nullopt},
        {"trailing blank", "1 ", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"non-ASCII digit", "\xd9\xa1", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCLocaleDouble(QString::fromUtf8(c.text)), c.expected);
        EXPECT_EQ(parseDecimalDouble(QString::fromUtf8(c.text)), c.decimal);
    }
    // NaN compares unequal to itself, so the named values are classified here instead of standing
    // in the table.
    EXPECT_TRUE(std::isinf(*parseCLocaleDouble(u"inf")));
    EXPECT_TRUE(std::isnan(*parseCLocaleDouble(u"nan")));
    for (const char16_t *named : {u"inf", u"-infinity", u"nan", u"NAN(1)"})
        EXPECT_EQ(parseDecimalDouble(named), std::nullopt);
    // Too large is not the same as malformed: 1e400 lies beyond the double range of about 1.8e308
    // and still yields a value, infinity.
    EXPECT_TRUE(std::isinf(*parseDecimalDouble(u"1e400")));
}

TEST(NumberParsing, DoublesIgnoreTheProcessLocale)
{
    // A German locale makes plain strtod read "1,5" and refuse "1.5".
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // The returned text belongs to the C library and may be overwritten by the next setlocale
    // call, so it is copied before the locale changes.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE locale installed";
    EXPECT_EQ(parseCLocaleDouble(u"1.5"), 1.5);
    EXPECT_EQ(parseCLocaleDouble(u"1,5"), std::nullopt);
    // The locale belongs to the whole process, so later tests would run with the decimal comma if
    // it were not put back.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberParsing, Int64AcceptsOnlySignAndDigitsWithinRange)
{
    struct Case {
        const char *name;
        const char *text;
        bool allowPlus;
        // The limits are lopsided: 9223372036854775808 is accepted behind a minus and overflows
        // without one. Leading zeros don't count towards the range, so 49 characters ending in
        // 1280 still give 1280.
        std::optional<qint64> expected;
    } cases[] = {
        {"digits", "42", true, 42},
        {"minus", "-42", false, -42},
        {"plus allowed", "+42", true, 42},
        {"plus refused", "+42", false, std::nullopt},
        {"largest", "9223372036854775807", true, std::numeric_limits<qint64>::max()},
        {"smallest", "-9223372036854775808", true, std::numeric_limits<qint64>::min()},
        {"overflow", "9223372036854775808", true, std::nullopt},
        {"leading zeros past forty digits", "0000000000000000000000000000000000000000000001280", true, 1280},
        {"negative with leading zeros", "-000000000000000000000000000000000000000000009223372036854775808", true,
         std::numeric_limits<qint64>::min()},
        {"only zeros", "000000000000000000000000000000000000000000000", true, 0},
        {"overflow behind leading zeros", "00000000000000000000000000000000000000000000009223372036854775808", true,
         std::nullopt},
        {"lone sign", "-", true, std::nullopt},
        {"double sign", "+-1", true, std::nullopt},
        {"blank", " 1", true, std::nullopt},
        {"fraction", "1.0", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseDecimalInt64(QString::fromLatin1(c.text), c.allowPlus), c.expected);
    }
}
