/*
 * Checks a conversion report in its JSON form and its text summary, and the parser for the time
 * strings of FCPXML. The JSON tests start from one sample report: the first compares it with a
 * golden file and reads it back, the second spoils a copy of it and then feeds the reader broken
 * texts. The summary test builds its own findings, out of order on purpose, and the time test runs
 * through a table of strings. The tests share no changing state and can run in any order.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLConversionReport.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

// The findings cover both optional numbers absent, both present and only the first present, plus
// quotes that JSON must escape and 0.1, which has no exact binary form. The golden file holds this
// very content, so a change here needs the same change there.
FCPXMLConversionReport sampleReport()
{
    return {{{Severity::dropped, "assets/clip.mov", std::nullopt, std::nullopt, "clip.mov",
              "Source media missing; wrote the workspace-relative path assets/video/clip.mov but no file was copied. Relink before rendering."},
             {Severity::dropped, "spine[1]/transition", 12.5, 1.0, "transition 'Cross \"Dissolve\"'",
              "No Quorvel transition maps to this effect; the cut plays without a transition."},
             {Severity::approximated, "sequence/format", 0.1, std::nullopt, "frame rate 29.97003 fps", "rounded"}}};
}

} // namespace

TEST(FCPXMLConversionReportTest, JsonMatchesTheGoldenFileAndReadsBack)
{
    const FCPXMLConversionReport report = sampleReport();
    QFile golden(quorvel::testing::sourceDir() + "/tests/Quorvel/editor/services/fcpxml-import/golden/conversion-report.json");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so indentation, key order and number format count as part
    // of the form.
    EXPECT_EQ(report.jsonData().toStdString(), golden.readAll().toStdString());
    EXPECT_EQ(FCPXMLConversionReport::fromJson(report.jsonData()), report);

    const FCPXMLConversionReport empty;
    // An empty list still has a blank line between its brackets, and no newline follows the last
    // brace.
    EXPECT_EQ(empty.jsonData().toStdString(), "{\n  \"findings\" : [\n\n  ]\n}");
    EXPECT_EQ(empty.summaryText(), "");
    EXPECT_FALSE(empty.hasDroppedContent());
    EXPECT_EQ(report.droppedCount(), 2);
    EXPECT_EQ(report.approximatedCount(), 1);
}

TEST(FCPXMLConversionReportTest, JsonRefusesWhatItCannotHold)
{
    FCPXMLConversionReport report = sampleReport();
    // JSON has no way to write NaN, so the writer must throw instead of producing a text that
    // cannot be read back.
    report.findings[1].timelineStart = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(report.jsonData(), std::invalid_argument);

    // Each text fails for one reason: a severity in the wrong case, a missing disposition, a
    // number given as a string, no findings key, and no JSON at all.
    for (const char *text : {R"({"findings":[{"severity":"Dropped","fcpxmlPath":"a","construct":"b","disposition":"c"}]})",
                             R"({"findings":[{"severity":"info","fcpxmlPath":"a","construct":"b"}]})",
                             R"({"findings":[{"severity":"info","fcpxmlPath":"a","construct":"b","disposition":"c","timelineStart":"1"}]})",
                             R"({})", "not json"})
        EXPECT_THROW(FCPXMLConversionReport::fromJson(text), FCPXMLReportDecodingError) << text;
}

TEST(FCPXMLConversionReportTest, SummaryOrdersBySeverityThenReportOrder)
{
    // The 3.0 of the info finding does not show in the summary, since only the first number is
    // printed after the "@". The value 0.125 is exact in binary, so two decimals are a true tie,
    // which goes to the even digit: 0.12.
    const FCPXMLConversionReport report{{{Severity::info, "p1", std::nullopt, 3.0, "i", "info one"},
                                         {Severity::failed, "(output)", std::nullopt, std::nullopt, "qrvyml write", "failed"},
                                         {Severity::dropped, "p2", 12.5, std::nullopt, "d1", "first"},
                                         {Severity::dropped, "p3", 0.004, std::nullopt, "d2", "second"},
                                         {Severity::dropped, "p4", 0.125, std::nullopt, "d3", "midway, to the even side"}}};
    EXPECT_EQ(report.summaryText(), "[failed] qrvyml write ((output)): failed\n"
                                    "[dropped] d1 (p2 @12.50s): first\n"
                                    "[dropped] d2 (p3 @0.00s): second\n"
                                    "[dropped] d3 (p4 @0.12s): midway, to the even side\n"
                                    "[info] i (p1): info one");
}

TEST(FCPXMLRationalTimeTest, ParsesTheWrittenForms)
{
    struct Case {
        const char *text;
        std::optional<FCPXMLRationalTime> expected;
    };
    // Fractions are kept as written, neither reduced nor with the sign moved. Decimals become
    // millionths: 1.5 gives 1500000/1000000 and 1e-3 gives 1000/1000000. Spaces and tabs around
    // the text are skipped but a newline is not, and a decimal inside a fraction is refused, as is
    // a number too large to hold.
    const Case cases[] = {
        {"1001/30000s", FCPXMLRationalTime{1001, 30000}}, {"3600s", FCPXMLRationalTime{3600, 1}},
        {"1.5s", FCPXMLRationalTime{1500000, 1000000}},   {"0s", FCPXMLRationalTime{0, 1}},
        {"-1001/30000s", FCPXMLRationalTime{-1001, 30000}}, {"1001/-30000s", FCPXMLRationalTime{1001, -30000}},
        {" 10s\t", FCPXMLRationalTime{10, 1}},            {"1e-3s", FCPXMLRationalTime{1000, 1000000}},
        {"10s\n", std::nullopt},                          {"10", std::nullopt},
        {"10 s", std::nullopt},                           {"1/0s", std::nullopt},
        {"/30000s", std::nullopt},                        {"1.5/2s", std::nullopt},
        {"1/2.5s", std::nullopt},                         {"", std::nullopt},
        {"infs", std::nullopt},                           {"nans", std::nullopt},
        {"1e300s", std::nullopt},                         {"99999999999999999999s", std::nullopt},
        {"0x10s", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FCPXMLRationalTime::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
    EXPECT_EQ(FCPXMLRationalTime::parse(std::nullopt), std::nullopt);
    // Equality compares the two numbers and not the quotient: 2002/60000 and 1001/30000 are the
    // same time but count as different.
    EXPECT_NE((FCPXMLRationalTime{2002, 60000}), (FCPXMLRationalTime{1001, 30000}));
}
