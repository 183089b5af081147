/*
 * Runs whole documents through validation and checks the report: success flag, errors, warnings,
 * diagnostics and counts. One timeline with several deliberate mistakes serves as the base, and a
 * repaired copy of it shows that those mistakes alone caused the failure. Other tests cover a
 * wrong root element, input that cannot be parsed, the ordering of messages, and a folder of
 * sample documents that must pass without warnings.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "tests/final-cut-agent/fcpxml/OwnDTDs.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quorvel;
using Service = FCPXMLProfileService;

namespace {

// GoogleTest builds a new fixture object for each test, so the DTD member exists before the body
// runs and is destroyed after it. Tests that call validate belong on this fixture.
class FCPXMLValidation : public ::testing::Test {
protected:
    quorvel::testing::OwnDTDs dtds;
};

// The mistakes are an asset with an empty ID, a title whose ref names an asset instead of an
// effect, and a still image starting at 0s. The transition without an offset leads to a
// diagnostic. Tests below replace exact pieces of this text, so edit both together.
const QString stillTimeline = QStringLiteral(R"(<fcpxml version="1.14">
  <resources>
    <format id="r1" frameDuration="1/30s" width="1920" height="1080"/>
    <format id="r0"/>
    <asset id="r2" name="Clip" duration="10s" hasVideo="1" hasAudio="1" format="r1"><media-rep src="file:///m/clip.mov"/></asset>
    <asset id="r3" name="Logo" hasVideo="1" format="r0"><media-rep src="file:///m/logo.png"/></asset>
    <asset id="" name="nameless"/>
  </resources>
  <library><event name="E"><project name=" My Cut "><sequence format="r1"><spine>
    <asset-clip ref="r2" offset="0s" duration="5s"><title ref="r2" lane="1" duration="1s"/></asset-clip>
    <transition duration="1s"/>
    <asset-clip ref="r2" offset="5s" duration="5s">
      <spine lane="1"><video ref="r3" offset="0s" start="0s" duration="2s"/></spine>
    </asset-clip>
  </spine></sequence></project></event></library>
</fcpxml>)");

} // namespace

TEST_F(FCPXMLValidation, ReportsEveryRuleSortedAndOnce)
{
    const FCPXMLProfileValidationReport report = Service::validate(stillTimeline);
    EXPECT_FALSE(report.success);
    // The name is reported with its blanks, not trimmed.
    EXPECT_EQ(report.projectName, QStringLiteral(" My Cut "));
    // Only r2 and r3 count: formats are left out, and so is the asset with the empty ID.
    EXPECT_EQ(report.resourceCount, 2);
    // Two asset-clips, the title, the transition and the video; the nested spine is not counted.
    EXPECT_EQ(report.timelineElementCount, 5);
    const QString stillStart = QStringLiteral("<video (offset=\"0s\" start=\"0s\" ref=\"r3\")> references still-image asset 'r3' but has start=\"0s\". Timeline still-image <video> placements must use start=\"3600s\" (or a semantically equivalent rational value).");
    EXPECT_EQ(report.errors.count(stillStart), 1) << report.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.errors.contains(QStringLiteral("<title> references missing effect resource 'r2'.")));
    // Sorting and removing duplicates again must change nothing, which proves the report is
    // already in that form.
    EXPECT_EQ(report.errors, Service::sortedUniqueTexts(report.errors));
    ASSERT_EQ(report.diagnostics.size(), 1);
    EXPECT_EQ(report.diagnostics[0].code, QStringLiteral("transition_time_arithmetic"));
    EXPECT_TRUE(report.importerWarnings.isEmpty());
}

TEST_F(FCPXMLValidation, AValidDocumentSucceedsWithAdvice)
{
    // QString::replace does nothing when its pattern is absent, so a changed base text would show
    // up only as failures further down. The transition stays in and does not prevent success.
    QString valid = stillTimeline;
    valid.replace(QStringLiteral("<title ref=\"r2\" lane=\"1\" duration=\"1s\"/>"), QString())
        .replace(QStringLiteral("start=\"0s\" duration=\"2s\""), QStringLiteral("start=\"3600s\" duration=\"2s\""))
        .replace(QStringLiteral("<asset id=\"\" name=\"nameless\"/>"), QString());
    const FCPXMLProfileValidationReport report = Service::validate(valid);
    EXPECT_TRUE(report.success) << report.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.errors.isEmpty());
    // One less than in the faulty timeline, because the title was removed.
    EXPECT_EQ(report.timelineElementCount, 4);
}

TEST_F(FCPXMLValidation, DocumentLevelRules)
{
    const FCPXMLProfileValidationReport wrongRoot = Service::validate(QStringLiteral("<library><event/></library>"));
    // A wrong root does not end validation, so the missing elements are reported too. The order is
    // that of the sorted texts, not of the checks.
    EXPECT_EQ(wrongRoot.errors, (QStringList{QStringLiteral("DTD validation could not run because the root element is not <fcpxml>."),
                                             QStringLiteral("FCPXML must include a <project>."),
                                             QStringLiteral("FCPXML must include a <sequence>."),
                                             QStringLiteral("FCPXML must include a <spine>."),
                                             QStringLiteral("Root element must be <fcpxml>.")}));
    EXPECT_EQ(wrongRoot.warnings,
              QStringList{QStringLiteral("No <asset> resources were found. Text-only timelines are allowed, but media previews may be empty.")});
    EXPECT_EQ(wrongRoot.resourceCount, 0);
    // A missing project gives no value, which differs from a project with an empty name.
    EXPECT_EQ(wrongRoot.projectName, std::nullopt);
}

TEST_F(FCPXMLValidation, UnreadableInputGivesAFailureReport)
{
    // A mismatched tag, a null string, and a lone high surrogate, which has no UTF-8 form and so
    // fails before any XML is parsed.
    for (const QString &input : {QStringLiteral("<fcpxml><project></fcpxml>"), QString(), QString(QChar(0xD800))}) {
        const FCPXMLProfileValidationReport report = Service::validate(input);
        EXPECT_FALSE(report.success);
        // Exactly one error is expected: the document-level rules do not run on input that could
        // not be read. As an ASSERT it also guards the index below.
        ASSERT_EQ(report.errors.size(), 1);
        EXPECT_TRUE(report.errors[0].startsWith(QStringLiteral("Invalid FCPXML: "))) << report.errors[0].toStdString();
        EXPECT_TRUE(report.warnings.isEmpty());
        EXPECT_EQ(report.resourceCount, 0);
        EXPECT_EQ(report.timelineElementCount, 0);
    }
    EXPECT_EQ(Service::validate(QString(QChar(0xD800))).errors[0], QStringLiteral("Invalid FCPXML: Input could not be encoded as UTF-8."));
}

TEST(FCPXMLSorting, ScalarOrderOfComposedTexts)
{
    // U+FB01 sorts after U+1F600 in UTF-16 units but before it as a scalar value.
    const QString ligature = QString(QChar(0xFB01));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // The two spellings of é, one composed and one with a combining accent, count as equal, and
    // the one seen first is kept unchanged. With the repeated "b", six inputs leave four.
    EXPECT_EQ(Service::sortedUniqueTexts({emoji, ligature, QStringLiteral("b"), QStringLiteral("e\u0301"), QStringLiteral("\u00e9"), QStringLiteral("b")}),
              (QStringList{QStringLiteral("b"), QStringLiteral("e\u0301"), ligature, emoji}));
}

// Documents in the shapes Final Cut writes, FCPXML 1.8 to 1.14: generators on a fractional grid,
// stills at the one-hour start, containers, storylines, roles, 25i, DF.
TEST_F(FCPXMLValidation, DocumentsFinalCutWritesPass)
{
    const QString folder = quorvel::testing::sourceDir() + QStringLiteral("/tests/fixtures/fcpxml-documents");
    const QStringList documents = QDir(folder).entryList({QStringLiteral("*.fcpxml")}, QDir::Files, QDir::Name);
    // Without this check a missing or empty folder would let the test pass without validating a
    // single document.
    ASSERT_FALSE(documents.isEmpty());
    for (const QString &name : documents) {
        SCOPED_TRACE(name.toStdString());
        const FCPXMLProfileValidationReport report =
            Service::validate(QString::fromUtf8(quorvel::testing::fileBytes(folder + u'/' + name)));
        EXPECT_TRUE(report.success) << report.errors.join(QLatin1Char('\n')).toStdString();
        // Stricter than success, which does not by itself rule out warnings.
        EXPECT_EQ(report.warnings, QStringList());
    }
}
