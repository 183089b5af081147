/*
 * Feeds small XML documents to FCPXMLProfileService and checks the serialised text, the recorded
 * conversions and the errors it throws. The table tests run each row under SCOPED_TRACE, so a
 * failure carries the row's name. Many normalisation rows put one element into a template: one
 * template has a sequence with a frame duration, the other has no format at all. Together with the
 * optional fps argument, that decides where the frame grid comes from. Expected errors pass
 * through a helper that turns a throw into a return value, while the rename test calls the service
 * directly.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Service = FCPXMLProfileService;
using Conversion = FCPXMLTimeNormalizationResult::Conversion;

namespace {

// Returns the thrown error by value so that a table row can compare it. If nothing is thrown,
// ADD_FAILURE records the failure without leaving the function, and the missingRoot value only
// gives the caller something to go on with.
FCPXMLProfileError normalizationError(const QString &xml, std::optional<qint64> fps)
{
    try {
        Service::normalizeTimes(xml, fps);
    } catch (const FCPXMLProfileError &error) {
        return error;
    }
    ADD_FAILURE() << "no error for " << xml.toStdString();
    return FCPXMLProfileError::missingRoot();
}

// The sequence points at format r1, whose frames last 1001/30000 s, and %1 takes the element under
// test. With no fps argument this frame duration sets the grid; with one, the argument wins: 1.5 s
// at 30 fps becomes 3/2s (45 frames of 1/30 s), not the 3003/2000s that 45 of these frames would
// last.
const QString ntscSequence = QStringLiteral(R"(<fcpxml version="1.14"><resources><format id="r1" frameDuration="1001/30000s"/></resources>
    <project><sequence format="r1"><spine>%1</spine></sequence></project></fcpxml>)");

} // namespace

// The order under test is a fixed one, not the order in which the attributes are written. Duration
// is converted before a centred cut because the cut needs it: the offset is the cut minus half the
// duration, so a cut at 10 with a duration of 1 gives 19/2s.
TEST(FCPXMLNormalization, ConvertsAuthoringSecondsInOrder)
{
    struct Case {
        const char *name;
        const char *element;
        std::optional<qint64> fps;
        const char *expectedElement;
        // Each entry holds the element, the authoring attribute, the attribute it became, the text
        // as written and the resulting time. The list is compared with its order, so it pins the
        // order of processing too.
        QList<Conversion> conversions;
    };
    // Seconds snap to the nearest frame and are then written as a reduced fraction: 0.51 s at 30
    // fps is 15.3 frames, so 15 frames or 1/2s. On the sequence's own grid 1 s is about 29.97
    // frames, so 30 frames of 1001/30000 s, or 1001/1000s. A centred cut may still land between
    // frames: 10 minus half of 31/30 is 569/60s, which is not a multiple of 1/30.
    const Case cases[] = {
        {"offset 1.5 at 30 fps", R"(<asset-clip ref="r2" quorvel-offset-seconds="1.5"/>)", 30,
         R"(<asset-clip ref="r2" offset="3/2s"/>)",
         {{"asset-clip", "quorvel-offset-seconds", "offset", "1.5", "3/2s"}}},
        {"duration before centered cut", R"(<transition quorvel-centered-cut-seconds="10" quorvel-duration-seconds="1"/>)", 30,
         R"(<transition duration="1s" offset="19/2s"/>)",
         {{"transition", "quorvel-duration-seconds", "duration", "1", "1s"},
          {"transition", "quorvel-centered-cut-seconds", "offset", "10", "19/2s"}}},
        {"centered cut on an existing duration", R"(<transition duration="31/30s" quorvel-centered-cut-seconds="10"/>)", 30,
         R"(<transition duration="31/30s" offset="569/60s"/>)",
         {{"transition", "quorvel-centered-cut-seconds", "offset", "10", "569/60s"}}},
        {"sequence frame rate", R"(<asset-clip quorvel-start-seconds="1"/>)", std::nullopt,
         R"(<asset-clip start="1001/1000s"/>)", {{"asset-clip", "quorvel-start-seconds", "start", "1", "1001/1000s"}}},
        {"nearest frame", R"(<clip quorvel-start-seconds="0.51"/>)", 30, R"(<clip start="1/2s"/>)",
         {{"clip", "quorvel-start-seconds", "start", "0.51", "1/2s"}}},
        {"existing attribute keeps its place", R"(<clip start="0s" name="c" quorvel-start-seconds="2" quorvel-time-seconds="1"/>)", 30,
         R"(<clip start="2s" name="c" time="1s"/>)",
         {{"clip", "quorvel-start-seconds", "start", "2", "2s"}, {"clip", "quorvel-time-seconds", "time", "1", "1s"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPXMLTimeNormalizationResult result = Service::normalizeTimes(ntscSequence.arg(QLatin1String(c.element)), c.fps);
        // Only the element is matched, since the whole document is written out again with its own
        // layout. The match also pins attribute order: a target that already exists is overwritten
        // in place, a new one goes after the others.
        EXPECT_TRUE(result.xml.contains(QLatin1String(c.expectedElement))) << result.xml.toStdString();
        EXPECT_FALSE(result.xml.contains(QStringLiteral("quorvel-")));
        EXPECT_EQ(result.conversions, c.conversions);
    }
}

// A missing fps is no error here, because nothing needs a frame grid. The output still changes:
// the encoding is written in upper case, standalone is dropped, children are indented by two
// spaces and the two final newlines become one.
TEST(FCPXMLNormalization, WithoutAuthoringAttributesTheDocumentIsReserialised)
{
    const FCPXMLTimeNormalizationResult result =
        Service::normalizeTimes(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><fcpxml><project/></fcpxml>\n\n"), std::nullopt);
    EXPECT_EQ(result.xml, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml>\n  <project/>\n</fcpxml>\n"));
    EXPECT_TRUE(result.conversions.isEmpty());
}

// Several rows break more than one rule and so pin which check comes first. An unsupported
// attribute is reported even though no frame rate is available either, and a bad fps is rejected
// even when the document has nothing to convert.
TEST(FCPXMLNormalization, Failures)
{
    using Case = FCPXMLProfileError::Case;
    struct Row {
        const char *name;
        QString xml;
        std::optional<qint64> fps;
        Case errorCase;
        const char *description;
    };
    // There is no sequence or format here, so only the fps argument can supply a frame rate.
    const QString noFormat = QStringLiteral("<fcpxml><spine>%1</spine></fcpxml>");
    // The two size rows fail at different steps. At 30 fps, 1e18 s would be 3e19 frames, more than
    // the 64-bit maximum of about 9.2e18, so snapping fails. On the sequence grid 1e17 s is about
    // 3e18 frames, which fits, but multiplying that by 1001 for the fraction overflows.
    const Row rows[] = {
        {"fps zero", noFormat.arg(QString()), 0, Case::invalidAuthoringTimeValue, "fps must be a positive integer."},
        {"fps negative", noFormat.arg(QString()), -5, Case::invalidAuthoringTimeValue, "fps must be a positive integer."},
        {"empty text", QString(), 30, Case::invalidXML, "Invalid FCPXML: XML error at line 1: Document is empty"},
        {"malformed sequence frame duration",
         QStringLiteral(R"(<fcpxml><format id="r1" frameDuration="1001/30000"/><sequence format="r1"/></fcpxml>)"), std::nullopt,
         Case::invalidAuthoringTimeValue, "expected FCPXML time ending in 's', got '1001/30000'"},
        {"unsupported after a supported one", noFormat.arg(QStringLiteral(R"(<clip quorvel-start-seconds="1" quorvel-speed-seconds="2"/>)")),
         std::nullopt, Case::invalidAuthoringTimeAttribute,
         "Unsupported Quorvel FCPXML authoring attribute 'quorvel-speed-seconds'. Use the documented quorvel-*-seconds attributes, then run normalize_fcpxml_times before validation/proposal."},
        {"no frame rate", noFormat.arg(QStringLiteral(R"(<clip quorvel-time-seconds="1" quorvel-start-seconds="2"/>)")), std::nullopt,
         Case::unresolvedAuthoringTimeFPS,
         "Cannot normalize quorvel-start-seconds because no fps was provided and no sequence format frameDuration could be resolved."},
        {"both offsets", noFormat.arg(QStringLiteral(R"(<gap quorvel-offset-seconds="1" quorvel-centered-cut-seconds="2" duration="1s"/>)")), 30,
         Case::invalidAuthoringTimeValue,
         "<gap> sets both quorvel-centered-cut-seconds and quorvel-offset-seconds, which both resolve to 'offset'. Provide only one."},
        {"cut without duration", noFormat.arg(QStringLiteral(R"(<gap quorvel-centered-cut-seconds="2"/>)")), 30, Case::invalidAuthoringTimeValue,
         "quorvel-centered-cut-seconds requires either quorvel-duration-seconds or an existing duration attribute."},
        {"not a number", noFormat.arg(QStringLiteral(R"(<gap quorvel-start-seconds="1.5s"/>)")), 30, Case::invalidAuthoringTimeValue,
         "Quorvel FCPXML authoring seconds must be a finite decimal number, got '1.5s'."},
        {"too large", noFormat.arg(QStringLiteral(R"(<gap quorvel-start-seconds="1e18"/>)")), 30, Case::invalidAuthoringTimeValue,
         "Quorvel FCPXML authoring seconds are too large to snap to a frame grid."},
        {"overflow", ntscSequence.arg(QStringLiteral(R"(<gap quorvel-start-seconds="1e17"/>)")), std::nullopt,
         Case::invalidAuthoringTimeValue, "FCPXML time arithmetic overflowed 64-bit range."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const FCPXMLProfileError error = normalizationError(row.xml, row.fps);
        EXPECT_EQ(error.errorCase(), row.errorCase);
        if (row.description) {
            EXPECT_EQ(error.description(), QString::fromUtf8(row.description));
        }
    }
}

// The middle run holds a single space between two words. It must come out as a character
// reference, since a bare space could be dropped as layout by a reader that ignores blank text,
// joining the words.
TEST(FCPXMLNormalization, TitleRunSpacesSurvive)
{
    const FCPXMLTimeNormalizationResult result = Service::normalizeTimes(
        QStringLiteral(R"(<fcpxml><title quorvel-offset-seconds="1"><text><text-style ref="a">Hi</text-style><text-style ref="b"> </text-style><text-style ref="c">there</text-style></text></title></fcpxml>)"),
        25);
    EXPECT_TRUE(result.xml.contains(QStringLiteral(R"(<text-style ref="b">&#32;</text-style>)"))) << result.xml.toStdString();
}

TEST(FCPXMLProposalRename, RenamesTheFirstProjectOnly)
{
    struct Case {
        const char *name;
        const char *xml;
        // A fragment that must occur in the output. In the row with two projects it spans a line
        // break, so the two spaces before the second project are part of the expected text and
        // must match the serialiser's indentation.
        const char *expected;
    } cases[] = {
        {"adds a name after the other attributes", R"(<fcpxml><project uid="u"/></fcpxml>)", R"(<project uid="u" name="My Cut"/>)"},
        {"keeps the position of an existing name", R"(<fcpxml><project name="Old" uid="u"/></fcpxml>)", R"(<project name="My Cut" uid="u"/>)"},
        {"first of two", R"(<fcpxml><project name="A"/><project name="B"/></fcpxml>)", R"(<project name="My Cut"/>
  <project name="B"/>)"},
        {"root project", R"(<project/>)", R"(<project name="My Cut"/>)"},
        {"nothing else changes", R"(<fcpxml><project><sequence duration="100s" tcStart="0s"><spine><gap offset="0s" duration="5s"/></spine></sequence></project></fcpxml>)",
         R"(<sequence duration="100s" tcStart="0s">)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString renamed = Service::renamedProposal(QString::fromUtf8(c.xml), QStringLiteral("My Cut"));
        EXPECT_TRUE(renamed.contains(QString::fromUtf8(c.expected))) << renamed.toStdString();
        // None of the inputs has an XML declaration, so it has to come from the serialiser.
        EXPECT_TRUE(renamed.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")));
        EXPECT_TRUE(renamed.endsWith(QStringLiteral(">\n")) && !renamed.endsWith(QStringLiteral("\n\n")));
    }
    // Without a project the rename must throw and not return the document unchanged; ADD_FAILURE
    // is reached only if it returns.
    try {
        Service::renamedProposal(QStringLiteral("<fcpxml/>"), QStringLiteral("X"));
        ADD_FAILURE() << "renamed a document without a project";
    } catch (const FCPXMLProfileError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid FCPXML: Cannot rename proposal because no <project> exists."));
    }
}
