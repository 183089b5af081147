// Which OpenCode lines reach the log in the desktop application and which in the background agent.

#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "shared/opencode/OpenCodeEventStreamReader.h"
#include "shared/opencode/OpenCodeRemotionHydration.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/LoggedText.h"

namespace quorvel::testing {
namespace {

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
    writeText(manifest, "[1]");
    const QString line = QStringLiteral("[WARN] [OpenCode] package.json is not a JSON object at ") + manifest;
    for (const Process &process : processes) {
        SCOPED_TRACE(process.name);
        EnvironmentGuard env;
        env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", process.backgroundAgent ? "1" : "0");
        const qsizetype before = loggedText().count(line);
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
        options.writesLog = !process.backgroundAgent;
        options.activeStreamCount = [] { return qint64(1); };
        OpenCodeEventStreamReader reader(QStringLiteral("ses_A"), channel.sender(), options);
        for (const char *line : {"data: {not json", R"(data: {"directory":"/w"})", R"(data: {"type":"server.connected"})",
                                 R"(data: {"type":"lsp.updated","properties":{}})", R"(data: {"type":"server.heartbeat"})"})
            reader.readLine(QByteArray(line));
        reader.endOfStream();
        const QString written = loggedText().mid(before.size());
        for (const Row &row : rows) {
            SCOPED_TRACE(row.line.toStdString());
            EXPECT_EQ(written.contains(row.line), !process.backgroundAgent || row.inBackgroundAgent);
        }
    }
}

} // namespace
} // namespace quorvel::testing
