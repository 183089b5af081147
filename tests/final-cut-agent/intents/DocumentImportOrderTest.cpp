/*
 * Holds the document import queue busy with one blocked import, sends 34 more through an
 * FCPIntentChannel, and checks that a text read still gets its answer meanwhile. The fixture
 * builds a workspace on disk and makes requests for files that share one name, so the number each
 * copy receives shows when its import ran. Promises carry the replies from the channel's callbacks
 * back to the test thread. The blocked import must be released before the channel is destroyed,
 * because the channel waits for its calls.
 */
#include "final-cut-agent/broker/BrokerDocumentImport.h"
#include "final-cut-agent/intents/FCPBrokerImportDocumentsQueue.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/desktop/SecurityScopedBookmark.h"
#include "platform/foundation/JsonCoding.h"
#include "shared/protocol/FCPContextRequests.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <future>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::fileBytes;
using testing::runTask;
using testing::ScratchDir;

QByteArray request(FCPIntent intent)
{
    return coding::encodeJson(FCPIntentEnvelope{std::move(intent), std::nullopt}, coding::JsonStyle::wire);
}

// Imports through the agent's intent channel, as the panel's calls arrive at it.
class DocumentImportOrderTest : public ::testing::Test {
protected:
    // The runtime store is shared by the whole process, so it is reset before the workspace is set
    // up. The folder must exist before workspace.json can be written into it.
    DocumentImportOrderTest()
    {
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        QDir().mkpath(workspace + QStringLiteral("/scripts"));
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + QStringLiteral("/workspace.json"));
    }
    // The workspace lies under the real workspaces root and not in the scratch folder, so it has
    // to be removed here.
    ~DocumentImportOrderTest() override { QDir(workspace).removeRecursively(); }

    // "notes.md" holding `text`, picked from a folder of its own.
    QString pickedNotes(const QString &text) const
    {
        // The folder is named after the text, so "import 1" and "import 2" give two different
        // source paths that both end in notes.md. That shared file name is what makes the copies
        // compete for a name in docs.
        const QString folder = scratch.filePath(text);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/notes.md");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }
    FCPImportDocumentsRequest importOf(const QString &picked) const
    {
        return {workspace, {SecurityScopedBookmark::create(picked)}, {picked}};
    }

    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Ordered");
    ScratchDir scratch;
};

// While one import copies, a few dozen more imports arrive, then a text read. The read is answered while they all wait, so none of them holds a thread; once the
// first import ends they run one by one in the order they arrived, each copy taking the next
// free name in "docs".
TEST_F(DocumentImportOrderTest, ImportsArrivingWhileOneRunsAreCarriedOutInArrivalOrder)
{
    // Declared before the channel, which waits for its calls when it goes.
    constexpr int waiting = 34;
    // Sized once and never grown, because each callback below keeps a reference to its own
    // element.
    std::vector<std::promise<QByteArray>> replies(waiting);
    std::promise<QByteArray> read;
    std::promise<void> running, release;
    FCPIntentChannel channel(makeFCPIntentHandler());

    // The request is built while the lambda is created, before the job can start. The job reports
    // that it runs and then blocks before importDocuments, so the queue stays occupied and nothing
    // is copied yet.
    QCoro::Task<QuorvelFCPImportDocumentsReply> first =
        FCPBrokerImportDocumentsQueue::run([&, firstRequest = importOf(pickedNotes(QStringLiteral("first")))] {
            running.set_value();
            release.get_future().wait();
            return BrokerDocumentImport::importDocuments(firstRequest);
        });
    // A promise can be set only once and a second set_value throws, so this flag keeps the guard
    // from releasing again after the normal release below.
    bool released = false;
    // Whatever fails below, the queue is let go before the channel waits for its calls.
    const auto letGo = qScopeGuard([&] {
        if (!released)
            release.set_value();
    });
    // Without this wait a later import could enter the queue ahead of the first one.
    ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);

    std::vector<std::future<QByteArray>> answers;
    for (int i = 0; i < waiting; ++i) {
        answers.push_back(replies[i].get_future());
        const QString text = QStringLiteral("import %1").arg(i + 1);
        // The calls are made one after another from this thread, so the loop order is the arrival
        // order.
        channel.handleIntent(request(FCPIntent(FCPIntent::ImportDocuments{importOf(pickedNotes(text))})),
                             [&reply = replies[i]](const QByteArray &data) { reply.set_value(data); }, nullptr);
    }
    QFile plan(workspace + QStringLiteral("/scripts/plan.txt"));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("cut the intro");
    plan.close();
    channel.handleIntent(request(FCPIntent(FCPIntent::ReadWorkspaceTextFile{
                             {workspace, QStringLiteral("scripts/plan.txt"), std::nullopt}})),
                         [&](const QByteArray &data) { read.set_value(data); }, nullptr);
    auto readAnswer = read.get_future();
    ASSERT_EQ(readAnswer.wait_for(10s), std::future_status::ready) << "a waiting import holds a lane";
    EXPECT_EQ(coding::decodeJson<FCPIntentReply>(readAnswer.get()).textContent, QStringLiteral("cut the intro"));
    // Waiting zero seconds only polls: a timeout means that no reply has been set yet.
    for (const auto &answer : answers)
        EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "an import ran before the first ended";
    EXPECT_FALSE(QFile::exists(workspace + QStringLiteral("/docs/notes.md")));

    release.set_value();
    released = true;
    EXPECT_EQ(runTask(std::move(first)).importedCount, 1);
    EXPECT_EQ(fileBytes(workspace + QStringLiteral("/docs/notes.md")), "first");
    for (int i = 0; i < waiting; ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(answers[i].wait_for(10s), std::future_status::ready);
        const auto reply = coding::decodeJson<FCPIntentReply>(answers[i].get());
        ASSERT_TRUE(reply.success) << reply.errorText.value_or(QString()).toStdString();
        ASSERT_TRUE(reply.patch && reply.patch->files);
        ASSERT_TRUE(reply.documentImport);
        ASSERT_EQ(reply.documentImport->results.size(), 1);
        // The first import took notes.md, so i = 0 must find "import 1" in notes_1.md and i = 33
        // "import 34" in notes_34.md. A swapped pair would show as a number that doesn't match its
        // text.
        const QString relative = QStringLiteral("docs/notes_%1.md").arg(i + 1);
        EXPECT_EQ(reply.documentImport->results.first().relativePath, relative);
        EXPECT_EQ(fileBytes(workspace + u'/' + relative), QStringLiteral("import %1").arg(i + 1).toUtf8());
    }
    channel.waitForIdle();
    // 34 waiting imports and the first make 35 files. Hidden files are listed too, so a dot file
    // left behind by a copy would break the count.
    EXPECT_EQ(QDir(workspace + QStringLiteral("/docs")).entryList(QDir::Files | QDir::Hidden).size(), waiting + 1);
}

} // namespace
} // namespace quorvel
