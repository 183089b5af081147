/*
 * Checks the service that sends an import request to the agent and gives back a variant: the
 * agent's reply, or a text saying what went wrong. The fixture uses a real agent and a workspace
 * folder of its own, while the later tests use a fake broker with one fixed answer or a channel
 * name that nothing serves. runTask carries each import to its end before the variant is examined.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesService.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "tests/shared/broker-client/FakeSocketBroker.h"
#include "tests/shared/broker-client/RealPanelAgent.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QDir>
#include <QFile>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The service against the real background agent, for a workspace the agent may write.
class QuorvelFCPFilesServiceTest : public ::testing::Test {
protected:
    QuorvelFCPFilesServiceTest()
    {
        // The folder has to exist before the metadata file can be written into it.
        QDir().mkpath(workspace);
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + QStringLiteral("/workspace.json"));
    }
    // A destructor's body runs before the members are destroyed, so the folder is removed while
    // the agent still exists.
    ~QuorvelFCPFilesServiceTest() override { QDir(workspace).removeRecursively(); }

    FCPImportDocumentsResult import(QList<QByteArray> bookmarks, QStringList paths)
    {
        return runTask(service.importDocuments(workspace, std::move(bookmarks), std::move(paths)));
    }

    // The random id gives each test its own folder under the common root, so removing it cannot
    // touch another test's files.
    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Service-") +
                              QUuid::createUuid().toString(QUuid::Id128);
    // Must stay above service, which is initialised from agent.client: members are built in the
    // order they are declared and destroyed in reverse.
    RealPanelAgent agent;
    QuorvelFCPFilesService service{agent.client};
};

TEST_F(QuorvelFCPFilesServiceTest, NoSourcesStillAskTheAgent)
{
    const auto result = import({}, {});
    const auto *reply = std::get_if<QuorvelFCPImportDocumentsReply>(&result);
    // The streamed text is evaluated only if the check fails, which is when the variant holds a
    // QString, so std::get does not throw on success.
    ASSERT_NE(reply, nullptr) << std::get<QString>(result).toStdString();
    EXPECT_TRUE(reply->success);
    EXPECT_EQ(reply->statusText, "No documents were selected.");
    EXPECT_EQ(reply->importedCount, 0);
    EXPECT_TRUE(reply->results.isEmpty());
}

TEST_F(QuorvelFCPFilesServiceTest, ARefusedRequestComesBackAsTheAgentsText)
{
    // One bookmark for no path: the agent refuses lists of different lengths.
    const auto result = import({QByteArray("bookmark")}, {});
    const auto *failure = std::get_if<QString>(&result);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(*failure, "Import request had 1 bookmarks but 0 paths.");
}

// An agent whose successful reply carries only its view patch took every source: one imported
// result per path, named after the path's last component, in the paths' order.
TEST(QuorvelFCPFilesServiceWithoutResultsTest, ASuccessWithoutResultsImportedEveryPath)
{
    // The answer is the same whatever was asked and names no file, so the names and counts checked
    // below have to come from the paths the caller passed.
    FakeSocketBroker broker([](const QByteArray &) { return std::optional<QByteArray>("{\"success\":true}"); });
    QuorvelFCPFilesService service(std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(broker.name)));
    using Outcome = QuorvelFCPImportDocumentsReply::ItemResult::Outcome;
    struct Case {
        const char *name;
        QStringList paths;
        QString statusText;
        QStringList names;
    };
    // The folder's trailing slash must not leave it with an empty name: "/picked/research/" gives
    // "research". One path takes the singular "document".
    const Case cases[] = {
        {"no paths", {}, "No documents were selected.", {}},
        {"one path", {"/picked/brief.md"}, "Imported 1 document.", {"brief.md"}},
        {"a file and a folder", {"/picked/notes.txt", "/picked/research/"}, "Imported 2 documents.", {"notes.txt", "research"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runTask(service.importDocuments(QStringLiteral("/work/space"), {}, c.paths));
        const auto *reply = std::get_if<QuorvelFCPImportDocumentsReply>(&result);
        ASSERT_NE(reply, nullptr) << std::get<QString>(result).toStdString();
        EXPECT_TRUE(reply->success);
        EXPECT_EQ(reply->statusText, c.statusText);
        EXPECT_EQ(reply->importedCount, c.paths.size());
        QStringList names;
        for (const auto &item : reply->results) {
            names.append(item.sourceDisplayName);
            EXPECT_EQ(item.outcome, Outcome::imported);
            // The reply told neither where a file went nor anything about it, so both fields stay
            // unset instead of being filled with a guess.
            EXPECT_FALSE(item.relativePath || item.message);
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST(QuorvelFCPFilesServiceWithoutAgentTest, AnUnreachableAgentIsAFailureNotAThrow)
{
    // The random suffix keeps the name from matching a broker that happens to be running.
    QuorvelFCPFilesService service(std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(
        QStringLiteral("test.no-agent.") + QUuid::createUuid().toString(QUuid::Id128))));
    const auto result = runTask(service.importDocuments(QStringLiteral("/work/space"), {}, {}));
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    // Just the presence of a text is checked, so the wording of a connection failure may change
    // without breaking this test.
    EXPECT_FALSE(std::get<QString>(result).isEmpty());
}

} // namespace
