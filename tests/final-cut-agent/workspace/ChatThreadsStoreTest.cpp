/*
 * Checks what loading a chat sidecar does to its content and to the file itself. Most cases write
 * hand-built JSON to the sidecar path, load it under the workspace lock, then compare the returned
 * threads and the bytes on disk. Older forms are upgraded and written back, while invalid files
 * are refused and stay byte for byte as they were. Two builder functions fill in valid defaults,
 * so that a case spells out little more than the field it is about.
 */
#include "WorkspaceTestSupport.h"

#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>

using namespace quorvel;
using namespace quorvel::testing;
using Store = QuorvelFCPChatThreadsStore;
using StoreError = FCPChatThreadsStoreError;

namespace {

// The ids are in upper case because the store writes them so, and the tests compare them as text.
const QString threadA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString threadB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");

// Builds one thread record without messages. An empty binding stands for a complete opencode one
// that names no effort. The arguments are pasted in unescaped, so a quote or backslash in a title
// would break the JSON.
QByteArray threadJson(const QString &id, const QByteArray &updatedAt = "2025-01-31T10:00:00Z",
                      const QByteArray &title = "Chat", const QByteArray &binding = {})
{
    const QByteArray agent = binding.isEmpty()
                                 ? QByteArray("{\"backendIdentifier\": \"opencode\", \"backendDisplayName\": \"Quorvel\", "
                                              "\"modelId\": \"openrouter/quorvel-auto\", \"modelDisplayName\": \"Auto\", "
                                              "\"modelShortLabel\": \"Auto\"}")
                                 : binding;
    return "{\"thread\": {\"id\": \"" + id.toUtf8() + "\", \"title\": \"" + title
           + "\", \"createdAt\": \"2025-01-31T09:00:00Z\", \"updatedAt\": \"" + updatedAt
           + "\", \"messages\": []}, \"agentBinding\": " + agent + "}";
}

// extra lands between schemaVersion and threads, so it must start with a comma when it is not
// empty. Several threads are joined with commas by the caller; no threads give an empty array.
QByteArray sidecarJson(const QByteArray &threads, const QByteArray &extra = {}, int schemaVersion = 1)
{
    return "{\"schemaVersion\": " + QByteArray::number(schemaVersion) + extra + ", \"threads\": [" + threads + "]}";
}

class ChatStore : public ::testing::Test {
protected:
    // Makes the workspace but loads nothing, so a test can put its own file in place before the
    // store first looks for one.
    void SetUp() override { makeWorkspace(workspace()); }
    QString workspace() const { return m_scratch.filePath(QStringLiteral("ws")); }
    QString sidecarFile() const { return Store::sidecarPath(workspace()); }
    // Takes the lock for this one load. Tests that already hold the guard call Store::load
    // directly instead.
    FCPChatThreadsSidecar load()
    {
        std::lock_guard guard(Store::lock(workspace()));
        return Store::load(workspace());
    }

private:
    ScratchDir m_scratch;
};

} // namespace

TEST_F(ChatStore, NewWorkspaceGetsOneNewChatAndASecondLoadDoesNotRewrite)
{
    const FCPChatThreadsSidecar first = load();
    ASSERT_EQ(first.threads.size(), 1);
    EXPECT_EQ(first.threads.first().thread.title, QStringLiteral("New chat"));
    EXPECT_EQ(first.threads.first().agentBinding, Store::defaultAgentBinding());
    EXPECT_EQ(first.activeThreadId, first.threads.first().thread.id);

    const QDateTime written = QFileInfo(sidecarFile()).lastModified();
    const QByteArray bytes = readFile(sidecarFile());
    EXPECT_TRUE(bytes.contains("\"modelId\" : \"openrouter/quorvel-auto\"")) << bytes.toStdString();
    // The older map of active threads is not part of a newly written file.
    EXPECT_FALSE(bytes.contains("activeThreadIdsByHarness"));
    // Make any rewrite visible in the modification time.
    QFile file(sidecarFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Setting the time back 100 seconds makes even an immediate rewrite show, since it would bring
    // the time back to now. Without this, two writes close together could carry the same
    // timestamp.
    ASSERT_TRUE(file.setFileTime(written.addSecs(-100), QFileDevice::FileModificationTime));
    file.close();

    // Equality covers the thread's id as well, so a second load must read the stored thread and
    // not make another.
    EXPECT_EQ(load(), first);
    EXPECT_EQ(QFileInfo(sidecarFile()).lastModified(), written.addSecs(-100));
}

TEST_F(ChatStore, FolderThatIsNotAWorkspaceIsLeftAlone)
{
    ScratchDir plain;
    // The lock is taken on the plain folder too, so the last check covers both calls: neither
    // locking nor loading may create .quorvel there.
    std::lock_guard guard(Store::lock(plain.path()));
    EXPECT_THROW(Store::load(plain.path()), WorkspaceError);
    EXPECT_FALSE(QFileInfo::exists(plain.filePath(QStringLiteral(".quorvel"))));
}

TEST_F(ChatStore, InvalidFilesAreNeverRewritten)
{
    struct Case {
        const char *name;
        QByteArray json;
        const char *detail; // nullptr: a decoding error, not a validation one
    };
    // The first five decode well and then break a rule of the store, whose text is expected word
    // for word. The last two fail earlier, in decoding: times with fractions of a second are not
    // accepted, and a binding must have its short label.
    const Case cases[] = {
        {"newer schema", sidecarJson(threadJson(threadA), {}, 2), "Unsupported schemaVersion 2."},
        {"no thread", sidecarJson({}), "At least one thread is required."},
        {"duplicate ids", sidecarJson(threadJson(threadA) + "," + threadJson(threadA)), "Thread ids must be unique."},
        {"blank title", sidecarJson(threadJson(threadA, "2025-01-31T10:00:00Z", "  ")), "Thread title cannot be empty."},
        {"blank model", sidecarJson(threadJson(threadA, "2025-01-31T10:00:00Z", "Chat",
                                               "{\"backendIdentifier\": \"opencode\", \"backendDisplayName\": \"Q\", "
                                               "\"modelId\": \" \", \"modelDisplayName\": \"A\", \"modelShortLabel\": \"A\"}")),
         "Thread agent model cannot be empty."},
        {"fractional seconds", sidecarJson(threadJson(threadA, "2025-01-31T10:00:00.5Z")), nullptr},
        {"binding without short label",
         sidecarJson(threadJson(threadA, "2025-01-31T10:00:00Z", "Chat",
                                "{\"backendIdentifier\": \"opencode\", \"backendDisplayName\": \"Q\", "
                                "\"modelId\": \"m\", \"modelDisplayName\": \"A\"}")),
         nullptr},
    };
    for (const Case &c : cases) {
        writeFile(sidecarFile(), c.json);
        // The guard lives to the end of the pass, so the bytes are compared under the lock, and it
        // is released before the next case takes it again.
        std::lock_guard guard(Store::lock(workspace()));
        try {
            Store::load(workspace());
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const StoreError &error) {
            // A validation error where a decoding error is due stops the test here, before detail
            // is read as text.
            ASSERT_NE(c.detail, nullptr) << c.name;
            EXPECT_EQ(error, StoreError::invalidSidecar(QString::fromUtf8(c.detail))) << c.name;
        } catch (const coding::DecodingError &) {
            EXPECT_EQ(c.detail, nullptr) << c.name;
        }
        // A failed load must not repair, reformat or replace the file, or the user's threads could
        // be lost.
        EXPECT_EQ(readFile(sidecarFile()), c.json) << c.name;
    }
    EXPECT_EQ(StoreError::invalidSidecar(QStringLiteral("Unsupported schemaVersion 2.")).description(),
              QStringLiteral("Final Cut chat sidecar is invalid: Unsupported schemaVersion 2."));
}

TEST_F(ChatStore, ActiveThreadIsRecoveredFromTheOlderPerHarnessMap)
{
    struct Case {
        const char *name;
        QByteArray extra;
        QString expectedActive;
    };
    // B was updated an hour after A but comes second in the list, so "latest" and "first" give
    // different answers.
    const QByteArray threads = threadJson(threadA, "2025-01-31T10:00:00Z") + "," + threadJson(threadB, "2025-01-31T11:00:00Z");
    // In the first case no active id is stored and the map names both threads; B wins with 11:00
    // over 10:00, and its lower-case id comes back in upper case. In the second the stored id
    // matches no thread and the map is empty, which leaves the first thread, A. In the third A is
    // valid and stays, although the map names the later B.
    const Case cases[] = {
        {"later update wins", ", \"activeThreadIdsByHarness\": {\"opencode\": \"" + threadA.toUtf8()
                                  + "\", \"claudeCode\": \"" + threadB.toLower().toUtf8() + "\"}",
         threadB},
        {"unknown active id falls back to the first thread",
         ", \"activeThreadId\": \"CCCCCCCC-0000-4000-8000-000000000003\", \"activeThreadIdsByHarness\": {}", threadA},
        {"valid active id stays, the map is dropped",
         ", \"activeThreadId\": \"" + threadA.toUtf8() + "\", \"activeThreadIdsByHarness\": {\"x\": \"" + threadB.toUtf8() + "\"}",
         threadA},
    };
    for (const Case &c : cases) {
        writeFile(sidecarFile(), sidecarJson(threads, c.extra));
        const FCPChatThreadsSidecar loaded = load();
        EXPECT_EQ(uuidText(*loaded.activeThreadId), c.expectedActive) << c.name;
        const QByteArray rewritten = readFile(sidecarFile());
        // The choice is written back at once and the map dropped, so later loads find a plain
        // active id.
        EXPECT_FALSE(rewritten.contains("activeThreadIdsByHarness")) << c.name;
        EXPECT_TRUE(rewritten.contains("\"activeThreadId\" : \"" + c.expectedActive.toUtf8() + "\"")) << c.name;
    }
}

TEST_F(ChatStore, LegacySessionBecomesTheFirstThreadAndIsArchived)
{
    const QString legacy = workspace() + QStringLiteral("/.quorvel/fcp-chat-state.json");
    // The legacy file has its own version count: 4 is accepted here, while a sidecar with version
    // 2 is refused.
    const QByteArray legacyBytes = "{\"schemaVersion\": 4, \"openCodeSessionId\": \"ses_1\", \"modelId\": \"openrouter/quorvel-auto\", "
                                   "\"reasoningEffort\": \"high\", \"updatedAt\": \"2024-12-01T08:00:00Z\"}";
    writeFile(legacy, legacyBytes);
    const FCPChatThreadsSidecar sidecar = load();
    ASSERT_EQ(sidecar.threads.size(), 1);
    const FCPChatThreadRecord &record = sidecar.threads.first();
    EXPECT_EQ(record.thread.title, QStringLiteral("Final Cut chat"));
    EXPECT_EQ(record.thread.openCodeSessionId, QStringLiteral("ses_1"));
    // The legacy state has a single time, its updatedAt, which serves as both the creation and the
    // update time.
    EXPECT_EQ(record.thread.createdAt, QDateTime(QDate(2024, 12, 1), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(record.thread.updatedAt, record.thread.createdAt);
    // The legacy state names no backend, so the thread gets opencode; its effort high is carried
    // over and shown as Deep.
    EXPECT_EQ(record.agentBinding.backendIdentifier, QStringLiteral("opencode"));
    EXPECT_EQ(record.agentBinding.reasoningDisplayName, QStringLiteral("Deep"));
    EXPECT_EQ(sidecar.activeThreadId, record.thread.id);
    EXPECT_FALSE(QFileInfo::exists(legacy));
    // The old file is moved with its bytes unchanged. Since it is gone from its former place, the
    // next load has nothing to import and returns the same sidecar.
    EXPECT_EQ(readFile(workspace() + QStringLiteral("/.quorvel/migrated/fcp-chat-state.json")), legacyBytes);
    EXPECT_EQ(load(), sidecar);
}

TEST_F(ChatStore, ClaudeCodeBindingsWithoutEffortAreUpgradedOnLoad)
{
    // The blank before claudecodePTY is part of the test: the backend must still be recognised,
    // and the upgraded binding holds the trimmed name.
    const auto claude = [](const QByteArray &model, const QByteArray &effort) {
        return "{\"backendIdentifier\": \" claudecodePTY\", \"backendDisplayName\": \"Claude\", \"modelId\": \"" + model
               + "\", \"modelDisplayName\": \"x\", \"modelShortLabel\": \"x\"" + effort + "}";
    };
    const QString threadC = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");
    // Only A qualifies for the upgrade: B already has an effort, and C's model does not belong to
    // this backend. The file has a valid active id, so the rewrite checked at the end comes from
    // the upgrade and not from a repaired id.
    writeFile(sidecarFile(),
              sidecarJson(threadJson(threadA, "2025-01-31T10:00:00Z", "A", claude("anthropic/claude-opus-4-7", {})) + ","
                              + threadJson(threadB, "2025-01-31T10:00:00Z", "B",
                                           claude("anthropic/claude-opus-4-7", ", \"reasoningEffort\": \"high\""))
                              + "," + threadJson(threadC, "2025-01-31T10:00:00Z", "C", claude("openai/gpt-5.5", {})),
                          ", \"activeThreadId\": \"" + threadA.toUtf8() + "\""));
    const FCPChatThreadsSidecar sidecar = load();
    // The upgrade fills in the missing effort as low, shown as Quick, and also replaces the stored
    // display names, here "Claude" and "x".
    const FCPThreadAgentBinding upgraded{QStringLiteral("claudecodePTY"), QStringLiteral("Claude Code"),
                                         QStringLiteral("anthropic/claude-opus-4-7"), QStringLiteral("Opus 4.7"),
                                         QStringLiteral("Opus 4.7"), QStringLiteral("low"), QStringLiteral("Quick")};
    EXPECT_EQ(sidecar.threads.at(0).agentBinding, upgraded);
    // The old display name is still there, so a binding that has an effort is left as it was.
    EXPECT_EQ(sidecar.threads.at(1).agentBinding.backendDisplayName, QStringLiteral("Claude"));
    EXPECT_EQ(sidecar.threads.at(2).agentBinding.modelId, QStringLiteral("openai/gpt-5.5"));
    EXPECT_TRUE(readFile(sidecarFile()).contains("\"modelDisplayName\" : \"Opus 4.7\""));
}

TEST_F(ChatStore, MessagesKeepTheirInterruptionStatus)
{
    // The first message uses the older isInterrupted flag, the second the newer status by name;
    // both must end up in the same field.
    const QByteArray messages = "[{\"id\": \"11111111-0000-4000-8000-000000000001\", \"role\": \"assistant\", \"text\": \"\", "
                                "\"timestamp\": \"2025-01-31T10:00:00Z\", \"isInterrupted\": true}, "
                                "{\"id\": \"11111111-0000-4000-8000-000000000002\", \"role\": \"user\", \"text\": \"hi\", "
                                "\"timestamp\": \"2025-01-31T10:00:01Z\", \"interruptionStatus\": \"healthy\"}]";
    QByteArray thread = threadJson(threadA);
    // The replacement depends on the exact spelling of the empty list in threadJson. If that
    // changes, nothing is replaced and the thread has no messages to check.
    thread.replace("\"messages\": []", "\"messages\": " + messages);
    writeFile(sidecarFile(), sidecarJson(thread, ", \"activeThreadId\": \"" + threadA.toUtf8() + "\""));
    FCPChatThreadsSidecar sidecar = load();
    EXPECT_EQ(sidecar.threads.first().thread.messages.at(0).interruptionStatus, ChatInterruptionStatus::interrupted);
    EXPECT_EQ(sidecar.threads.first().thread.messages.at(1).interruptionStatus, ChatInterruptionStatus::healthy);
    {
        std::lock_guard guard(Store::lock(workspace()));
        // The explicit save makes sure the file is written from the model, whether or not the load
        // rewrote it. Like the load, it runs with the lock held.
        Store::save(sidecar, workspace());
    }
    const QByteArray bytes = readFile(sidecarFile());
    // One of two messages is interrupted, hence one match. A healthy status is left out on
    // writing, and the old flag is replaced by the new field.
    EXPECT_EQ(bytes.count("\"interruptionStatus\" : \"interrupted\""), 1) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("healthy"));
    EXPECT_FALSE(bytes.contains("isInterrupted"));
}

TEST_F(ChatStore, WritesNeverLeaveTheWorkspace)
{
    ScratchDir outside;
    // The real folder is moved aside so that a link of the same name can lead to an empty folder
    // outside the workspace.
    QDir(workspace()).rename(QStringLiteral(".quorvel"), QStringLiteral(".quorvel-real"));
    ASSERT_TRUE(QFile::link(outside.path(), workspace() + QStringLiteral("/.quorvel")));
    std::lock_guard guard(Store::lock(workspace()));
    EXPECT_THROW(Store::load(workspace()), WorkspaceError);
    // Refusing is not enough: nothing may have been created through the link before the error was
    // thrown, by the lock or by the load.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}
