#include "platform/foundation/NumberParsing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace quorvel;

TEST(NumberParsing, DoublesReadWholeTextsTheCWay)
{
    struct Case {
        const char *name;
        const char *text;
        std::optional<double> expected;
    } cases[] = {
        {"decimal", "1.5", 1.5},
        {"leading point", ".5", 0.5},
        {"signs", "-0.25", -0.25},
        {"plus sign", "+2", 2},
        {"exponent", "2e1", 20},
        {"hexadecimal", "0x10", 16},
        {"unit left over", "1.5s", std::nullopt},
        {"decimal comma", "1,5", std::nullopt},
        {"leading blank", " 1", std::nullopt},
        {"trailing blank", "1 ", std::nullopt},
        {"empty", "", std::nullopt},
        {"non-ASCII digit", "\xd9\xa1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCLocaleDouble(QString::fromUtf8(c.text)), c.expected);
    }
    EXPECT_TRUE(std::isinf(*parseCLocaleDouble(u"inf")));
    EXPECT_TRUE(std::isnan(*parseCLocaleDouble(u"nan")));
}

TEST(NumberParsing, DoublesIgnoreTheProcessLocale)
{
    // A German locale makes plain strtod read "1,5" and refuse "1.5".
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE locale installed";
    EXPECT_EQ(parseCLocaleDouble(u"1.5"), 1.5);
    EXPECT_EQ(parseCLocaleDouble(u"1,5"), std::nullopt);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberParsing, Int64AcceptsOnlySignAndDigitsWithinRange)
{
    struct Case {
        const char *name;
        const char *text;
        bool allowPlus;
        std::optional<qint64> expected;
    } cases[] = {
        {"digits", "42", true, 42},
        {"minus", "-42", false, -42},
        {"plus allowed", "+42", true, 42},
        {"plus refused", "+42", false, std::nullopt},
        {"largest", "9223372036854775807", true, std::numeric_limits<qint64>::max()},
        {"smallest", "-9223372036854775808", true, std::numeric_limits<qint64>::min()},
        {"overflow", "9223372036854775808", true, std::nullopt},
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
