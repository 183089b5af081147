/*
 * Checks the exact rational time arithmetic of the service: text is parsed into a numerator and
 * denominator, reduced, subtracted, halved or snapped to a frame grid, then formatted back as
 * text. Results are compared as reduced fractions, so a value that is equal but not in lowest
 * terms fails. Failures pass through timeFailure, which turns the thrown error into its message,
 * so one comparison proves both that the call threw and why. The last tests apply the same times
 * to XML, reading a sequence's frame duration and writing attributes.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;
using Service = FCPXMLProfileService;

namespace {

// The message of the invalidAuthoringTimeValue an operation throws, or "" when it returns.
template <typename Operation>
QString timeFailure(Operation &&operation)
{
    // Another exception type is not caught here and fails the test by itself. A call that returns
    // normally gives an empty string, which cannot equal any of the expected messages.
    try {
        operation();
    } catch (const FCPXMLProfileError &error) {
        // These are EXPECT checks rather than ASSERT ones because the function must still return
        // the payload after a mismatch.
        EXPECT_EQ(error.errorCase(), FCPXMLProfileError::Case::invalidAuthoringTimeValue);
        EXPECT_EQ(error.description(), error.payload());
        return error.payload();
    }
    return {};
}

const QString overflow = QStringLiteral("FCPXML time arithmetic overflowed 64-bit range.");
const QString outOfRange = QStringLiteral("FCPXML time value is out of representable 64-bit range.");
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

} // namespace

TEST(FCPXMLTimeRules, LegalAndIllegalTimeTexts)
{
    // Blanks are accepted around the whole text but not between number and unit. The limits are
    // symmetric: 2^63-1 is legal with either sign, while -2^63 is illegal below although it fits a
    // qint64. One leading slash is tolerated if a full fraction follows, so "/1/30s" passes and
    // "/30s" does not.
    for (const char *legal : {"0s", "4s", "-4s", "120/30s", "-1001/30000s", " 4s ", "\n120/30s\t",
                              "9223372036854775807s", "-9223372036854775807s", "1/9223372036854775807s",
                              "/1/30s"}) {
        SCOPED_TRACE(legal);
        EXPECT_TRUE(Service::isValidFCPXMLTime(QString::fromLatin1(legal)));
    }
    for (const char *illegal : {"1.5s", "4", "s", "+4s", "4 s", "1/0s", "1/-30s", "1/+30s", "/30s", "1/2/3s",
                                "30/s", "99999999999999999999s", "-9223372036854775808s", "9223372036854775808s",
                                "-9223372036854775808/1s", "1/9223372036854775808s", "4S", "", "1//30s"}) {
        SCOPED_TRACE(illegal);
        EXPECT_FALSE(Service::isValidFCPXMLTime(QString::fromLatin1(illegal)));
    }
    EXPECT_TRUE(Service::isSignedDecimalInteger(QStringLiteral("-12")));
    EXPECT_FALSE(Service::isSignedDecimalInteger(QStringLiteral("+12")));
    // An empty text contains no offending character, so this check alone does not prove that a
    // number is present.
    EXPECT_FALSE(Service::containsNonDigit(QString()));
    EXPECT_TRUE(Service::containsNonDigit(QStringLiteral("1a")));
}

TEST(FCPXMLTimeValues, ParsesStrictlyAndFormatsInLowestTerms)
{
    // Each row gives the input, the reduced value and the text written back. For 45/30s the common
    // divisor is 15, which leaves 3/2. A zero becomes 0/1 whatever its sign or denominator. The
    // rows padded with zeros show that the numeric value decides the range, not the count of
    // digits.
    struct Case {
        const char *name;
        const char *text;
        FCPXMLTimeValue value;
        const char *formatted;
    } cases[] = {
        {"whole with blanks", " 3600s ", {3600, 1}, "3600s"},
        {"zero fraction", "0/30s", {0, 1}, "0s"},
        {"negative zero", "-0s", {0, 1}, "0s"},
        {"reduced", "45/30s", {3, 2}, "3/2s"},
        {"already lowest", "1001/30000s", {1001, 30000}, "1001/30000s"},
        {"negative fraction", "-1/30s", {-1, 30}, "-1/30s"},
        {"leading slash skipped", "/1/30s", {1, 30}, "1/30s"},
        {"large reduction", "100/3000s", {1, 30}, "1/30s"},
        {"largest", "9223372036854775807s", {int64Max, 1}, "9223372036854775807s"},
        {"negative whole", "-2s", {-2, 1}, "-2s"},
        {"leading zeros past forty digits", "0000000000000000000000000000000000000000000030s", {30, 1}, "30s"},
        {"padded fraction", "000000000000000000000000000000000000000000001001/0000000000000000000000000000000000000000030000s",
         {1001, 30000}, "1001/30000s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPXMLTimeValue value = Service::parseFCPXMLTime(QString::fromLatin1(c.text));
        EXPECT_EQ(value, c.value);
        // Formatting starts from the parsed value, so blanks, padding and a leading slash do not
        // survive the round trip.
        EXPECT_EQ(Service::formatFCPXMLTime(value), QString::fromLatin1(c.formatted));
    }
}

TEST(FCPXMLTimeValues, ParseFailuresQuoteTheRawText)
{
    // The rows also fix which complaint wins. A missing 's' is reported before anything else, and
    // a decimal point before a bad fraction, so "1/2.5s" gets the decimal message. Quoted text
    // keeps its blanks, as in ' 1.5s'. 2^63 does not fit a qint64 and counts as malformed, whereas
    // -2^63 does fit and fails later with the range message, which quotes nothing.
    struct Case {
        const char *name;
        const char *text;
        const char *message;
    } cases[] = {
        {"no unit", "5", "expected FCPXML time ending in 's', got '5'"},
        {"lone s", "s", "expected FCPXML time ending in 's', got 's'"},
        {"capital unit", "5S", "expected FCPXML time ending in 's', got '5S'"},
        {"decimal", "1.5s", "decimal FCPXML time '1.5s' is invalid; use rational seconds like 45/30s"},
        {"decimal denominator", "1/2.5s", "decimal FCPXML time '1/2.5s' is invalid; use rational seconds like 45/30s"},
        {"raw text quoted", " 1.5s", "decimal FCPXML time ' 1.5s' is invalid; use rational seconds like 45/30s"},
        {"no numerator", "/30s", "invalid FCPXML rational time '/30s'"},
        {"no denominator", "30/s", "invalid FCPXML rational time '30/s'"},
        {"zero denominator", "1/0s", "invalid FCPXML rational time '1/0s'"},
        {"negative denominator", "1/-30s", "invalid FCPXML rational time '1/-30s'"},
        {"double slash", "1//30s", "invalid FCPXML rational time '1//30s'"},
        {"numerator overflow", "9223372036854775808/1s", "invalid FCPXML rational time '9223372036854775808/1s'"},
        {"blank before unit", "5 s", "invalid FCPXML time '5 s'"},
        {"overflow", "99999999999999999999s", "invalid FCPXML time '99999999999999999999s'"},
        {"smallest integer", "-9223372036854775808s", "FCPXML time value is out of representable 64-bit range."},
        {"smallest numerator", "-9223372036854775808/7s", "FCPXML time value is out of representable 64-bit range."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeFailure([&] { Service::parseFCPXMLTime(QString::fromLatin1(c.text)); }), QString::fromLatin1(c.message));
    }
}

TEST(FCPXMLTimeValues, ArithmeticFailsInsteadOfWrapping)
{
    EXPECT_EQ(timeFailure([] { Service::reduceTime(1, 0); }), QStringLiteral("FCPXML time denominator cannot be zero."));
    // -2^63 has no positive counterpart in 64 bits, so its sign cannot be flipped or its magnitude
    // taken; it is refused in either position.
    EXPECT_EQ(timeFailure([] { Service::reduceTime(int64Min, 1); }), outOfRange);
    EXPECT_EQ(timeFailure([] { Service::reduceTime(1, int64Min); }), outOfRange);
    // The sign moves to the numerator: 6/-4 is divided by 2 and becomes -3/2. With a positive
    // denominator and a single form of zero, equal times have equal fields.
    EXPECT_EQ(Service::reduceTime(6, -4), (FCPXMLTimeValue{-3, 2}));
    EXPECT_EQ(Service::reduceTime(0, -7), (FCPXMLTimeValue{0, 1}));
    EXPECT_EQ(Service::reduceTime(int64Max, int64Max), (FCPXMLTimeValue{1, 1}));

    // 10 - 31/60 = 569/60.
    EXPECT_EQ(Service::subtractTime({31, 60}, {10, 1}), (FCPXMLTimeValue{569, 60}));
    // The numerator would be -2^63+1-2, which is one below the smallest qint64.
    EXPECT_EQ(timeFailure([] { Service::subtractTime({2, 1}, {int64Min + 1, 1}); }), overflow);
    // Over the common denominator 6 the numerator is 3*(2^63-1)-2, which is too large and cannot
    // be reduced.
    EXPECT_EQ(timeFailure([] { Service::subtractTime({1, 3}, {int64Max, 2}); }), overflow);
    // Neighbouring integers share no factor, so the common denominator is their full product, far
    // beyond 64 bits.
    EXPECT_EQ(timeFailure([] { Service::subtractTime({1, int64Max}, {1, int64Max - 1}); }), overflow);
    // A difference of exactly -2^63 has no reduced form.
    EXPECT_EQ(timeFailure([] { Service::subtractTime({1, 1}, {-int64Max, 1}); }), outOfRange);

    EXPECT_EQ(Service::halveTime({31, 30}), (FCPXMLTimeValue{31, 60}));
    EXPECT_EQ(Service::halveTime({4, 5}), (FCPXMLTimeValue{2, 5}));
    // The largest denominator that can still be doubled: 2*(2^62-1) is 2^63-2. The odd numerator
    // 2^63-1 shares no factor with it, so nothing cancels. One step further, in the next check,
    // doubling gives 2^63 and fails.
    EXPECT_EQ(Service::halveTime({int64Max, (qint64(1) << 62) - 1}), (FCPXMLTimeValue{int64Max, int64Max - 1}));
    EXPECT_EQ(timeFailure([] { Service::halveTime({1, qint64(1) << 62}); }), overflow);
}

TEST(FCPXMLTimeValues, SnappingRoundsHalvesAwayFromZero)
{
    // Seconds are divided by the frame duration, rounded to a whole frame and multiplied back. 0.5
    // s at 1/25 is 12.5 frames, which rounds to 13 and gives 13/25; -0.5 s gives -13/25. For NTSC,
    // 1 s is about 29.97 frames, so 30 frames make 30030/30000, or 1001/1000.
    struct Case {
        const char *name;
        double seconds;
        FCPXMLTimeValue frameDuration;
        FCPXMLTimeValue expected;
    } cases[] = {
        {"half frame up", 0.5, {1, 25}, {13, 25}},
        {"half frame down", -0.5, {1, 25}, {-13, 25}},
        {"reduced", 1.5, {1, 30}, {3, 2}},
        {"whole", 2, {1, 30}, {2, 1}},
        {"NTSC", 1, {1001, 30000}, {1001, 1000}},
        {"nearest frame", 0.51, {1, 30}, {1, 2}},
        {"zero", 0, {1, 30}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Service::snapSecondsToFrameGrid(c.seconds, c.frameDuration), c.expected);
    }
    EXPECT_EQ(Service::formatFCPXMLTime(Service::snapSecondsToFrameGrid(1.5, {1, 30})), QStringLiteral("3/2s"));

    EXPECT_EQ(timeFailure([] { Service::snapSecondsToFrameGrid(INFINITY, {1, 30}); }),
              QStringLiteral("Quorvel FCPXML authoring seconds must be finite."));
    EXPECT_EQ(timeFailure([] { Service::snapSecondsToFrameGrid(1, {0, 30}); }),
              QStringLiteral("frame duration must be a positive rational."));
    // A negative denominator is refused here, not normalised as reduceTime does.
    EXPECT_EQ(timeFailure([] { Service::snapSecondsToFrameGrid(1, {1, -30}); }),
              QStringLiteral("frame duration must be a positive rational."));
    // 1e300 is finite and so passes the first check, but the frame count of about 3e301 fits no
    // 64-bit integer.
    EXPECT_EQ(timeFailure([] { Service::snapSecondsToFrameGrid(1e300, {1, 30}); }),
              QStringLiteral("Quorvel FCPXML authoring seconds are too large to snap to a frame grid."));
    // 2^62 frames fit, but 3 seconds per frame times that many frames does not.
    EXPECT_EQ(timeFailure([] { Service::snapSecondsToFrameGrid(3 * 4611686018427387904.0, {3, 1}); }), overflow);
}

TEST(FCPXMLTimeValues, AuthoringSecondsAreCLocaleDecimals)
{
    // The decimal is snapped as well as parsed: 1.5 s is 45 frames of 1/30, which reduces to 3/2.
    EXPECT_EQ(Service::parseAuthoringSeconds(QStringLiteral(" 1.5 "), {1, 30}), (FCPXMLTimeValue{3, 2}));
    EXPECT_EQ(Service::parseAuthoringSeconds(QStringLiteral(".5"), {1, 30}), (FCPXMLTimeValue{1, 2}));
    EXPECT_EQ(Service::parseAuthoringSeconds(QStringLiteral("2e1"), {1, 30}), (FCPXMLTimeValue{20, 1}));
    // A comma is no decimal separator whatever the machine's locale. "inf" and "nan" are refused
    // as not finite, and the message quotes the input with its blanks.
    for (const char *bad : {"1.5s", "1,5", "", "inf", "nan", " "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(timeFailure([&] { Service::parseAuthoringSeconds(QString::fromLatin1(bad), {1, 30}); }),
                  QStringLiteral("Quorvel FCPXML authoring seconds must be a finite decimal number, got '")
                      + QString::fromLatin1(bad) + QStringLiteral("'."));
    }
}

TEST(FCPXMLTimeValues, SequenceFrameDurationComesFromTheFirstFormatOfItsID)
{
    // The document is local to the lambda, so the result has to be a value that does not refer to
    // its nodes.
    auto frameDuration = [](const char *xml) {
        const XmlDocument document = XmlDocument::parse(QByteArray(xml), XmlParseOptions{.keepBlankNodes = false});
        return Service::sequenceFrameDuration(FCPXMLElement(document.root()));
    };
    // IDs are compared without surrounding blanks, so " r1 " matches "r1" and, being first, hides
    // the later 1/25s.
    EXPECT_EQ(frameDuration(R"(<fcpxml><resources><format id=" r1 " frameDuration="1001/30000s"/>
        <format id="r1" frameDuration="1/25s"/></resources><sequence format="r1"/></fcpxml>)"),
              (FCPXMLTimeValue{1001, 30000}));
    // A zero duration, a missing sequence and a missing attribute all give no value, while
    // malformed time text throws. Callers have to handle both outcomes.
    EXPECT_EQ(frameDuration(R"(<fcpxml><format id="r1" frameDuration="0s"/><sequence format="r1"/></fcpxml>)"), std::nullopt);
    EXPECT_EQ(frameDuration(R"(<fcpxml><format id="r1" frameDuration="1/30s"/></fcpxml>)"), std::nullopt);
    EXPECT_EQ(frameDuration(R"(<fcpxml><format id="r1"/><sequence format="r1"/></fcpxml>)"), std::nullopt);
    EXPECT_EQ(timeFailure([&] {
                  frameDuration(R"(<fcpxml><format id="r1" frameDuration="1001/30000"/><sequence format="r1"/></fcpxml>)");
              }),
              QStringLiteral("expected FCPXML time ending in 's', got '1001/30000'"));
}

TEST(FCPXMLTimeValues, SetAttributeKeepsPositionOrAppends)
{
    XmlDocument document = XmlDocument::parse(QByteArray(R"(<clip start="1s" name="a"/>)"));
    const FCPXMLElement clip(document.root());
    // The element refers to the document's own node, so a const element can still change what is
    // serialised below.
    Service::setAttribute(QStringLiteral("start"), QStringLiteral("2s"), clip);
    Service::setAttribute(QStringLiteral("duration"), QStringLiteral("3s"), clip);
    EXPECT_EQ(XmlDocument::nodeToBytes(document.root()), QByteArray(R"(<clip start="2s" name="a" duration="3s"/>)"));
}
