/*
 * Exercises the workspace service's handling of FCPXML: cutting one project out of a raw library
 * export, reading the recorded library document, writing documents and thread snapshots, and
 * bootstrapping a workspace's metadata. The extraction tests run on the two in-memory documents
 * below and touch no workspace. The other tests each build their own ScratchDir, so they share no
 * files and need no order among themselves, but within a test the steps build on the files that
 * earlier steps left. Refusals are caught with expectThrows and compared as error values, error
 * cases or description texts.
 */
#include "WorkspaceTestSupport.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/TestEnvironment.h"

using namespace quorvel;
using namespace quorvel::testing;
using Service = QuorvelFinalCutWorkspaceService;

namespace {

// Two events; "Cut 1" exists in both, "Solo" only in Day 2 (with blanks in its name).
const QString library = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" name="FFVideoFormat1080p25" frameDuration="100/2500s" width="1920" height="1080"/>
    <asset id="r2" name="unused &amp; kept" start="0s" duration="10s"/>
  </resources>
  <library location="file:///Volumes/Media/Trip.fcpbundle/" colorProcessing="standard">
    <event name="Day 1" uid="E1">
      <asset-clip ref="r2" name="clip in event"/>
      <project name="Cut 1" uid="P1" modDate="2025-01-31">
        <sequence format="r1" duration="10s"><spine><gap name="Gap  two spaces" duration="10s"/></spine></sequence>
      </project>
    </event>
    <event name="Day 2" uid="E2">
      <project name="Cut 1" uid="P2"><sequence format="r1"/></project>
      <project name=" Solo " uid="P3"><sequence format="r1"/></project>
    </event>
  </library>
  <library location="file:///Other.fcpbundle/"><event name="X"><project name="Elsewhere"/></event></library>
</fcpxml>
)");

// The blanks in " Only " let tests see that the reported name is trimmed. With one project in the
// whole document, it can be found without giving any name.
const QString singleProject = QStringLiteral(
    "<fcpxml version=\"1.11\"><resources/><library><event name=\"E\"><project name=\" Only \"><sequence/></project>"
    "</event></library></fcpxml>");

} // namespace

TEST(ProjectXML, CutsOneProjectWithAllResourcesAndItsEventAttributes)
{
    // The event is given as " Day 1 " and must still match "Day 1". It is needed here because "Cut
    // 1" also exists in Day 2.
    const auto extracted = Service::extractProjectXML(library, QStringLiteral("Cut 1"), QStringLiteral(" Day 1 "),
                                                      QStringLiteral("project"));
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->projectName, QStringLiteral("Cut 1"));
    const QString &xml = extracted->xml;
    // Canonicalising the result again changes nothing, so callers can compare or hash it without
    // another pass.
    EXPECT_EQ(xml, FCPXMLProfileService::canonicalXMLString(xml));
    EXPECT_TRUE(xml.contains(QStringLiteral("<fcpxml version=\"1.11\">")));
    // Resources are copied whole, not filtered by use: nothing inside P1 refers to r2. The escaped
    // ampersand must also survive parsing and writing.
    EXPECT_TRUE(xml.contains(QStringLiteral("name=\"unused &amp; kept\""))) << xml.toStdString();
    // The enclosing library and event are rebuilt with their own attributes, so the cut document
    // still tells where the project came from.
    EXPECT_TRUE(xml.contains(QStringLiteral("<library location=\"file:///Volumes/Media/Trip.fcpbundle/\" colorProcessing=\"standard\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<event name=\"Day 1\" uid=\"E1\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("uid=\"P1\" modDate=\"2025-01-31\"")));
    // The double blank is part of an attribute value, so canonical formatting must not collapse
    // it.
    EXPECT_TRUE(xml.contains(QStringLiteral("Gap  two spaces")));
    // What goes is everything beside the chosen project: its sibling clip in the same event, the
    // project of the same name in Day 2, and the second library.
    EXPECT_FALSE(xml.contains(QStringLiteral("clip in event")));
    EXPECT_FALSE(xml.contains(QStringLiteral("P2")));
    EXPECT_FALSE(xml.contains(QStringLiteral("Elsewhere")));
    // The FCPXML DTD puts resources ahead of library, so the order of the two matters as well as
    // their presence.
    EXPECT_LT(xml.indexOf(QStringLiteral("<resources>")), xml.indexOf(QStringLiteral("<library")));
}

// The workspace kind decides first whether there is a project to cut; only then do the names and
// the number of matching projects count. The kind is trimmed and compared without regard to letter
// case, as "  LiBrArY\n" shows.
TEST(ProjectXML, ScopesNamesAndAmbiguity)
{
    // A library or event workspace gets no project document, and the export is not even parsed.
    EXPECT_EQ(Service::extractProjectXML(QStringLiteral("not xml"), std::nullopt, std::nullopt, QStringLiteral("  LiBrArY\n")),
              std::nullopt);
    EXPECT_EQ(Service::extractProjectXML(QStringLiteral("not xml"), std::nullopt, std::nullopt, QStringLiteral("Event")),
              std::nullopt);

    // Without a name or an event the lone project is taken, and its name is reported as "Only",
    // without the blanks it has in the XML.
    const auto only = Service::extractProjectXML(singleProject, std::nullopt, std::nullopt, QStringLiteral("project"));
    ASSERT_TRUE(only);
    EXPECT_EQ(only->projectName, QStringLiteral("Only"));

    // "Solo" finds the project stored as " Solo ", since blanks around names in the export don't
    // count. One match in all events is enough, so no event is needed, and a missing workspace
    // kind does not suppress the extraction as library or event would.
    const auto solo = Service::extractProjectXML(library, QStringLiteral("Solo"), std::nullopt, std::nullopt);
    ASSERT_TRUE(solo);
    EXPECT_TRUE(solo->xml.contains(QStringLiteral("uid=\"P3\"")));

    struct Case {
        const char *name;
        std::optional<QString> project;
        std::optional<QString> event;
        // Compared as a whole value, so the names carried by the error must be right as well as
        // its case.
        WorkspaceError expected;
    };
    // "Cut 1" without an event matches both P1 and P2 and is ambiguous. "cut 1" matches neither,
    // because project names are case-sensitive. A null QString counts as no name, just like
    // nullopt, and then anything but exactly one candidate asks for a name: the whole export has
    // several, and the event "Nowhere" has none.
    const Case cases[] = {
        {"same name in two events", QStringLiteral("Cut 1"), std::nullopt,
         WorkspaceError::activeProjectAmbiguous(QStringLiteral("Cut 1"), std::nullopt)},
        {"letter case differs", QStringLiteral("cut 1"), QStringLiteral("Day 1"),
         WorkspaceError::activeProjectNotFound(QStringLiteral("cut 1"), QStringLiteral("Day 1"))},
        {"no name and several projects", std::nullopt, std::nullopt, WorkspaceError::missingCurrentProjectName()},
        {"no name and none in the event", QString(), QStringLiteral("Nowhere"), WorkspaceError::missingCurrentProjectName()},
    };
    for (const Case &c : cases) {
        const auto error = expectThrows<WorkspaceError>(
            [&] { Service::extractProjectXML(library, c.project, c.event, QStringLiteral("project")); });
        EXPECT_EQ(error, c.expected) << c.name << ": " << error.description().toStdString();
    }
    // The wording is fixed too: with no event given, the message mentions none.
    EXPECT_EQ(expectThrows<WorkspaceError>([&] {
                  Service::extractProjectXML(library, QStringLiteral("Cut 1"), std::nullopt, std::nullopt);
              }).description(),
              QStringLiteral("Raw Final Cut FCPXML contains multiple Projects named 'Cut 1'."));

    // An event without a name attribute does not match a requested event, even if it holds the
    // right project. This time the message names both the project and the event.
    const QString unnamedEvents = QStringLiteral("<fcpxml><library><event><project name=\"A\"/></event></library></fcpxml>");
    EXPECT_EQ(expectThrows<WorkspaceError>([&] {
                  Service::extractProjectXML(unnamedEvents, QStringLiteral("A"), QStringLiteral("E"), std::nullopt);
              }).description(),
              QStringLiteral("Raw Final Cut FCPXML does not contain Project 'A' in Event 'E'."));
}

TEST(ProjectXML, RefusesDocumentsThatAreNotLibraryExports)
{
    // Each document gets one step further than the one before: the first does not parse, the
    // second parses but has the wrong root, and the third has the right root but no library. The
    // detail text tells the three apart.
    const std::pair<const char *, const char *> cases[] = {
        {"<fcpxml><library>", "Could not parse raw exporter XML."},
        {"<library/>", "Missing <fcpxml> root element."},
        {"<fcpxml><resources/></fcpxml>", "Missing <library> element."},
    };
    for (const auto &[xml, detail] : cases) {
        const auto error = expectThrows<WorkspaceError>(
            [&] { Service::extractProjectXML(QString::fromUtf8(xml), QStringLiteral("A"), std::nullopt, std::nullopt); });
        EXPECT_EQ(error, WorkspaceError::invalidFCPXML(QString::fromUtf8(detail))) << xml;
    }
    // projectXML returns the text itself instead of an optional, and a blank project name is an
    // error here, not a request to pick the only project.
    EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::projectXML(library, QStringLiteral("  "), std::nullopt); }),
              WorkspaceError::missingCurrentProjectName());
    // Trimmed, " Cut 1 " fits two projects, and the event decides for the one with uid P2.
    EXPECT_TRUE(Service::projectXML(library, QStringLiteral(" Cut 1 "), QStringLiteral("Day 2")).contains(QStringLiteral("P2")));
}

// Reading goes through the path recorded in the metadata, so the test first varies the file at the
// usual place and then the recorded path.
TEST(ProjectXML, ReadsTheAuthoritativeDocument)
{
    ScratchDir scratch;
    makeWorkspace(scratch.path());
    const QuorvelFinalCutWorkspacePaths paths(scratch.path());
    // makeWorkspace leaves no library file behind, so the first read reports it as missing, with
    // its full path.
    EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::readCurrentProjectXML(scratch.path()); }),
              WorkspaceError::missingCurrentXML(paths.currentLibraryXML));
    writeFile(paths.currentLibraryXML, "<fcpxml>é</fcpxml>");
    EXPECT_EQ(Service::readCurrentProjectXML(scratch.path()), QStringLiteral("<fcpxml>é</fcpxml>"));
    // The byte 0xff never occurs in valid UTF-8. Decoding must fail rather than put a replacement
    // character into the text. The hex escape ends at "<", which is no hex digit.
    writeFile(paths.currentLibraryXML, "<fcpxml>\xff</fcpxml>");
    EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::readCurrentProjectXML(scratch.path()); }),
              WorkspaceError::unreadableUTF8(paths.currentLibraryXML));

    auto metadata = Service::loadMetadata(scratch.path());
    // Blanks and capitals do not hide the shared project snapshot: the path is still recognised
    // and refused. The error carries the trimmed path with its letter case kept.
    metadata.authoritativeDocument.path = QStringLiteral("  FCP/Current_Project.fcpxml ");
    Service::writeMetadata(metadata, paths.metadata);
    EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::readCurrentProjectXML(scratch.path()); }),
              WorkspaceError::rejectedSharedSnapshotPath(QStringLiteral("FCP/Current_Project.fcpxml")));

    // A path that climbs out of the workspace is refused, the file beside it never read.
    const QString inner = scratch.filePath("inner");
    // The second workspace lies one level down, so that "fcp/../../outside.fcpxml" leads from
    // inner/fcp to inner, then to the scratch folder, and ends at a file that really exists. The
    // refusal therefore can't come from a missing file. The error shows the joined path with its
    // dots unresolved.
    makeWorkspace(inner);
    writeFile(scratch.filePath("outside.fcpxml"), "<fcpxml>secret</fcpxml>");
    auto innerMetadata = Service::loadMetadata(inner);
    innerMetadata.authoritativeDocument.path = QStringLiteral("fcp/../../outside.fcpxml");
    Service::writeMetadata(innerMetadata, QuorvelFinalCutWorkspacePaths(inner).metadata);
    EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::readCurrentProjectXML(inner); }),
              WorkspaceError::invalidWorkspacePath(inner + QStringLiteral("/fcp/../../outside.fcpxml")));
}

TEST(ProjectXML, WritesToolDocumentsOnlyInsideTheWorkspace)
{
    ScratchDir scratch;
    const QString notWorkspace = scratch.filePath(QStringLiteral("plain"));
    QDir().mkpath(notWorkspace);
    // The folder exists but was never made a workspace, so the write is refused and no document
    // appears in it.
    EXPECT_EQ(expectThrows<WorkspaceError>([&] {
                  Service::writeFCPXMLDocument(notWorkspace, QStringLiteral("fcp/snapshots/cut.fcpxml"), singleProject);
              }).errorCase(),
              WorkspaceError::Case::notFinalCutWorkspace);
    EXPECT_FALSE(QFileInfo::exists(notWorkspace + QStringLiteral("/fcp/snapshots/cut.fcpxml")));

    const QString workspace = scratch.filePath(QStringLiteral("ws"));
    makeWorkspace(workspace);
    // The missing folder "new" is created on the way. The return value is the canonical text that
    // went into the file, not the text passed in.
    const QString written = Service::writeFCPXMLDocument(workspace, QStringLiteral("fcp/snapshots/new/cut.fcpxml"), singleProject);
    EXPECT_EQ(readFile(workspace + QStringLiteral("/fcp/snapshots/new/cut.fcpxml")), written.toUtf8());
    EXPECT_EQ(written, FCPXMLProfileService::canonicalXMLString(singleProject));

    // An agent can point a folder of its workspace somewhere else; writes never follow it out.
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // The path used below contains no "..", so comparing path texts would let it through; the link
    // has to be resolved to see that it leaves the workspace. Without the link the refusal would
    // prove nothing, hence ASSERT.
    ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/fcp/proposals/escape")));
    const auto refused = expectThrows<WorkspaceError>([&] {
        Service::writeFCPXMLDocument(workspace, QStringLiteral("fcp/proposals/escape/cut.fcpxml"), singleProject);
    });
    EXPECT_EQ(refused.errorCase(), WorkspaceError::Case::invalidWorkspacePath);
    // The refusal must come before anything is created, so the folder behind the link stays empty.
    EXPECT_TRUE(QDir(outside).isEmpty());

    // A link that stays inside the workspace is fine.
    ASSERT_TRUE(QFile::link(workspace + QStringLiteral("/fcp/snapshots"), workspace + QStringLiteral("/fcp/threads/alias")));
    // The alias resolves to fcp/snapshots, so the file written through it must turn up there.
    Service::writeFCPXMLDocument(workspace, QStringLiteral("fcp/threads/alias/b.fcpxml"), singleProject);
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/fcp/snapshots/b.fcpxml")));
}

// Both calls use the same thread id and so the same folder. The second one has no project and must
// delete the first one's project.fcpxml, or a new library snapshot would stand beside a project
// from an earlier turn.
TEST(ProjectXML, ThreadSnapshotsDropAStaleProject)
{
    ScratchDir scratch;
    const QUuid thread = QUuid::createUuid();
    const auto withProject = Service::writeThreadSnapshots(scratch.path(), thread, library, singleProject);
    const QString folder = scratch.path() + QStringLiteral("/fcp/threads/") + uuidTextLowercase(thread);
    EXPECT_EQ(withProject.librarySnapshotURL, folder + QStringLiteral("/library.fcpxml"));
    EXPECT_EQ(withProject.projectSnapshotURL, folder + QStringLiteral("/project.fcpxml"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/library.fcpxml")), FCPXMLProfileService::canonicalXMLString(library).toUtf8());

    const auto withoutProject = Service::writeThreadSnapshots(scratch.path(), thread, library, std::nullopt);
    EXPECT_EQ(withoutProject.projectSnapshotURL, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/project.fcpxml")));
}

TEST(ProjectXML, BootstrapNamesTheOnlyProjectAndRepointsOlderMetadata)
{
    ScratchDir scratch;
    // The clock is passed in, so times can be compared exactly: the record is made at 08:00 and
    // changed at 08:01.
    const QDateTime now(QDate(2025, 2, 1), QTime(8, 0), Qt::UTC);
    WorkspaceBootstrapHost host;
    host.libraryPath = QStringLiteral("/L/Trip.fcpbundle");
    host.contextKind = QStringLiteral("project");
    const auto made = Service::bootstrapWorkspace(scratch.path(), singleProject, host, {}, now);
    // The host came without a project name, so it is filled in from the only project in the XML.
    EXPECT_EQ(made.host.projectName, QStringLiteral("Only"));
    // The hash is taken over the canonical text, not over the XML as passed in.
    EXPECT_EQ(made.authoritativeDocument.sourceHash,
              Service::sha256Hex(FCPXMLProfileService::canonicalXMLString(singleProject)));
    EXPECT_EQ(Service::loadMetadata(scratch.path()), made);
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath(QStringLiteral("ASSET_MANIFEST.md"))));

    // The same host fails with this export, which has several projects to choose from. A separate
    // folder keeps the record made above out of it.
    EXPECT_EQ(expectThrows<WorkspaceError>([&] {
                  ScratchDir other;
                  Service::bootstrapWorkspace(other.path(), library, host, {}, now);
              }),
              WorkspaceError::missingCurrentProjectName());

    // Only the recorded path differs. Bootstrapping points it back at the library file and moves
    // modifiedAt to 08:01, while the workspace id must stay.
    auto older = made;
    older.authoritativeDocument.path = QStringLiteral("raw_source.fcpxml");
    Service::writeMetadata(older, QuorvelFinalCutWorkspacePaths(scratch.path()).metadata);
    const QDateTime later = now.addSecs(60);
    const auto repointed = Service::bootstrapWorkspace(scratch.path(), singleProject, host, {}, later);
    EXPECT_EQ(repointed.workspaceId, made.workspaceId);
    EXPECT_EQ(repointed.authoritativeDocument.path, QStringLiteral("fcp/current_library.fcpxml"));
    EXPECT_EQ(repointed.modifiedAt, later);
    // Nothing is left to change now, so the record comes back equal, still with 08:01 although
    // 08:02 is passed in.
    EXPECT_EQ(Service::bootstrapWorkspace(scratch.path(), singleProject, host, {}, later.addSecs(60)), repointed);

    // A record that decodes is the workspace's own whatever profile it names: returned as it is, never rewritten.
    auto otherProfile = repointed;
    otherProfile.workspaceProfile = QuorvelWorkspaceProfile::quorvel;
    const QString metadataPath = QuorvelFinalCutWorkspacePaths(scratch.path()).metadata;
    Service::writeMetadata(otherProfile, metadataPath);
    const QByteArray recorded = readFile(metadataPath);
    EXPECT_EQ(Service::bootstrapWorkspace(scratch.path(), singleProject, host, {}, later.addSecs(120)), otherProfile);
    // The bytes are compared as well, since a rewrite with the same content could go unnoticed in
    // the returned value.
    EXPECT_EQ(readFile(metadataPath), recorded);
    Service::writeMetadata(repointed, metadataPath);

    // Without writing the library, the older record is re-pointed at the library file as it
    // stands; a file that is not text ends the call instead of hashing another text.
    const WorkspaceBootstrapOptions keepFile{.reuseExistingMetadata = true, .writeLibraryFile = false};
    const QString currentLibrary = scratch.filePath(QStringLiteral("fcp/current_library.fcpxml"));
    const QByteArray stored = "<fcpxml version=\"1.14\"/>\n";
    for (const QByteArray &bytes : {stored, QByteArray("\xff\xfe<fcpxml/>")}) {
        // The older record is written again in each round, because a successful call re-points it
        // and would leave the next round nothing to do.
        Service::writeMetadata(older, QuorvelFinalCutWorkspacePaths(scratch.path()).metadata);
        writeFile(currentLibrary, bytes);
        if (bytes == stored) {
            // The hash covers the stored text with its final newline, neither made canonical nor
            // replaced by the singleProject text that is passed in.
            EXPECT_EQ(Service::bootstrapWorkspace(scratch.path(), singleProject, host, keepFile, later).authoritativeDocument.sourceHash,
                      Service::sha256Hex(QString::fromUtf8(stored)));
        } else {
            EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::bootstrapWorkspace(scratch.path(), singleProject, host, keepFile, later); }),
                      WorkspaceError::unreadableUTF8(currentLibrary));
        }
    }
}
