/*
 * Sends file intents over a real socket to an agent service and checks the replies for previews
 * and desktop actions. The fixture joins a workspace on disk, a channel with a recording desktop,
 * and a listener on a socket name of its own; send() takes one request through all of them and
 * returns the decoded reply. The service must stop listening and the channel fall idle before the
 * workspace is deleted.
 */
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/xpc/XpcListener.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>


namespace quorvel {
namespace {

using testing::envelope;
using testing::intent;
using testing::PanelCall;

// Creates missing parent folders first. A failed ASSERT leaves just this helper, and the calling
// test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Agrees to everything and remembers what it was asked.
class AgreeingDesktop final : public DesktopFileActions {
public:
    bool open(const QString &path) const override { return note(QStringLiteral("open ") + path); }
    bool reveal(const QString &path) const override { return note(QStringLiteral("reveal ") + path); }
    bool copyText(const QString &text) const override { return note(QStringLiteral("copy ") + text); }
    // Mutable because the overridden methods are const. It has no lock, so read it only once the
    // replies to the calls sent have arrived.
    mutable QStringList asked;

private:
    bool note(const QString &line) const
    {
        asked.append(line);
        return true;
    }
};

// The files pane's intents through the agent's real socket and intent channel.
class FileIntentsTest : public ::testing::Test {
protected:
    // The listener is resumed last, when the workspace and its metadata are already on disk, so no
    // request can meet a half-built workspace.
    FileIntentsTest()
        : name(testing::uniqueSocketName(QStringLiteral("files")))
    {
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        QDir().mkpath(workspace);
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + QStringLiteral("/workspace.json"));
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();
    }
    ~FileIntentsTest() override
    {
        // The order matters: first no new calls come in, then the running ones finish, and only
        // then does the folder they may be reading go away.
        service->stopListening();
        channel->waitForIdle();
        QDir(workspace).removeRecursively();
    }

    // Makes a new PanelCall for each request, so no state of an earlier call is carried along on
    // the panel's side.
    FCPIntentReply send(const char *caseName, const char *relativePath)
    {
        const nlohmann::json request{{"workspacePath", workspace.toStdString()}, {"relativePath", relativePath}};
        return PanelCall(name, envelope(intent(caseName, request))).reply();
    }

    QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Files");
    // The channel is given this object's address, so it must be declared before the channel and
    // thereby outlive it.
    AgreeingDesktop desktop;
    std::shared_ptr<FCPIntentChannel> channel = makeFCPIntentChannel({nullptr, nullptr, &desktop});
    QString name;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
};

TEST_F(FileIntentsTest, PreviewRepliesCarryTextOrTheReason)
{
    writeFile(workspace + QStringLiteral("/docs/notes.md"), "# Notes\n");
    // Without a byteLimit the preview takes 512 KiB.
    writeFile(workspace + QStringLiteral("/docs/limit.txt"), QByteArray(524288, 'a'));
    // One byte above 512 * 1024 = 524288. The limit itself still passes, so the two files pin down
    // both sides of the boundary.
    writeFile(workspace + QStringLiteral("/docs/over.txt"), QByteArray(524289, 'a'));

    const FCPIntentReply notes = send("readWorkspaceTextFile", "docs/notes.md");
    EXPECT_TRUE(notes.success);
    EXPECT_EQ(notes.textContent, QStringLiteral("# Notes\n"));
    EXPECT_FALSE(notes.errorText);
    EXPECT_EQ(send("readWorkspaceTextFile", "docs/limit.txt").textContent.value_or(QString()).size(), 524288);

    struct Case {
        const char *name;
        const char *relativePath;
        const char *errorText;
    };
    // The fixture did write workspace.json, so the "escape" row is refused for its path and not
    // because the file is missing. The last row shows that root names are matched by exact letter
    // case: "Docs" is not "docs".
    const Case cases[] = {
        {"over the default limit", "docs/over.txt", "Preview is size-capped."},
        {"escape", "docs/../workspace.json", "Workspace file path escaped the Files roots: docs/../workspace.json"},
        {"missing", "docs/none.md", "Workspace file was not found: docs/none.md"},
        {"a root in another letter case", "Docs/a.txt", "Unsupported workspace file root: Docs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPIntentReply reply = send("readWorkspaceTextFile", c.relativePath);
        EXPECT_FALSE(reply.success);
        EXPECT_FALSE(reply.textContent);
        EXPECT_EQ(reply.errorText, QString::fromUtf8(c.errorText));
    }
}

TEST_F(FileIntentsTest, ActionRepliesCarryOnlySuccessOrTheReason)
{
    writeFile(workspace + QStringLiteral("/scripts/cut.lua"), "return 1\n");
    for (const char *caseName : {"openFileInDefaultApp", "revealInFinder", "copyFilePath"}) {
        SCOPED_TRACE(caseName);
        const FCPIntentReply reply = send(caseName, "scripts/cut.lua");
        EXPECT_TRUE(reply.success);
        EXPECT_FALSE(reply.errorText);
        EXPECT_FALSE(reply.textContent);
        // The refused call must stop before the desktop is asked, which the list at the end of the
        // test confirms.
        const FCPIntentReply refused = send(caseName, "assets/clip.mov");
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(refused.errorText, QStringLiteral("Unsupported workspace file root: assets"));
    }
    // The actions receive the canonical path, with symbolic links resolved. canonicalFilePath
    // gives an empty string for a missing file, so it is taken after the script was written.
    const QString script = QFileInfo(workspace + QStringLiteral("/scripts/cut.lua")).canonicalFilePath();
    // Six calls were sent but three lines are expected, in loop order: the refused ones left no
    // trace.
    EXPECT_EQ(desktop.asked, (QStringList{"open " + script, "reveal " + script, "copy " + script}));
}

} // namespace
} // namespace quorvel
