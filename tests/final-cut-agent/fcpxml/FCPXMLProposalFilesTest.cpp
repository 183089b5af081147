/*
 * Checks what the proposal and preview writers leave on disk, inside a scratch workspace that each
 * test gets for itself. Raw FCPXML text goes in together with a project name and an importer
 * callback, and a folder under fcp/proposals comes out; the tests read that folder back and
 * compare it with the returned values. Refused writes are caught as FCPXMLProfileError and judged
 * by case or text, after which the folder listing shows that nothing was left behind. Because the
 * importer is passed in as a function, each test decides its verdict.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/FileSystemError.h"
#include "tests/final-cut-agent/fcpxml/OwnDTDs.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace quorvel;
using quorvel::testing::ScratchDir;
using Service = FCPXMLProfileService;

namespace {

// Passes validation as it stands, so a refusal in a test comes from what that test changed or
// passed in. The project is called Old and the sequence has no duration; the first test relies on
// writeProposal filling in both, with 5s taken from the single clip.
const QString validProposal = QStringLiteral(R"(<fcpxml version="1.14">
  <resources>
    <format id="r1" frameDuration="1/30s" width="1920" height="1080"/>
    <asset id="r2" name="Clip" duration="10s" hasVideo="1" hasAudio="1" format="r1"><media-rep src="file:///m/clip.mov"/></asset>
  </resources>
  <library><event name="E"><project name="Old"><sequence format="r1"><spine>
    <asset-clip ref="r2" offset="0s" duration="5s"/>
  </spine></sequence></project></event></library>
</fcpxml>)");

// An ImporterCheck without refusal text and without warnings counts as acceptance.
Service::ImporterCheck acceptAll(const QString &)
{
    return {};
}

// Google Test builds a new fixture for each test, so no proposal folder carries over from one to
// the next. Members are built in declaration order, so dtds exists before the workspace and
// outlives it.
class FCPXMLProposalFiles : public ::testing::Test {
protected:
    QString proposals() const { return workspace.filePath(QStringLiteral("fcp/proposals")); }
    // A proposals folder that does not exist lists as empty, so this also works after a refusal
    // that came before the folder was made.
    QStringList proposalFolders() const { return QDir(proposals()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    quorvel::testing::OwnDTDs dtds;
    ScratchDir workspace;
};

// Runs the write and hands back the error it threw, so that a test can look at its case, payload
// or text. If nothing is thrown the failure is recorded here, and the missingRoot value only
// satisfies the return type. Exceptions of other types pass through to Google Test.
FCPXMLProfileError proposalError(const std::function<void()> &write)
{
    try {
        write();
    } catch (const FCPXMLProfileError &error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return FCPXMLProfileError::missingRoot();
}

} // namespace

TEST_F(FCPXMLProposalFiles, StoresTheNamedDocumentAndItsPreflightReport)
{
    // The importer must see the document after the new name has been put in. Its warnings come
    // back as b, a so that the checks below can tell kept order from sorted order.
    const auto importer = [](const QString &xml) {
        EXPECT_TRUE(xml.contains(QStringLiteral("name=\"My Cut\"")));
        return Service::ImporterCheck{std::nullopt, {QStringLiteral("b"), QStringLiteral("a")}};
    };
    const Service::ProposalWrite written = Service::writeProposal(workspace.path(), validProposal, QStringLiteral("  My Cut \n"), importer);
    EXPECT_TRUE(written.identifier.startsWith(QStringLiteral("proposal-")));
    // Nine digits follow the T: two each for hour, minute and second, then three for milliseconds,
    // so 14:05:09.123 reads 140509123.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^proposal-\\d{4}-\\d{2}-\\d{2}T\\d{9}Z$")).match(written.identifier).hasMatch())
        << written.identifier.toStdString();
    EXPECT_EQ(written.proposedFile, proposals() + QLatin1Char('/') + written.identifier + QStringLiteral("/proposed.fcpxml"));
    EXPECT_EQ(quorvel::testing::fileBytes(written.proposedFile), written.xml.toUtf8());
    EXPECT_TRUE(written.xml.contains(QStringLiteral("<project name=\"My Cut\">")));
    // The stored sequence lasts as long as its storyline.
    EXPECT_TRUE(written.xml.contains(QStringLiteral("<sequence format=\"r1\" duration=\"5s\">"))) << written.xml.toStdString();
    EXPECT_TRUE(written.report.success);
    // The importer's own list keeps its order, while the combined warnings, which include the same
    // texts, are sorted and free of repeats.
    EXPECT_EQ(written.report.importerWarnings, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(written.report.warnings.contains(QStringLiteral("a")));
    EXPECT_EQ(written.report.warnings, Service::sortedUniqueTexts(written.report.warnings));

    const QByteArray preflight = quorvel::testing::fileBytes(proposals() + QLatin1Char('/') + written.identifier + QStringLiteral("/preflight.json"));
    const nlohmann::json json = nlohmann::json::parse(preflight.toStdString());
    EXPECT_EQ(json, written.report.jsonObject());
    EXPECT_EQ(json["project_name"], "My Cut");
    EXPECT_LT(preflight.indexOf("\"errors\""), preflight.indexOf("\"warnings\"")); // keys sorted
}

TEST_F(FCPXMLProposalFiles, ProposalsMadeInOneMillisecondNeverShareAFolder)
{
    QDir().mkpath(proposals());
    const QString base = QStringLiteral("proposal-2025-01-31T140509123Z");
    QStringList identifiers;
    for (int i = 0; i < 3; ++i)
        identifiers << Service::createProposalFolder(proposals(), base).first;
    // The plain name goes to the first caller, and the suffix starts at -2 because it counts the
    // folder itself.
    EXPECT_EQ(identifiers, (QStringList{base, base + QStringLiteral("-2"), base + QStringLiteral("-3")}));
    EXPECT_EQ(proposalFolders().size(), 3);
}

TEST_F(FCPXMLProposalFiles, RejectedProposalsWriteNothing)
{
    EXPECT_EQ(proposalError([&] { Service::writeProposal(workspace.path(), validProposal, QStringLiteral("  "), acceptAll); }).description(),
              QStringLiteral("project_name is required for Final Cut proposals."));
    // Both inputs are blank, and the complaint about the document wins, which fixes the order of
    // the two checks.
    EXPECT_EQ(proposalError([&] { Service::writeProposal(workspace.path(), QStringLiteral(" "), QStringLiteral(" "), acceptAll); }).description(),
              QStringLiteral("FCPXML is empty."));
    QString twoErrors = validProposal;
    // Gives the one clip two errors, a decimal time and an unsupported authoring attribute. The
    // payload holds one message per line, so two messages need at least one line feed.
    twoErrors.replace(QStringLiteral("offset=\"0s\""), QStringLiteral("offset=\"1.5s\" quorvel-x=\"1\""));
    const FCPXMLProfileError invalid = proposalError([&] { Service::writeProposal(workspace.path(), twoErrors, QStringLiteral("C"), acceptAll); });
    EXPECT_EQ(invalid.errorCase(), FCPXMLProfileError::Case::invalidXML);
    EXPECT_TRUE(invalid.description().startsWith(QStringLiteral("Invalid FCPXML: ")));
    EXPECT_GE(invalid.payload().count(QLatin1Char('\n')), 1);
    const auto refuse = [](const QString &) { return Service::ImporterCheck{QStringLiteral("bad clip"), {}}; };
    EXPECT_EQ(proposalError([&] { Service::writeProposal(workspace.path(), validProposal, QStringLiteral("C"), refuse); }).description(),
              QStringLiteral("Final Cut importer validation failed: bad clip"));
    // Covers all the refusals above, including the importer's: the folder may be made only after
    // the importer has accepted.
    EXPECT_EQ(proposalFolders(), QStringList());
}

TEST_F(FCPXMLProposalFiles, PreviewsGoBesideAProposalOrIntoANewFolder)
{
    const Service::PreviewWrite fresh = Service::writePreview(workspace.path(), validProposal, std::nullopt);
    EXPECT_EQ(QDir(proposals() + QLatin1Char('/') + fresh.identifier).entryList(QDir::Files), QStringList{QStringLiteral("preview.yaml")});
    EXPECT_EQ(quorvel::testing::fileBytes(fresh.previewFile), fresh.preview.yaml.toUtf8());

    const Service::ProposalWrite proposal = Service::writeProposal(workspace.path(), validProposal, QStringLiteral("C"), acceptAll);
    const Service::PreviewWrite beside = Service::writePreview(workspace.path(), validProposal, proposal.identifier);
    EXPECT_EQ(beside.identifier, proposal.identifier);
    // Files are listed by name, and the two proposal files must still be there once the preview
    // has joined them.
    EXPECT_EQ(QDir(proposals() + QLatin1Char('/') + proposal.identifier).entryList(QDir::Files),
              (QStringList{QStringLiteral("preflight.json"), QStringLiteral("preview.yaml"), QStringLiteral("proposed.fcpxml")}));

    const QStringList before = proposalFolders();
    // Joined to the proposals path, these would leave it, go two levels down or name the folder
    // itself, as the empty text does. An identifier must be one plain folder name.
    for (const char *unsafe : {"../outside", "a/b", "..", ".", ""}) {
        SCOPED_TRACE(unsafe);
        EXPECT_EQ(proposalError([&] { Service::writePreview(workspace.path(), validProposal, QString::fromLatin1(unsafe)); }).errorCase(),
                  FCPXMLProfileError::Case::proposalWriteFailed);
    }
    // The document is read before the identifier is looked at, so its error comes first.
    EXPECT_EQ(proposalError([&] { Service::writePreview(workspace.path(), QStringLiteral("<fcpxml"), QStringLiteral("a/b")); }).errorCase(),
              FCPXMLProfileError::Case::invalidXML);
    EXPECT_EQ(proposalFolders(), before);
    // Seen from fcp/proposals, ../outside is fcp/outside, so a followed identifier would show up
    // here.
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath(QStringLiteral("fcp/outside"))));
}

TEST_F(FCPXMLProposalFiles, LinksInTheWorkspaceNeverLeadWritesOutside)
{
    ScratchDir outside;
    QDir().mkpath(proposals());
    // This link sits where a proposal folder would be and has a valid name, so checking the
    // identifier's text alone cannot refuse it.
    ASSERT_TRUE(QFile::link(outside.path(), proposals() + QStringLiteral("/linked")));
    EXPECT_EQ(proposalError([&] { Service::writePreview(workspace.path(), validProposal, QStringLiteral("linked")); }).errorCase(),
              FCPXMLProfileError::Case::proposalWriteFailed);

    // The whole proposals folder swapped for a link: neither writer follows it.
    ASSERT_TRUE(QFile::remove(proposals() + QStringLiteral("/linked")));
    ASSERT_TRUE(QDir(proposals()).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), proposals()));
    EXPECT_EQ(proposalError([&] { Service::writePreview(workspace.path(), validProposal, std::nullopt); }).errorCase(),
              FCPXMLProfileError::Case::proposalWriteFailed);
    EXPECT_EQ(proposalError([&] { Service::writeProposal(workspace.path(), validProposal, QStringLiteral("C"), acceptAll); }).errorCase(),
              FCPXMLProfileError::Case::proposalWriteFailed);
    // Hidden entries are listed too, so a leftover dot file in the link's target would also fail
    // the test.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // A linked fcp folder: nothing is made beyond it either.
    ASSERT_TRUE(QFile::remove(proposals()));
    // The real folder has to go first, since a link cannot be made over an existing path.
    ASSERT_TRUE(QDir(workspace.filePath(QStringLiteral("fcp"))).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), workspace.filePath(QStringLiteral("fcp"))));
    EXPECT_EQ(proposalError([&] { Service::writeProposal(workspace.path(), validProposal, QStringLiteral("C"), acceptAll); }).errorCase(),
              FCPXMLProfileError::Case::proposalWriteFailed);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}
