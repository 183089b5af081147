// Which OpenCode lines reach the log in the desktop application and which in the background agent.

#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "platform/foundation/AtomicFile.h"
#include "shared/opencode/OpenCodeConfigBuilder.h"
#include "shared/opencode/OpenCodeEventStreamReader.h"
#include "shared/opencode/OpenCodeLLMProxyKey.h"
#include "shared/opencode/OpenCodeRemotionHydration.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/LoggedText.h"

namespace quorvel::testing {
namespace {

// One round of a test for each program. The first test selects the program through the broker
// environment variable, the second through the reader's writesLog option.
struct Process {
    const char *name;
    bool backgroundAgent;
};
constexpr Process processes[] = {{"desktop application", false}, {"background agent", true}};

// The Remotion manifest reader's warnings, which the background agent records nowhere.
TEST(OpenCodeBackgroundAgentLogTest, TheRemotionManifestReaderWarnsOnlyInTheDesktopApplication)
{
    LoggingService::installAsLogSink();
    ScratchDir scratch;
    const QString remotion = scratch.filePath(QStringLiteral("remotion"));
    const QString manifest = remotion + QStringLiteral("/node_modules/remotion/package.json");
    // Valid JSON, but an array, so the reader gets past parsing and stops at the check for an
    // object, which is the warning under test.
    writeText(manifest, "[1]");
    const QString line = QStringLiteral("[WARN] [OpenCode] package.json is not a JSON object at ") + manifest;
    for (const Process &process : processes) {
        SCOPED_TRACE(process.name);
        EnvironmentGuard env;
        env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", process.backgroundAgent ? "1" : "0");
        // Both rounds produce the same text and the log keeps growing, so occurrences are counted
        // before and after. The desktop round goes from 0 to 1; the background round starts at 1
        // and must stay there.
        const qsizetype before = loggedText().count(line);
        // The answer is the same in both programs; only the logging may differ.
        EXPECT_EQ(OpenCodeRemotionHydration::installedPackageVersion(remotion, {QStringLiteral("remotion")}), std::nullopt);
        EXPECT_EQ(loggedText().count(line) - before, process.backgroundAgent ? 0 : 1);
    }
}

// The event reader writes its lines in both programs, all but a fixed few in the background agent.
TEST(OpenCodeBackgroundAgentLogTest, TheEventReaderLeavesOutOnlyItsListedLinesInTheBackgroundAgent)
{
    LoggingService::installAsLogSink();
    struct Row {
        QString line;
        bool inBackgroundAgent;
    };
    // The desktop application must write all of these, and the flag tells which ones the
    // background agent keeps. One broken event yields two lines, an error that stays and a client
    // notice that goes. The newline closing that notice makes it match only where the line ends
    // right there.
    const Row rows[] = {
        {QStringLiteral("[ERROR] [OpenCode] Failed to parse SSE event JSON: "), true},
        {QStringLiteral("[OpenCodeClient] ⚠️ Failed to parse SSE event JSON\n"), false},
        {QStringLiteral("[OpenCodeClient] ⚠️ Event has no type field. Keys: [directory]"), true},
        {QStringLiteral("[OpenCodeClient] 🔌 Server connected"), false},
        {QStringLiteral("[OpenCodeClient] Unknown event type: lsp.updated"), true},
        {QStringLiteral("[OpenCodeClient] Unknown event type: server.heartbeat"), true},
        {QStringLiteral("[OpenCodeClient] ✅ SSE streaming complete"), false},
        {QStringLiteral("[OpenCodeClient] 📈 Assistant text summary: chunks=0 bytes=0 messages=0 nonempty_messages=0"), true},
        {QStringLiteral("[OpenCodeClient] ⚠️ Stream completed without assistant text. message_lengths={}"), true},
        {QStringLiteral("[OpenCodeClient] ════════════════════════════════════════════════"), false},
    };
    for (const Process &process : processes) {
        SCOPED_TRACE(process.name);
        const QString before = loggedText();
        AgentEventStream channel;
        OpenCodeStreamOptions options;
        // This option carries the difference between the two programs; the reader is otherwise set
        // up alike.
        options.writesLog = !process.backgroundAgent;
        options.activeStreamCount = [] { return qint64(1); };
        OpenCodeEventStreamReader reader(QStringLiteral("ses_A"), channel.sender(), options);
        // Each input is aimed at certain rows: broken JSON, an object whose only key is directory,
        // a connect event, and two types reported as unknown, the heartbeat among them.
        for (const char *line : {"data: {not json", R"(data: {"directory":"/w"})", R"(data: {"type":"server.connected"})",
                                 R"(data: {"type":"lsp.updated","properties":{}})", R"(data: {"type":"server.heartbeat"})"})
            reader.readLine(QByteArray(line));
        // Ending the stream brings out the closing lines. Their counters are all zero because none
        // of the five inputs carried assistant text.
        reader.endOfStream();
        // Cuts off what was logged before this round, so the desktop round's lines cannot satisfy
        // or spoil the background one.
        const QString written = loggedText().mid(before.size());
        for (const Row &row : rows) {
            SCOPED_TRACE(row.line.toStdString());
            // Works in both directions: a line marked false must be absent in the background
            // agent, not merely optional.
            EXPECT_EQ(written.contains(row.line), !process.backgroundAgent || row.inBackgroundAgent);
        }
    }
}

// The manager's helpers write their lines as the manager does, each message beginning with its
// "[OpenCodeManager]" tag after the category's column.
TEST(OpenCodeBackgroundAgentLogTest, TheManagersHelperLinesCarryItsTag)
{
    LoggingService::installAsLogSink();
    ScratchDir workspace;
    const QString advisor = workspace.filePath(QStringLiteral(".opencode/agents/reasoning-advisor.md"));
    QDir().mkpath(QFileInfo(advisor).absolutePath());
    AtomicFile::write(advisor, QByteArrayLiteral("my own advisor"));
    // The file holds none of the known legacy wording, so it is taken as the user's own and kept,
    // which gives the "Preserving" line.
    OpenCodeWorkspaceFiles::removeLegacyReasoningAdvisor(workspace.path(), true);
    AtomicFile::write(advisor, QByteArrayLiteral("model: openrouter/x-ai/grok-4.5 You are the **reasoning-advisor** Escalation "
                                                 "expert for the hardest problems the driver is stuck on The main agent sees "
                                                 "ONLY your final message"));
    // The same path now holds the phrases that mark the generated file, so this call deletes it
    // and gives the "Removed" line.
    OpenCodeWorkspaceFiles::removeLegacyReasoningAdvisor(workspace.path(), true);
    OpenCodeConfigInputs inputs;
    // No user id is put into the inputs, and together with the anthropic provider that draws the
    // "No userId set" line.
    inputs.launch = {OpenCodeProvider::anthropic, QStringLiteral("claude-opus-4"), false, QStringLiteral("proxy-key")};
    inputs.backendURL = QStringLiteral("https://api.quorvel.test");
    inputs.writesLog = true;
    OpenCodeConfigBuilder::build(inputs);
    // The log shows only the first eight characters of the id, so "user-1234567890" appears as
    // "user-123...".
    OpenCodeLLMProxyKey(QStringLiteral("https://api.quorvel.test")).setUserId(QStringLiteral("user-1234567890"));
    EnvironmentGuard env;
    // Leaves the broker flag off, so the manager logs as it does in the desktop application.
    env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
    OpenCodeManager manager(QStringLiteral("https://api.quorvel.test"), std::nullopt,
                            QStringLiteral("anthropic/claude-opus-4"), std::nullopt, 0, std::nullopt);
    EXPECT_TRUE(manager.updateModelConfig(QStringLiteral("openai/gpt-5.4"), QStringLiteral("high")));

    const QString written = loggedText();
    for (const char *line : {"[OpenCodeManager] Preserving user-authored reasoning-advisor.md\n",
                             "[OpenCodeManager] Removed legacy Quorvel reasoning-advisor.md\n",
                             "[OpenCodeManager] Using backend LLM proxy: https://api.quorvel.test/llm-proxy/v1\n",
                             "[OpenCodeManager] ⚠️ No userId set - Anthropic proxy requests may fail with 400\n",
                             "[OpenCodeManager] 🧾 Config summary: primary_model=anthropic/claude-opus-4, ",
                             "[OpenCodeManager] ✅ User ID set: user-123...\n",
                             "[OpenCodeManager] 🔁 Model config updated: openai/gpt-5.4 (reasoning: high)\n"}) {
        SCOPED_TRACE(line);
        // The tag shows up twice in a row, once as the log's category and once at the start of the
        // message. Even lines with a warning sign are at INFO level. The config summary is matched
        // only up to its first comma, because more fields follow.
        EXPECT_TRUE(written.contains(QStringLiteral("[INFO] [OpenCodeManager] ") + QString::fromUtf8(line)));
    }
}

} // namespace
} // namespace quorvel::testing
