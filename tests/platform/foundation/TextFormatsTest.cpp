/*
 * Pins down the exact text that the number, UUID, Base64 and ISO 8601 functions write and the
 * inputs they accept. The tests are mostly tables of inputs and expected results, with
 * std::nullopt for input that must be refused. The number tests run under a locale with a decimal
 * comma, so a formatter that follows the locale would fail. Parsers are strict: near misses such
 * as a missing pad sign or a space for the T are refused.
 */
#include "platform/foundation/Base64.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/ScopedLocale.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

using namespace quorvel;

namespace {

// Number texts must not change with the locale: run them under one with a decimal comma.
class GermanLocale : public ::testing::Test {
    // A member of the fixture, so the locale is in force before a test body starts and until it
    // has ended.
    quorvel::testing::ScopedLocale m_locale{"de_DE.UTF-8"};
};

TEST_F(GermanLocale, SwiftDoubleDescription)
{
    struct Case {
        double value;
        const char *swiftText;
        const char *shortest;
    };
    // The two forms differ for whole numbers, where the first keeps ".0". Both change to an
    // exponent in the same places: 0.0001 is plain and 0.00001 is not, 9999999999999998 is plain
    // and 1e16 is not. The exponent has at least two digits.
    const Case cases[] = {
        {1.0, "1.0", "1"},
        {0.1, "0.1", "0.1"},
        {1234.5, "1234.5", "1234.5"},
        {-0.0, "-0.0", "-0"},
        {100.0, "100.0", "100"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-05", "1e-05"},
        {2.5e-7, "2.5e-07", "2.5e-07"},
        {9999999999999998.0, "9999999999999998.0", "9999999999999998"},
        {1e16, "1e+16", "1e+16"},
        {1.5e300, "1.5e+300", "1.5e+300"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
        {std::nan(""), "nan", "nan"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatDouble(c.value), c.swiftText) << c.swiftText;
        EXPECT_EQ(formatShortest(c.value), c.shortest) << c.swiftText;
    }
}

TEST_F(GermanLocale, FixedDecimals)
{
    struct Case {
        double value;
        int decimals;
        const char *text;
    };
    // Rounding works on the exact binary value. 0.25 is a true tie and goes to the even digit,
    // 0.2, while the double nearest 0.05 lies slightly above it and gives 0.1. A negative value
    // that rounds to zero keeps its sign, as -0.04 does.
    const Case cases[] = {
        {1234.56, 1, "1234.6"}, {0.05, 1, "0.1"}, {0.25, 1, "0.2"}, {-0.04, 1, "-0.0"},
        {2.0, 0, "2"},          {1.0 / 3.0, 3, "0.333"}, {1e20, 1, "100000000000000000000.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.text;
    EXPECT_EQ(formatInteger(-1234567), "-1234567");
}

TEST_F(GermanLocale, PlainSignificantDigits)
{
    struct Case {
        double value;
        const char *text;
    };
    // Fifteen significant digits, at most twenty decimals, never an exponent.
    const Case cases[] = {
        {3.0, "3"},
        {0.625, "0.625"},
        {-2.5, "-2.5"},
        {123456789.123456789, "123456789.123457"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.1 + 0.2, "0.3"},
        {9.9999999999999999, "10"},
        {0.0000001, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {1.5e-19, "0.00000000000000000015"},
        {1.234e-18, "0.00000000000000000123"},
        {1e-25, "0"},
        {-1e-25, "-0"},
        {-0.0, "-0"},
        {std::nan(""), "nan"},
    };
    // 0.1 + 0.2 is 0.30000000000000004, which fifteen digits round to 0.3. The limit of twenty
    // decimals cuts 1.234e-18 to three digits and leaves nothing but zero, with its sign, of
    // -1e-25.
    for (const Case &c : cases)
        EXPECT_EQ(formatPlainSignificant(c.value, 15, 20), c.text) << c.text;
}

TEST(UuidText, UpperCaseOutEitherCaseIn)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    EXPECT_EQ(uuidText(uuid), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuidTextLowercase(uuid), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(parseUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), uuid);
    EXPECT_EQ(parseUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), uuid);
    EXPECT_EQ(parseUuid(u"00000000-0000-0000-0000-000000000000"), QUuid());
    // The refused texts have braces, no dashes, a digit too few, a letter that is not hexadecimal,
    // an underscore for a dash, or a leading space.
    for (const char16_t *bad : {u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", u"E621E1F8C36C495A93FC0C247A3E6E5F",
                                u"E621E1F8-C36C-495A-93FC-0C247A3E6E5", u"G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                                u"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", u" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", u""})
        EXPECT_FALSE(parseUuid(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

TEST(UuidText, NewIdentifiersAreRandomVersionFourAndNeverRepeatAcrossThreads)
{
    // Each thread draws from a generator of its own: two threads must not draw the same names.
    QSet<QUuid> seen;
    std::mutex mutex;
    const auto draw = [&] {
        QList<QUuid> drawn;
        for (int i = 0; i < 20000; ++i)
            drawn.append(newIdentifier());
        // Taken after drawing, so both threads generate at the same time and just the shared set
        // is guarded.
        std::lock_guard lock(mutex);
        for (const QUuid &id : drawn) {
            EXPECT_EQ(id.version(), QUuid::Random);
            EXPECT_EQ(id.variant(), QUuid::DCE);
            seen.insert(id);
        }
    };
    std::thread other(draw);
    draw();
    other.join();
    // Two threads draw 20000 each, so one repeated identifier would leave the set smaller than
    // 40000.
    EXPECT_EQ(seen.size(), 40000);
    // The text form reads back as the same identifier.
    const QUuid id = newIdentifier();
    EXPECT_EQ(parseUuid(uuidText(id)), id);
}

TEST(Base64, StrictStandardForm)
{
    // The low six bits of "?" are 63, which the standard alphabet writes as "/" and the URL-safe
    // one as "_". The table below refuses the underscore.
    EXPECT_EQ(base64Text(QByteArray("hi?")), "aGk/");
    EXPECT_EQ(base64Text(QByteArray()), "");
    struct Case {
        const char16_t *text;
        std::optional<QByteArray> data;
    };
    // Characters come in groups of four, filled up with "=": one byte gives "aA==" and two give
    // "aGk=". Missing or misplaced padding and line breaks are refused.
    const Case cases[] = {
        {u"", QByteArray()},
        {u"aGk/", QByteArray("hi?")},
        {u"aGk=", QByteArray("hi")},
        {u"aA==", QByteArray("h")},
        {u"aA", std::nullopt},
        {u"aGk", std::nullopt},
        {u"aGk=\n", std::nullopt},
        {u"aG\nk=", std::nullopt},
        {u"aGk_", std::nullopt},
        {u"a===", std::nullopt},
        {u"aA=A", std::nullopt},
        {u"====", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseBase64(c.text), c.data) << QString::fromUtf16(c.text).toStdString();
}

TEST(Iso8601, WholeSecondsAndFractions)
{
    const QDateTime whole(QDate(2025, 1, 31), QTime(23, 59, 59), Qt::UTC);
    struct Case {
        const char16_t *text;
        // The two strict parsers exclude each other: one refuses a fraction, the other demands it,
        // so no row has a value in both columns.
        std::optional<QDateTime> wholeSeconds;
        std::optional<QDateTime> withFraction;
    };
    // Offsets are taken off to reach UTC: 01:59:59+02:00 on 1 February is 23:59:59 the day before,
    // and 18:29:59-05:30 is the same instant. Digits beyond milliseconds are dropped, so .123456
    // gives 123. A missing zone, an offset without a colon, 30 February and hour 24 are refused.
    const Case cases[] = {
        {u"2025-01-31T23:59:59Z", whole, std::nullopt},
        {u"2025-01-31T23:59:59.5Z", std::nullopt, whole.addMSecs(500)},
        {u"2025-01-31T23:59:59.123456Z", std::nullopt, whole.addMSecs(123)},
        {u"2025-02-01T01:59:59+02:00", whole, std::nullopt},
        {u"2025-01-31T18:29:59-05:30", whole, std::nullopt},
        {u"2025-01-31T23:59:59", std::nullopt, std::nullopt},
        {u"2025-01-31", std::nullopt, std::nullopt},
        {u"2025-01-31T23:59:59.Z", std::nullopt, std::nullopt},
        {u"2025-01-31 23:59:59Z", std::nullopt, std::nullopt},
        {u"2025-02-30T00:00:00Z", std::nullopt, std::nullopt},
        {u"2025-01-31T24:00:00Z", std::nullopt, std::nullopt},
        {u"2025-01-31T23:59:59+0200", std::nullopt, std::nullopt},
        {u"2025-01-31T23:59:59Zx", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // QDateTime compares instants, so a parsed time may carry another offset than the expected
        // one and still be equal.
        EXPECT_EQ(parseIso8601(c.text), c.wholeSeconds);
        EXPECT_EQ(parseIso8601WithFractionalSeconds(c.text), c.withFraction);
        EXPECT_EQ(parseIso8601AnyPrecision(c.text), c.withFraction ? c.withFraction : c.wholeSeconds);
    }
}

TEST(Iso8601, WritesUtcAndTruncates)
{
    // 7200 seconds are two hours, so this is 23:59:59.999 UTC on 31 January.
    const QDateTime local = QDateTime(QDate(2025, 2, 1), QTime(1, 59, 59, 999), Qt::OffsetFromUTC, 7200);
    // Rounding to the nearest second would give midnight of 1 February; the fraction is cut off
    // instead.
    EXPECT_EQ(iso8601Text(local), "2025-01-31T23:59:59Z");
    EXPECT_EQ(iso8601MillisecondsText(local), "2025-01-31T23:59:59.999Z");
    // Four milliseconds must be padded to .004, since .4 would mean 400.
    EXPECT_EQ(iso8601MillisecondsText(QDateTime(QDate(2025, 1, 31), QTime(1, 2, 3, 4), Qt::UTC)),
              "2025-01-31T01:02:03.004Z");
}

} // namespace
