/*
 * Checks the exact arithmetic behind the document's time text, along with number text, attribute
 * order and the sorting of tracks and resource IDs. Frame counts keep the frame rate as their
 * denominator while rational times are reduced, so the two are tested apart. Where a result does
 * not fit in 64 bits, the fraction, frame and centring functions are expected to return nullopt
 * and not a wrapped number. The numeric limits below supply those edge cases.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

TEST(FCPXMLTimeValues, FrameTimeIsNeverReduced)
{
    // One second at 30 fps stays "30/30s", so the frame rate can still be read from the text. Zero
    // is the exception and loses its denominator.
    const struct {
        qint64 frames;
        int fps;
        const char *text;
    } cases[] = {{0, 24, "0s"}, {48, 24, "48/24s"}, {30, 30, "30/30s"}, {-5, 30, "-5/30s"}};
    for (const auto &c : cases)
        EXPECT_EQ(fcpxmlTimeString(c.frames, c.fps), QString::fromLatin1(c.text)) << c.frames;
    EXPECT_EQ(fcpxmlTimeString(FCPXMLSemanticPlan::RationalTime{1001, 30000}), QStringLiteral("1001/30000s"));
    EXPECT_EQ(fcpxmlTimeString(FCPXMLSemanticPlan::RationalTime{0, 30000}), QStringLiteral("0s"));
}

TEST(FCPXMLTimeValues, RationalTimeIsReduced)
{
    // The value is numerator / denominator / fps in lowest terms: 10/3 at 25 fps is 10/75, so
    // 2/15. An fps of 0 acts as 1. A whole result drops its denominator. kMin has no positive
    // counterpart in qint64, so reducing it must not negate it in that type. In the last row the
    // denominator would be twice kMax, which gives nullopt.
    const struct {
        qint64 numerator, denominator;
        int fps;
        std::optional<QString> text;
    } cases[] = {
        {45, 1, 30, QStringLiteral("3/2s")}, {60, 1, 30, QStringLiteral("2s")},     {90, 2, 30, QStringLiteral("3/2s")},
        {10, 3, 25, QStringLiteral("2/15s")}, {0, 7, 30, QStringLiteral("0s")},     {3, 1, 0, QStringLiteral("3s")},
        {-45, 1, 30, QStringLiteral("-3/2s")}, {kMin, 1, 1, QStringLiteral("-9223372036854775808s")},
        {1, kMax, 2, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FCPXMLSemanticWriter::rationalTimeString(c.numerator, c.denominator, c.fps), c.text) << c.numerator;
}

TEST(FCPXMLTimeValues, FractionOperationsReduceAndRefuseOverflow)
{
    using F = FCPXMLFraction;
    EXPECT_EQ(FCPXMLFractions::whole(0), (F{0, 1}));
    // First times second over third: 30/4 reduces to 15/2.
    EXPECT_EQ(FCPXMLFractions::scaled(3, 10, 4), (F{15, 2}));
    EXPECT_EQ(FCPXMLFractions::scaled(0, kMax, 4), (F{0, 1}));
    // A divisor of 0 acts as 1, like an fps of 0 in rationalTimeString.
    EXPECT_EQ(FCPXMLFractions::scaled(3, 4, 0), (F{12, 1}));
    EXPECT_EQ(FCPXMLFractions::sum(F{1, 2}, F{1, 3}), (F{5, 6}));
    EXPECT_EQ(FCPXMLFractions::difference(F{1, 2}, F{1, 3}), (F{1, 6}));
    EXPECT_EQ(FCPXMLFractions::difference(F{1, 2}, F{1, 2}), (F{0, 1}));
    EXPECT_EQ(FCPXMLFractions::scaled(kMax, 2, 1), std::nullopt);
    EXPECT_EQ(FCPXMLFractions::sum(F{kMax, 1}, F{1, 1}), std::nullopt);
    // kMax is odd, so the common denominator is 2 * kMax and does not fit, although both inputs
    // are tiny.
    EXPECT_EQ(FCPXMLFractions::sum(F{1, kMax}, F{1, 2}), std::nullopt);
    EXPECT_EQ(FCPXMLFractions::difference(F{kMin, 1}, F{1, 1}), std::nullopt);
}

TEST(FCPXMLTimeValues, ElementsKeepAttributeOrderAndSortsAreStable)
{
    auto element = FCPXMLSemanticWriter::makeElement(QStringLiteral("asset-clip"));
    FCPXMLSemanticWriter::addAttribute(QStringLiteral("ref"), QStringLiteral("r3"), element);
    FCPXMLSemanticWriter::addAttribute(QStringLiteral("offset"), QStringLiteral("0s"), element);
    FCPXMLSemanticWriter::addAttribute(QStringLiteral("duration"), QStringLiteral("48/24s"), element);
    // An ASSERT, because the at() calls below need three entries to be there.
    ASSERT_EQ(element.attributes.size(), 3);
    EXPECT_EQ(element.attributes.at(0).first, QStringLiteral("ref"));
    EXPECT_EQ(element.attributes.at(2).first, QStringLiteral("duration"));
    EXPECT_EQ(element.attribute(QStringLiteral("offset")), QStringLiteral("0s"));

    // Two tracks share lane 2, so only a stable sort is sure to keep "first" ahead of "third". The
    // negative lane comes before both.
    QList<FCPXMLSemanticPlan::Track> tracks(3);
    tracks[0].name = QStringLiteral("first");
    tracks[0].lane = 2;
    tracks[1].name = QStringLiteral("second");
    tracks[1].lane = -1;
    tracks[2].name = QStringLiteral("third");
    tracks[2].lane = 2;
    FCPXMLSemanticWriter::sortTracksByLane(tracks);
    EXPECT_EQ(tracks.at(0).name, QStringLiteral("second"));
    EXPECT_EQ(tracks.at(1).name, QStringLiteral("first"));
    EXPECT_EQ(tracks.at(2).name, QStringLiteral("third"));
}

TEST(FCPXMLPlanConversions, FramesRoundHalvesAwayAndKeepPositiveTimesVisible)
{
    const double huge = 1e300;
    // 0.05 s at 30 fps is 1.5 frames and becomes 2, and 2.5 becomes 3, so halves do not go to the
    // even number. 0.01 s is 0.3 frames but is lifted to 1; the same length below zero gets no
    // such lift and gives 0. 9.3e18 lies just above the qint64 maximum of about 9.22e18.
    const struct {
        double seconds;
        int fps;
        std::optional<qint64> frames;
    } cases[] = {
        {0.01, 30, 1}, {0, 30, 0}, {-0.01, 30, 0}, {0.05, 30, 2}, {-0.05, 30, -2}, {2.5, 1, 3}, {-2.5, 1, -3},
        {huge, 30, std::nullopt}, {std::numeric_limits<double>::quiet_NaN(), 30, std::nullopt},
        {std::numeric_limits<double>::infinity(), 30, std::nullopt}, {9.3e18, 1, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Plan::frames(c.seconds, c.fps), c.frames) << c.seconds;
}

TEST(FCPXMLPlanConversions, NumberText)
{
    // At most six decimals, with trailing zeros cut: 2.0000004 ends as "2", while 100 keeps the
    // zeros before the point. A tiny negative value rounds to zero but keeps its sign, hence "-0".
    const struct {
        double value;
        const char *text;
    } cases[] = {{2, "2"},           {1.5, "1.5"},   {0.1234567, "0.123457"}, {2.0000004, "2"}, {1.0000011, "1.000001"},
                 {-0.25, "-0.25"},   {-0.0000001, "-0"}, {100, "100"},        {0.3333333, "0.333333"}, {2.25, "2.25"}};
    for (const auto &c : cases)
        EXPECT_EQ(Plan::formatNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(FCPXMLPlanConversions, CentredTime)
{
    // The result is end minus half the duration. An even duration stays in whole frames, 50 - 5 =
    // 45; an odd one doubles both parts, so 50 - 4.5 becomes 91/50, and 185/60 is left unreduced.
    // A centre before zero, 1 - 1.5, is held at 0. Doubling kMax overflows and gives nullopt.
    const struct {
        qint64 end, duration;
        int fps;
        std::optional<QString> text;
    } cases[] = {
        {50, 10, 25, QStringLiteral("45/25s")}, {50, 9, 25, QStringLiteral("91/50s")}, {0, 0, 25, QStringLiteral("0s")},
        {1, 3, 25, QStringLiteral("0s")},       {100, 15, 30, QStringLiteral("185/60s")}, {kMax, 1, 30, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Plan::centredTimeString(c.end, c.duration, c.fps), c.text) << c.end << " " << c.duration;
}

TEST(FCPXMLPlanConversions, ResourceOrderByNumber)
{
    // As text "r10" would come before "r2"; by number it follows "r9". An ID without a number goes
    // last.
    QStringList ids{QStringLiteral("r10"), QStringLiteral("rx"), QStringLiteral("r9"), QStringLiteral("r2")};
    std::stable_sort(ids.begin(), ids.end(), Plan::resourceIDLess);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("r2"), QStringLiteral("r9"), QStringLiteral("r10"), QStringLiteral("rx")}));

    // The number is everything after the first character, signed; equal numbers fall back to the text.
    QStringList signedIDs{QStringLiteral("r+7"), QStringLiteral("x3"), QStringLiteral("r-2"), QStringLiteral("r07"), QStringLiteral("r"),
                          QStringLiteral("r1-")};
    std::stable_sort(signedIDs.begin(), signedIDs.end(), Plan::resourceIDLess);
    // "r+7" and "r07" both read as 7, and '+' sorts before '0'. "r" has nothing after its first
    // character and "1-" is no whole number, so both land at the end.
    EXPECT_EQ(signedIDs, (QStringList{QStringLiteral("r-2"), QStringLiteral("x3"), QStringLiteral("r+7"), QStringLiteral("r07"),
                                      QStringLiteral("r"), QStringLiteral("r1-")}));
}

} // namespace
