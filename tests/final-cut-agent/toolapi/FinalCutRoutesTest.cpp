/*
 * Drives the Final Cut routes of the local server over loopback HTTP, with the command-line tool
 * working on a copy of the sample library. The fixture points the environment at the built
 * resources and starts a server bound to a fresh workspace. Tests that need a stored document call
 * initialize() first, which exports a project and posts it, leaving fcp/current_library.fcpxml
 * behind. They then write files into the workspace, post JSON naming them, and check status, error
 * text and what changed on disk. An import needs the file an earlier proposal wrote, and holds the
 * library's access gate while it runs.
 */
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/HostileXml.h"
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"
#include "final-cut-agent/toolapi/FinalCutCLI.h"
#include "final-cut-agent/toolapi/QuorvelFinalCutLocalAPIService.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/Paths.h"
#include "tests/testkit/FileContents.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {
namespace {

using json = nlohmann::json;
constexpr auto routesSecret = "00112233445566778899AABBCCDDEEFF";

QString binaryPath(const QString &relative)
{
    return testing::binaryDir() + u'/' + relative;
}

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion leaves only this helper, which is why it returns nothing: the calling
    // test is marked as failed but goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Every file below `folder` with its size and modification time.
std::string treeState(const QString &folder)
{
    QStringList state;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        state << info.filePath() + ' ' + QString::number(info.size()) + ' '
                + QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so the lines are sorted: two states of an untouched folder
    // must compare equal.
    state.sort();
    return state.join(u'\n').toStdString();
}

// One workspace bound to a copy of the sample library, with the server serving it and the real
// QuorvelCLI working on the Final Cut stand-in.
class FinalCutRoutesTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The variables are read in this process and
    // inherited by the tools it starts, so a test that changes one has to put it back for those
    // after it.
    static void SetUpTestSuite()
    {
        const QString resources = binaryPath("Quorvel.app/Contents/Resources");
        qputenv("QUORVEL_CLI", (resources + "/QuorvelCLI/quorvel").toUtf8());
        qputenv("QUORVEL_APP_RESOURCES_DIR", resources.toUtf8());
        qputenv("QUORVEL_FCPXML_DTD_DIR", (resources + "/FCPXMLDTD").toUtf8());
        qputenv("QUORVEL_FCP_PROBE_DIR", (resources + "/fcp_headless_render_probe").toUtf8());
        qputenv("FCP_APP_PATH", binaryPath("standin/Final Cut Pro.app").toUtf8());
    }

    void SetUp() override
    {
        // The folder lies under the root that all workspaces share, so a fresh UUID keeps one
        // test's files apart from those of another.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + "/ws-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(QDir().mkpath(workspace));
        // Imports change the library, so each test works on its own copy.
        library = testing::copyOfSampleLibrary(scratch.path(), "Library.fcpbundle");
        // Binding the workspace here is what lets the requests below leave out workspace_path.
        server = QuorvelFCPWorkflowLocalAPIServer::create({.secret = routesSecret, .workspacePath = workspace});
        server->serverCore().start();
    }

    // The workspace is not inside the scratch folder, so it has to be removed by hand.
    void TearDown() override { QDir(workspace).removeRecursively(); }

    // Sends no session header; the edit test, which needs one, builds its own requests.
    testing::LoopbackHTTPAnswer post(const char *path, const json &body)
    {
        return testing::request(server->serverCore().port(), "POST", path, {QByteArray("X-Quorvel-Secret: ") + routesSecret},
                                QByteArray::fromStdString(body.dump()));
    }

    // Throws when the body is not JSON, which ends the test, so the status is best checked first
    // with the body printed beside it.
    static json object(const testing::LoopbackHTTPAnswer &answer) { return json::parse(answer.body.toStdString()); }

    QString exportedProject()
    {
        const QString output = scratch.filePath("export.fcpxml");
        const auto run = FinalCutCLI::run(qEnvironmentVariable("QUORVEL_CLI"),
                                          {"fcp", "export", "--library", library, "--scope", "project", "--output", output,
                                           "--project", "Rough Cut", "--event", "Day 1"},
                                          scratch.path());
        // Expected rather than asserted, since a fatal assertion cannot be used in a function that
        // returns a value. After a failed export the text returned is whatever the output path
        // holds.
        EXPECT_EQ(run.exitCode, 0) << run.outputText().toStdString();
        return quorvel::testing::fileText(output);
    }

    // Stores the exported project together with the library's path and the names of its event and
    // project. Later requests rely on that: an import that names no library goes to this one. A
    // failure here does not stop the calling test.
    void initialize()
    {
        const auto answer = post("/final-cut/workspace/initialize",
                                 {{"fcpxml", exportedProject().toStdString()}, {"library_path", library.toStdString()},
                                  {"event_name", "Day 1"}, {"project_name", "Rough Cut"}});
        ASSERT_EQ(answer.status, 200) << answer.body.constData();
    }

    // Members are destroyed in reverse order, so the server declared last is let go before the
    // scratch folder that holds the library it works on.
    testing::ScratchDir scratch;
    QString workspace;
    QString library;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

TEST_F(FinalCutRoutesTest, InitializeGetAndValidateAgainstTheImporter)
{
    const auto first = post("/final-cut/workspace/initialize",
                            {{"fcpxml", exportedProject().toStdString()}, {"library_path", library.toStdString()},
                             {"project_name", "Rough Cut"}, {"event_name", "Day 1"}});
    ASSERT_EQ(first.status, 200) << first.body.constData();
    const json initialized = object(first);
    EXPECT_EQ(initialized["workspace_path"], workspace.toStdString());
    EXPECT_EQ(initialized["profile"], "final_cut");
    EXPECT_EQ(initialized["current_library_fcpxml_path"], (workspace + "/fcp/current_library.fcpxml").toStdString());
    EXPECT_EQ(initialized["workspace_id"].get<std::string>().size(), 36u);

    // The query string plays no part in finding the route, and an empty object asks for the bound
    // workspace's own document.
    const auto stored = post("/final-cut/xml/get?ignored=1", json::object());
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.header("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(QString::fromUtf8(stored.body), quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml"));

    // With neither text nor path in the body the stored document is validated, so its canonical
    // hash has to be the source hash that initialize reported.
    const auto validated = post("/final-cut/xml/validate", json::object());
    EXPECT_EQ(validated.status, 200) << validated.body.constData();
    EXPECT_EQ(object(validated)["importer_probe"], "passed");
    EXPECT_EQ(object(validated)["canonical_hash"], initialized["source_hash"]);

    // Well-formed XML with an element the format does not know: the request itself is in order, so
    // the answer is 422 for the document and not 400.
    const auto broken = post("/final-cut/xml/validate", {{"fcpxml", "<fcpxml version=\"1.11\"><nope/></fcpxml>"}});
    EXPECT_EQ(broken.status, 422);
    EXPECT_EQ(object(broken)["importer_probe"], "failed_or_not_run");

    const auto noSource = post("/final-cut/workspace/initialize", json::object());
    EXPECT_EQ(object(noSource)["error"], "fcpxml is required");
}

TEST_F(FinalCutRoutesTest, RefusesPathsOutsideTheWorkspace)
{
    initialize();
    // A sound document, so that a row naming it can fail only by the rule that row is about.
    writeText(workspace + "/edits/cut.fcpxml", quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml").toUtf8());
    // This file exists, so its refusal comes from the extension and not from a missing file.
    writeText(workspace + "/edits/cut.xml", "<fcpxml/>");
    writeText(scratch.filePath("outside.fcpxml"), "<fcpxml/>");
    // A path through this link holds no ".." and starts inside the workspace, yet ends in the
    // scratch folder. Comparing the spelling of paths alone would let it pass.
    QFile::link(scratch.path(), workspace + "/escape");
    const QString otherWorkspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + "/other";
    struct Case {
        const char *name;
        const char *route;
        json body;
        int status;
        std::string error;
    };
    // The message repeats the path as the caller wrote it, not as it was resolved, so each row
    // appends its own spelling.
    const std::string invalidPath = "Proposal FCPXML path must be a workspace-relative .fcpxml file inside the Final Cut workspace: ";
    // Each row breaks one rule. "edits/../../x.fcpxml" goes down one folder and up two, so it ends
    // beside the workspace. A fcpxml_path of one blank still counts as the path given: the usable
    // "file" next to it is not taken instead, and the request fails as one without a path.
    const Case cases[] = {
        {"absolute path", "/final-cut/xml/propose", {{"fcpxml_path", "/etc/x.fcpxml"}, {"project_name", "P"}}, 400, invalidPath + "/etc/x.fcpxml"},
        {"climbs out", "/final-cut/xml/propose", {{"fcpxml_path", "edits/../../x.fcpxml"}, {"project_name", "P"}}, 400,
         invalidPath + "edits/../../x.fcpxml"},
        {"not fcpxml", "/final-cut/xml/validate", {{"fcpxml_path", "edits/cut.xml"}}, 400, invalidPath + "edits/cut.xml"},
        {"through a link", "/final-cut/xml/validate", {{"file", "escape/outside.fcpxml"}}, 400, invalidPath + "escape/outside.fcpxml"},
        {"missing file", "/final-cut/xml/validate", {{"fcpxml_path", "edits/none.fcpxml"}}, 400,
         "Proposal FCPXML file does not exist: " + (workspace + "/edits/none.fcpxml").toStdString()},
        {"raw proposal", "/final-cut/xml/propose", {{"fcpxml", "<x/>"}, {"fcpxml_path", "edits/cut.fcpxml"}}, 400,
         "Final Cut proposals require fcpxml_path. Raw fcpxml/xml payloads are not accepted for proposals."},
        {"blank path settles the group", "/final-cut/xml/propose", {{"fcpxml_path", " "}, {"file", "edits/cut.fcpxml"}}, 400,
         "fcpxml_path is required for Final Cut proposals. Pass a workspace-relative .fcpxml file instead of relying on "
         "fcp/current_project.fcpxml."},
        {"no project name", "/final-cut/xml/propose", {{"fcpxml_path", "edits/cut.fcpxml"}}, 400,
         "project_name is required for Final Cut proposals."},
        {"import from outside", "/final-cut/xml/import-proposal",
         {{"proposal_fcpxml_path", scratch.filePath("outside.fcpxml").toStdString()}, {"project_name", "P"}}, 400,
         invalidPath + scratch.filePath("outside.fcpxml").toStdString()},
        {"another workspace", "/final-cut/xml/get", {{"workspace_path", otherWorkspace.toStdString()}}, 400,
         "workspace_path must be the active Final Cut workspace of this turn: " + otherWorkspace.toStdString()},
        {"bad fps", "/final-cut/xml/normalize-times", {{"fps", 29.97}}, 400, "fps must be a positive integer."},
        {"preview id with a slash", "/final-cut/xml/preview", {{"proposal_id", "../x"}}, 400,
         "proposal_id must be a single folder name: ../x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = post(c.route, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.constData();
        EXPECT_EQ(object(answer)["error"], c.error);
        EXPECT_EQ(object(answer)["success"], false);
    }
    EXPECT_FALSE(QDir(workspace + "/fcp/proposals/x").exists());
}

// An agent writes the frame rate as a number or as text: every whole spelling means the same
// rate, anything else is refused, and no rate at all leaves it to the sequence's format.
TEST_F(FinalCutRoutesTest, TheFrameRateIsAWholeNumberHoweverItIsWritten)
{
    // The sequence names no format, so the only frame rate there can be is the one in the request.
    const std::string withoutFormat = "<fcpxml version=\"1.11\"><library><event name=\"E\"><project name=\"P\"><sequence>"
                                      "<spine><gap name=\"Gap\" quorvel-duration-seconds=\"0.1\"/></spine></sequence>"
                                      "</project></event></library></fcpxml>";
    // No rate and a wrong rate are told apart: an empty text, null and a missing key get this
    // message, while a value that is present but not a positive whole number gets the next one.
    const std::string noRate = "Cannot normalize quorvel-duration-seconds because no fps was provided and no sequence "
                               "format frameDuration could be resolved.";
    const std::string refused = "fps must be a positive integer.";
    struct Case {
        const char *name;
        json fps; // null: the key is not sent
        bool sent;
        std::string error; // empty: normalised at 30 frames a second (0.1 s is 3 frames)
    };
    // What counts is the value and not the JSON type: 30.0 is whole and passes, 29.97 is not. A
    // text has to be a number from end to end apart from surrounding blanks, so "+30" passes and
    // "30fps" does not.
    const Case cases[] = {
        {"the number 30", 30, true, ""},
        {"the number 30.0", 30.0, true, ""},
        {"the text 30", "30", true, ""},
        {"the text +30 with spaces around it", " +30 ", true, ""},
        {"zero", 0, true, refused},
        {"a negative number", -24, true, refused},
        {"a fraction", 29.97, true, refused},
        {"letters", "abc", true, refused},
        {"a unit after the digits", "30fps", true, refused},
        {"a negative text", "-30", true, refused},
        {"an empty text", "", true, noRate},
        {"null", nullptr, true, noRate},
        {"no key", nullptr, false, noRate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json body{{"fcpxml", withoutFormat}};
        // Sending null and sending no key are two different requests that must get the same
        // answer, so the key is left out only where the row says so.
        if (c.sent)
            body["fps"] = c.fps;
        const auto answer = post("/final-cut/xml/normalize-times", body);
        const json reply = object(answer);
        if (!c.error.empty()) {
            EXPECT_EQ(answer.status, 400) << answer.body.constData();
            EXPECT_EQ(reply["error"], c.error);
            continue;
        }
        ASSERT_EQ(answer.status, 200) << answer.body.constData();
        // 0.1 s at 30 frames a second is 3 frames, and 3/30 s in lowest terms is 1/10 s. The text
        // is searched for in the whole reply, wherever the change is listed.
        EXPECT_TRUE(QString::fromStdString(reply.dump()).contains("\"output_value\":\"1/10s\"")) << reply.dump();
    }
}

// libxml2 checks each attribute against those before it: one element of 60,000 would hold a
// route for minutes. Such text is refused before any parser or importer sees it.
TEST_F(FinalCutRoutesTest, AnElementWithTooManyAttributesIsRefusedBeforeParsing)
{
    initialize();
    QByteArray wide = "<?xml version=\"1.0\"?>\n<!-- a > b -->\n<fcpxml version=\"1.11\">\n<resources";
    // The names run from a0 to a59999 with none repeated, so the document is well formed and the
    // number of attributes is the only ground for refusing it.
    for (int i = 0; i < 60000; ++i)
        wide += " a" + QByteArray::number(i) + "='>'";
    wide += "/>\n</fcpxml>\n";
    writeText(workspace + "/edits/wide.fcpxml", wide);
    const std::string refusal = "XML error at line 4: an element has more than 4096 attributes, the limit per element";
    struct Case {
        const char *name;
        const char *route;
        json body;
    };
    // The limit has to hold on every way in: text under "fcpxml" or "xml", and a file under
    // "fcpxml_path" or "file". A route that read its input by another path would still hand it to
    // the parser.
    const Case cases[] = {
        {"validate given text", "/final-cut/xml/validate", {{"fcpxml", wide.toStdString()}}},
        {"validate a file", "/final-cut/xml/validate", {{"fcpxml_path", "edits/wide.fcpxml"}}},
        {"normalise", "/final-cut/xml/normalize-times", {{"xml", wide.toStdString()}}},
        {"preview", "/final-cut/xml/preview", {{"file", "edits/wide.fcpxml"}}},
        {"propose", "/final-cut/xml/propose", {{"fcpxml_path", "edits/wide.fcpxml"}, {"project_name", "P"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = post(c.route, c.body);
        EXPECT_EQ(answer.status, 400) << answer.body.left(300).constData();
        EXPECT_EQ(object(answer)["error"], refusal);
    }
    // A missing proposals folder and an empty one are equally good: either shows that the refused
    // requests wrote no proposal.
    EXPECT_FALSE(QDir(workspace + "/fcp/proposals").exists() && !QDir(workspace + "/fcp/proposals").isEmpty());
}

// The same cost through attribute defaults the document type declares: 60,000 on 8 elements
// (985 KB) held validation for 53 s.
TEST_F(FinalCutRoutesTest, AttributeDefaultsOfTheDocumentTypeAreRefusedBeforeParsing)
{
    initialize();
    QByteArray declared = "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml [\n";
    for (const char *element : {"fcpxml", "resources", "library", "event", "project", "sequence", "spine", "format"}) {
        declared += QByteArray("<!ATTLIST ") + element;
        // A parser that applies defaults adds each of these to every element of that name, though
        // the document itself writes none of them.
        for (int i = 0; i < 7500; ++i)
            declared += " d" + QByteArray::number(i) + " CDATA \"v\"";
        declared += ">\n";
    }
    declared += "]>\n<fcpxml version=\"1.11\"><resources/></fcpxml>\n";
    const std::string refusal =
        "XML error at line 3: an element has more than 4096 attributes declared in the document type, the limit per element";
    const auto answer = post("/final-cut/xml/validate", {{"fcpxml", declared.toStdString()}});
    EXPECT_EQ(answer.status, 400) << answer.body.left(300).constData();
    EXPECT_EQ(object(answer)["error"], refusal);
}

// Counted as libxml2 reads them: behind a character reference in a parameter entity (70 s of
// validation) and in EBCDIC no "<!ATTLIST" is in the bytes.
TEST_F(FinalCutRoutesTest, AttributeDefaultsInOtherSpellingsAreRefusedToo)
{
    initialize();
    using namespace quorvel::testing::HostileXml;
    // Kept without its line number, which the rows put in front.
    const std::string refusal = "an element has more than 4096 attributes declared in the document type, the limit per element";
    // Refused for its encoding before any counting: a file has to be valid UTF-8, whatever its XML
    // declaration says.
    writeText(workspace + "/edits/ebcdic.fcpxml", inEbcdic(plainDeclaredDefaults(60000, "IBM037")));
    const QByteArray behind = declaredDefaultsBehindACharacterReference(60000);
    writeText(workspace + "/edits/behind.fcpxml", behind);
    struct Case {
        const char *name;
        json body;
        std::string error;
    };
    // The same document is sent once as text and once as a file, and must be refused at the same
    // line both times. With one attribute per element the limit of 4096 for an element is never
    // reached, so the third row can only be stopped by the limit of 8192 declarations for the
    // whole document.
    const Case cases[] = {
        {"given text", {{"fcpxml", behind.toStdString()}}, "XML error at line 4: " + refusal},
        {"a file", {{"fcpxml_path", "edits/behind.fcpxml"}}, "XML error at line 4: " + refusal},
        // One attribute for each of 60,000 elements: over the document's whole allowance.
        {"spread over many elements", {{"fcpxml", declarationsSpreadOverElements(60000).toStdString()}},
         "XML error at line 3: the document type holds more than 8192 declarations, the limit"},
        // The route reads FCPXML files as UTF-8 text only.
        {"a file in EBCDIC", {{"fcpxml_path", "edits/ebcdic.fcpxml"}},
         "Proposal FCPXML file is not valid UTF-8 text: " + (workspace + "/edits/ebcdic.fcpxml").toStdString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = post("/final-cut/xml/validate", c.body);
        EXPECT_EQ(answer.status, 400) << answer.body.left(300).constData();
        EXPECT_EQ(object(answer)["error"], c.error);
    }
    // Ten defaults in the same spelling stay under both limits, which shows that the count is
    // refused and not the character reference.
    writeText(workspace + "/edits/honest.fcpxml", declaredDefaultsBehindACharacterReference(10));
    const auto honest = post("/final-cut/xml/validate", {{"fcpxml_path", "edits/honest.fcpxml"}});
    // Only the early refusal is ruled out here; what the importer then makes of the document is
    // left open.
    EXPECT_NE(honest.status, 400) << honest.body.left(300).constData();
}

TEST_F(FinalCutRoutesTest, ProposesAndImportsIntoTheLibrary)
{
    initialize();
    const QString before = quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml");
    writeText(workspace + "/edits/cut.fcpxml", before.toUtf8());

    const auto proposed = post("/final-cut/xml/propose", {{"fcpxml_path", "edits/cut.fcpxml"}, {"project_name", "Short Cut"}});
    ASSERT_EQ(proposed.status, 200) << proposed.body.constData();
    const json proposal = object(proposed);
    const QString proposalPath = QString::fromStdString(proposal["proposal_fcpxml_path"].get<std::string>());
    EXPECT_TRUE(proposalPath.startsWith(workspace + "/fcp/proposals/proposal-"));
    // The document still calls its project "Rough Cut"; the proposal carries the name given in the
    // request.
    EXPECT_TRUE(QString::fromStdString(proposal["proposal_fcpxml"].get<std::string>()).contains("Short Cut"));

    // The proposal is answered with an absolute path, while the import takes one relative to the
    // workspace.
    const QString relative = QDir(workspace).relativeFilePath(proposalPath);
    const QDir temporary(Paths::privateTemporaryRoot());
    // The temporary folder may hold copies from earlier imports, so the one made here is found as
    // the difference between two listings.
    const QStringList copiesBefore = temporary.entryList({"quorvel-validated-import-*.fcpxml"});
    // Read before the import, so that the copy is compared with the proposal as it was when the
    // request was sent.
    const QByteArray proposalBytes = quorvel::testing::fileText(proposalPath).toUtf8();
    const auto imported = post("/final-cut/xml/import-proposal", {{"import_path", relative.toStdString()}, {"project_name", "Short Cut"}});
    ASSERT_EQ(imported.status, 200) << imported.body.constData();
    const json result = object(imported);
    // The request names neither an event nor a library: the event falls back to this one, and the
    // library is the one stored by initialize().
    EXPECT_EQ(result["event_name"], "Quorvel Imports");
    EXPECT_EQ(result["library_path"], library.toStdString());
    EXPECT_EQ(result["proposal_fcpxml_path"], proposalPath.toStdString());
    // An import changes the library and leaves the workspace's stored document alone.
    EXPECT_EQ(quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml"), before);
    // The read-only copy the tool imported stays, holding the proposal's bytes as they were read.
    QStringList copies = temporary.entryList({"quorvel-validated-import-*.fcpxml"});
    for (const QString &earlier : copiesBefore)
        copies.removeAll(earlier);
    // Asserted, because taking the first entry of an empty list is not allowed.
    ASSERT_EQ(copies.size(), 1);
    const QString copy = temporary.filePath(copies.first());
    EXPECT_EQ(quorvel::testing::fileText(copy).toUtf8(), proposalBytes);
    // Owner, group and others only: the "user" bits say what this process may do.
    EXPECT_EQ(QFileInfo(copy).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The copy was left read-only, so it gets its write permission back before it is removed.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(copy);

    // A library named in the request goes before the stored one. That it does not exist shows only
    // once the tool has run, so the answer is 502 and not 400.
    const auto noLibrary = post("/final-cut/xml/import-proposal",
                                {{"import_path", relative.toStdString()}, {"project_name", "Short Cut"}, {"library", library.toStdString() + "-none"}});
    EXPECT_EQ(noLibrary.status, 502) << noLibrary.body.constData();
}

// A failed QuorvelCLI run is told by all it printed, standard output first, so the agent sees
// more than the last line; one that printed nothing by the step that failed and its exit status.
TEST_F(FinalCutRoutesTest, AFailingToolIsToldByItsWholeOutputOrItsStepAndExitStatus)
{
    initialize();
    const QString before = quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml");
    writeText(workspace + "/edits/cut.fcpxml", before.toUtf8());
    // Made while the real tool is still in place: the import below needs a proposal file, which
    // the failing scripts could never produce.
    const auto proposed = post("/final-cut/xml/propose", {{"fcpxml_path", "edits/cut.fcpxml"}, {"project_name", "Short Cut"}});
    ASSERT_EQ(proposed.status, 200) << proposed.body.constData();
    const QString proposalPath = QString::fromStdString(object(proposed)["proposal_fcpxml_path"].get<std::string>());

    // What the second script prints, with standard output put before standard error and the blanks
    // at both ends trimmed, so the two leading spaces are gone.
    const std::string output = "loading library\nreading events\nquorvel: the reason";
    // The three texts differ by step. The silent script leaves only the step's name and the exit
    // status to tell. With output, the preparation puts its own words in front, while the probe
    // and the import pass the output on as it is.
    const struct {
        const char *name;
        QByteArray script;
        std::string probeFailure, preparationFailure, importFailure;
    } cases[] = {
        {"silent", "#!/bin/sh\nexit 3\n", "Importer probe failed with exit code 3.",
         "Final import preparation failed with exit code 3.", "Final Cut proposal import failed with exit code 3."},
        {"a trace and its reason",
         "#!/bin/sh\nprintf '  loading library\\nreading events\\n'\nprintf 'quorvel: the reason\\n' >&2\nexit 2\n", output,
         "Final import preparation failed: " + output, output},
    };
    const QByteArray realCLI = qgetenv("QUORVEL_CLI");
    // Put back on every way out, a failed assertion included, as later tests of the suite run the
    // tool this variable names.
    const auto restore = qScopeGuard([&] { qputenv("QUORVEL_CLI", realCLI); });
    // The list may hold other errors too, so the text is looked for among them rather than at a
    // fixed place.
    const auto hasError = [](const json &errors, const std::string &text) {
        return std::find(errors.begin(), errors.end(), text) != errors.end();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = scratch.filePath(QStringLiteral("failing-quorvel"));
        writeText(tool, c.script);
        // A file written by writeText cannot be executed until this is set.
        QFile(tool).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The server runs in this process and sees the change at its next request, so it needs no
        // restart between the rows.
        qputenv("QUORVEL_CLI", tool.toUtf8());
        const auto validated = post("/final-cut/xml/validate", json::object());
        const auto reproposed = post("/final-cut/xml/propose", {{"fcpxml_path", "edits/cut.fcpxml"}, {"project_name", "Short Cut"}});
        const auto imported = post("/final-cut/xml/import-proposal", {{"import_path", QDir(workspace).relativeFilePath(proposalPath).toStdString()},
                                                                      {"project_name", "Short Cut"}});
        // A tool that fails while a document is checked makes the document unacceptable, 422. One
        // that fails during the import itself is a failure behind the route, 502.
        EXPECT_EQ(validated.status, 422) << validated.body.constData();
        EXPECT_TRUE(hasError(object(validated)["errors"], "Final Cut importer validation failed: " + c.probeFailure))
            << validated.body.constData();
        EXPECT_EQ(reproposed.status, 422) << reproposed.body.constData();
        EXPECT_TRUE(hasError(object(reproposed)["errors"], "Final Cut importer validation failed: " + c.preparationFailure))
            << reproposed.body.constData();
        EXPECT_EQ(imported.status, 502) << imported.body.constData();
        EXPECT_EQ(object(imported)["error"], c.importFailure);
    }
}

// Replaces the first line containing `marker` by the same line with `from` replaced by `to`.
QString changedLine(QString document, const QString &marker, const QString &from, const QString &to)
{
    // The document is taken by value, so the caller's text stays as it was and each version can be
    // built from an earlier one.
    QStringList lines = document.split(u'\n');
    for (QString &line : lines) {
        if (line.contains(marker)) {
            // Replaces every occurrence in that one line. If no line holds the marker, the
            // document comes back unchanged and without a word.
            line.replace(from, to);
            break;
        }
    }
    return lines.join(u'\n');
}

TEST_F(FinalCutRoutesTest, EditsMergeThreeWaysPerSession)
{
    initialize();
    const QString current = quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml");
    // Asserted because changedLine does nothing when its marker is missing: the edits below would
    // then all send the same text and prove nothing.
    ASSERT_TRUE(current.contains("<project name=\"Rough Cut\"")) << current.toStdString();
    ASSERT_TRUE(current.contains("<asset ")) << current.toStdString();
    const QString target = workspace + "/fcp/snapshots/cut.fcpxml";
    writeText(target, current.toUtf8());
    // An empty session name sends no session header at all; the merge base is kept per session, so
    // the name decides what an edit is compared with.
    const auto edit = [&](const QString &fcpxml, const QByteArray &session) {
        QList<QByteArray> headers{QByteArray("X-Quorvel-Secret: ") + routesSecret};
        if (!session.isEmpty())
            headers.append("X-Quorvel-Session: " + session);
        return testing::request(server->serverCore().port(), "POST", "/final-cut/xml/edit", headers,
                                QByteArray::fromStdString(json{{"fcpxml", fcpxml.toStdString()}, {"fcpxml_path", "fcp/snapshots/cut.fcpxml"}}.dump()));
    };

    // This session has sent nothing for the file before, so there is no base to merge from.
    const QString first = changedLine(current, "<project ", "Rough Cut", "Cut One");
    auto answer = edit(first, "s1");
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    EXPECT_EQ(object(answer)["merge_status"], "no_snapshot");
    EXPECT_EQ(object(answer)["fcpxml_path"], "fcp/snapshots/cut.fcpxml");

    // The file still holds what the session wrote last, so nobody else has changed it and there is
    // nothing to merge.
    const QString second = changedLine(first, "<project ", "Cut One", "Cut Two");
    answer = edit(second, "s1");
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    EXPECT_EQ(object(answer)["merge_status"], "unchanged_base");

    // Another writer renames an asset; the session's next edit keeps that change.
    const QString other = changedLine(quorvel::testing::fileText(target), "<asset ", "name=\"", "name=\"Renamed ");
    writeText(target, other.toUtf8());
    // Built from the session's own last text, which knows nothing of the renamed asset. Only a
    // real merge can therefore leave both changes in the file; writing the text as sent would undo
    // the rename. The two changes lie on different lines, so they do not conflict.
    const QString third = changedLine(second, "<project ", "Cut Two", "Cut Three");
    answer = edit(third, "s1");
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    EXPECT_EQ(object(answer)["merge_status"], "clean");
    EXPECT_TRUE(quorvel::testing::fileText(target).contains("Cut Three"));
    EXPECT_TRUE(quorvel::testing::fileText(target).contains("name=\"Renamed "));

    // Both rename the project differently: refused, nothing written.
    const QString theirs = changedLine(quorvel::testing::fileText(target), "<project ", "Cut Three", "Their Cut");
    writeText(target, theirs.toUtf8());
    answer = edit(changedLine(third, "<project ", "Cut Three", "My Cut"), "s1");
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(object(answer)["error"], "FCPXML merge produced conflicts. Refresh current FCPXML and retry.");
    // The refused answer still carries the merged text with its conflict markers, for the caller
    // to see where the two differ.
    EXPECT_TRUE(QString::fromStdString(object(answer)["merged_fcpxml"].get<std::string>()).contains("<<<<<<<"));
    EXPECT_EQ(quorvel::testing::fileText(target), theirs);
    // The merge leaves none of its working files behind, after a conflict as after a clean merge.
    EXPECT_TRUE(QDir(Paths::privateTemporaryRoot()).entryList({"alpha-*", "base-*", "gamma-*"}).isEmpty());

    // Another session keeps its own snapshot; a shared current file is never edited.
    answer = edit(current, "s2");
    // The first session has edited this same file several times, yet the second starts without a
    // base of its own.
    EXPECT_EQ(object(answer)["merge_status"], "no_snapshot");
    const auto shared = testing::request(server->serverCore().port(), "POST", "/final-cut/xml/edit", {QByteArray("X-Quorvel-Secret: ") + routesSecret},
                                         QByteArray::fromStdString(json{{"fcpxml", current.toStdString()}, {"fcpxml_path", "fcp/current_library.fcpxml"}}.dump()));
    EXPECT_EQ(shared.status, 400);
    EXPECT_EQ(object(shared)["error"], "Refusing to read/write shared snapshot path 'fcp/current_library.fcpxml'. Use "
                                       "fcp/threads/<threadID>/…, fcp/snapshots/, or fcp/proposals/.");
}

// The import waits for the library behind another run of it, answers 503 when the wait runs out
// without touching the library, and holds the library until its answer is out, then keeps it quiet.
TEST_F(FinalCutRoutesTest, AnImportTakesTheLibraryGateAndLeavesTheLibraryQuiet)
{
    using namespace std::chrono_literals;
    initialize();
    writeText(workspace + "/edits/cut.fcpxml", quorvel::testing::fileText(workspace + "/fcp/current_library.fcpxml").toUtf8());
    const auto proposed = post("/final-cut/xml/propose", {{"fcpxml_path", "edits/cut.fcpxml"}, {"project_name", "Short Cut"}});
    ASSERT_EQ(proposed.status, 200) << proposed.body.constData();
    // The service is called directly here, without the server, so the body names the library and
    // the workspace itself.
    const json body{{"import_path", QDir(workspace).relativeFilePath(QString::fromStdString(object(proposed)["proposal_fcpxml_path"].get<std::string>())).toStdString()},
                    {"project_name", "Short Cut"},
                    {"library", library.toStdString()},
                    {"workspace_path", workspace.toStdString()}};
    using Service = QuorvelFinalCutLocalAPIService;
    // The wait is short, so that a busy library is reported quickly. The hold and the quiet period
    // are meant to outlast the test, so that neither runs out by itself and lets a later acquire
    // through.
    FCPLibraryAccessGate gate{{.acquireWait = 200ms, .hold = 60s, .quietPeriod = 60s}};
    const std::string before = treeState(library);

    // An export of the same library, spelled through its folder's "." entry, holds it.
    const auto exporting = gate.acquire(library + "/.", "fcp export");
    std::vector<FinalCutRouteAnswer> answers;
    // The answer is looked at straight after the call, so it has to have been given by the time
    // the handler returns.
    Service::handleImportProposal(body, {workspace}, gate, [&](const FinalCutRouteAnswer &answer) { answers.push_back(answer); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 503);
    EXPECT_EQ(json::parse(answers[0].body.toStdString()),
              (json{{"success", false}, {"error", "Final Cut library is busy with another operation; retry shortly."}}));
    EXPECT_EQ(treeState(library), before) << "the tool never ran";
    // Released without a quiet period: one of 60 s would outlast the import's wait of 200 ms and
    // turn the next call away as well.
    gate.release(exporting, false);

    bool heldWhileAnswering = false;
    // The callback runs while the answer is being given, so trying the gate from inside it shows
    // whether the import still holds the library then. The attempt waits its 200 ms and throws; if
    // it did get in, it would let go at once and leave the flag false.
    Service::handleImportProposal(body, {workspace}, gate, [&](const FinalCutRouteAnswer &answer) {
        answers.push_back(answer);
        try {
            gate.release(gate.acquire(library, "probe"), false);
        } catch (const FCPLibraryAccessGateBusy &) {
            heldWhileAnswering = true;
        }
    });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].status, 200) << answers[1].body.constData();
    // The counterpart of the check after the 503: this time the tool ran and the library's files
    // changed.
    EXPECT_NE(treeState(library), before);
    EXPECT_TRUE(heldWhileAnswering);
    // Released with its quiet period: the next run waits it out.
    EXPECT_THROW(gate.acquire(library, "fcp export"), FCPLibraryAccessGateBusy);
}

TEST_F(FinalCutRoutesTest, ImportWithoutAnyWorkspaceIsRefusedBeforeTheGate)
{
    // Created without a workspace, and the request names none either. The library in the body does
    // not make up for that: the workspace is needed before the library is settled.
    auto bare = QuorvelFCPWorkflowLocalAPIServer::create({.secret = routesSecret});
    bare->serverCore().start();
    const auto answer = testing::request(bare->serverCore().port(), "POST", "/final-cut/xml/import-proposal",
                                         {QByteArray("X-Quorvel-Secret: ") + routesSecret}, R"({"library":"/L.fcpbundle"})");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(object(answer)["error"], "Could not resolve the Final Cut library for this import: workspace_path is required.");
}

} // namespace
} // namespace quorvel
