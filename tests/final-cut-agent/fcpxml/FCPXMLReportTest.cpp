/*
 * Pins down the JSON and the texts that callers receive from the validation report, the time
 * normalisation result and the profile errors. The value types are filled in by hand, with no
 * validation run, so a failure here points to the conversion itself. Key names, key counts and the
 * wording of messages are compared exactly, so a change to one of them has to be made here as
 * well.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileValidationReport.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace quorvel;
using json = nlohmann::json;

TEST(FCPXMLReport, JsonHasProjectNameOnlyWhenPresentAndEmptyArraysNeverAbsent)
{
    FCPXMLProfileValidationReport report;
    report.success = true;
    report.resourceCount = 2;
    report.timelineElementCount = 3;
    const json withoutName = report.jsonObject();
    // Counting the keys catches an extra one that the lookups below would miss: four lists, two
    // counts and the success flag make seven.
    EXPECT_EQ(withoutName.size(), 7u);
    EXPECT_FALSE(withoutName.contains("project_name"));
    // Readers can loop over the lists without testing for them, because an empty list is written
    // as [] and not left out or set to null.
    EXPECT_EQ(withoutName["diagnostics"], json::array());
    EXPECT_EQ(withoutName["errors"], json::array());
    EXPECT_EQ(withoutName["warnings"], json::array());
    EXPECT_EQ(withoutName["importer_warnings"], json::array());
    EXPECT_EQ(withoutName["resource_count"], 2);
    EXPECT_EQ(withoutName["timeline_element_count"], 3);
    EXPECT_EQ(withoutName["success"], true);

    // The surrounding spaces must survive, since the report writes the name as it was given.
    report.projectName = QStringLiteral(" My Cut ");
    report.errors = {QStringLiteral("e")};
    report.warnings = {QStringLiteral("w/1")};
    report.importerWarnings = {QStringLiteral("i")};
    report.diagnostics = {{QStringLiteral("info"), QStringLiteral("transition_time_arithmetic"), QStringLiteral("m")}};
    const json withName = report.jsonObject();
    // The project name is the eighth key; filled lists add none.
    EXPECT_EQ(withName.size(), 8u);
    EXPECT_EQ(withName["project_name"], " My Cut ");
    EXPECT_EQ(withName["errors"], json::array({"e"}));
    EXPECT_EQ(withName["warnings"], json::array({"w/1"}));
    EXPECT_EQ(withName["importer_warnings"], json::array({"i"}));
    EXPECT_EQ(withName["diagnostics"],
              json::parse(R"([{"severity":"info","code":"transition_time_arithmetic","message":"m"}])"));
}

// Two reports with the same warnings in another order are different, so lists must be put in order
// before reports are compared.
TEST(FCPXMLReport, EqualityFollowsListOrder)
{
    FCPXMLProfileValidationReport a;
    a.warnings = {QStringLiteral("a"), QStringLiteral("b")};
    FCPXMLProfileValidationReport b = a;
    EXPECT_EQ(a, b);
    b.warnings = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(a, b);
}

TEST(FCPXMLReport, NormalisationJson)
{
    FCPXMLTimeNormalizationResult result;
    result.xml = QStringLiteral("<fcpxml/>\n");
    const json empty = result.jsonObject();
    EXPECT_EQ(empty["success"], true);
    EXPECT_EQ(empty["fcpxml"], "<fcpxml/>\n");
    // The count is never set in this test, so it has to follow from the list: 0 here and 1 after
    // one conversion is added.
    EXPECT_EQ(empty["conversion_count"], 0);
    EXPECT_EQ(empty["conversions"], json::array());

    // The fields are positional: element, source attribute, target attribute, input value and
    // output value. The sample turns 1.5 seconds into the fraction 3/2s.
    result.conversions = {{QStringLiteral("asset-clip"), QStringLiteral("quorvel-offset-seconds"), QStringLiteral("offset"),
                           QStringLiteral("1.5"), QStringLiteral("3/2s")}};
    const json one = result.jsonObject();
    EXPECT_EQ(one["conversion_count"], 1);
    EXPECT_EQ(one["conversions"], json::parse(R"([{"element":"asset-clip","source_attribute":"quorvel-offset-seconds",
        "target_attribute":"offset","input_value":"1.5","output_value":"3/2s"}])"));
}

TEST(FCPXMLReport, ErrorTexts)
{
    using E = FCPXMLProfileError;
    // The name serves only to label a failing row.
    struct Case {
        const char *name;
        E error;
        const char *text;
    } cases[] = {
        {"invalidXML", E::invalidXML(QStringLiteral("bad")), "Invalid FCPXML: bad"},
        {"unresolvedAuthoringTimeFPS", E::unresolvedAuthoringTimeFPS(QStringLiteral("quorvel-start-seconds")),
         "Cannot normalize quorvel-start-seconds because no fps was provided and no sequence format frameDuration could be resolved."},
        {"invalidAuthoringTimeAttribute", E::invalidAuthoringTimeAttribute(QStringLiteral("quorvel-x")),
         "Unsupported Quorvel FCPXML authoring attribute 'quorvel-x'. Use the documented quorvel-*-seconds attributes, then run normalize_fcpxml_times before validation/proposal."},
        {"invalidAuthoringTimeValue", E::invalidAuthoringTimeValue(QStringLiteral("FCPXML time arithmetic overflowed 64-bit range.")),
         "FCPXML time arithmetic overflowed 64-bit range."},
        {"importerValidationFailed", E::importerValidationFailed(QStringLiteral("no")), "Final Cut importer validation failed: no"},
        {"proposalWriteFailed", E::proposalWriteFailed(QStringLiteral("disk")), "Could not write Final Cut proposal: disk"},
        {"emptyXML", E::emptyXML(), "FCPXML is empty."},
        {"missingRoot", E::missingRoot(), "FCPXML root element is missing."},
        {"missingProposalProjectName", E::missingProposalProjectName(), "project_name is required for Final Cut proposals."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
        // A handler that knows only std::exception must get the same text as one that calls
        // description().
        EXPECT_STREQ(c.error.what(), c.text);
    }
}
