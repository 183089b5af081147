/*
 * Checks how launch flags, environment variables and stored defaults combine into the developer
 * settings, and how those settings are mirrored to a JSON file and announced. Most tests walk a
 * table of cases: each pass opens a launch scope or writes defaults, then asks the functions under
 * test, which read that shared state. Because the defaults, the log handler and XDG_DATA_HOME
 * belong to the whole process, the fixture resets them around each test. The mirror tests go on to
 * read the written file or the captured log lines.
 */
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace quorvel;
using namespace quorvel::FeatureFlags::Developer;

namespace {

using Environment = QHash<QString, QString>;

// clear() removes exactly these keys. A test that stores under another key must add it here, or
// its value stays behind for the tests that follow.
const QStringList kKeys = {"dev.chatAgentBackend", "dev.claudeCodeModelId", "dev.openCodeModelId",
                           "dev.cursorAgentProxyBaseURL", "chat.selectedReasoningEffort",
                           "FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth"};

// Puts a program name first so that the list has the shape of a real command line: {"--headless"}
// becomes {"Quorvel", "--headless"}.
QStringList switchLaunch(QStringList flags)
{
    flags.prepend("Quorvel");
    return flags;
}

// Empty defaults, no flags, no environment, the data folder in a scratch folder, and the log
// seam captured.
class DeveloperSwitchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared here as well as in TearDown, so that values left by code outside this fixture
        // can't reach a test.
        clear();
        m_savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
        // Appends without a lock, so code under test has to log on the test's own thread.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            lines << category + ": " + message;
        });
    }
    void TearDown() override
    {
        clear();
        // The handler points at this fixture and must be gone before the fixture is destroyed.
        LogSink::install({});
        // If the variable was unset, it comes back set but empty, which the XDG base directory
        // rules treat the same way.
        qputenv("XDG_DATA_HOME", m_savedData);
    }
    static void clear()
    {
        for (const QString &key : kKeys)
            StandardDefaults::remove(key);
    }
    static void store(const QHash<QString, QString> &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            StandardDefaults::setString(it.key(), it.value());
    }

    quorvel::testing::ScratchDir scratch;
    QStringList lines;
    // Gives each test a launch without flags from the start. The scopes opened inside the loops
    // lie within this one and end with their pass, before it does.
    LaunchEnvironment::ScopedOverride launchScope{switchLaunch({})};

private:
    QByteArray m_savedData;
};

// Returns JSON null if the file can't be opened. A following at() then throws, so a missing file
// fails the test and can't go unnoticed.
nlohmann::json readSnapshotFile()
{
    QFile file(agentSettingsSnapshotPath());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return nlohmann::json::parse(file.readAll().toStdString());
}

} // namespace

// A flag outranks the stored value, and among flags the backend agent comes before Claude Code,
// which comes before OpenCode. The stored text must match exactly: "claudecode" selects Claude
// Code, while "ClaudeCode" falls back to opencode. With a backend agent flag, chatAgentBackend()
// still reports opencode although both uses...Agent() checks are false, so the enum alone does not
// tell which agent runs.
TEST_F(DeveloperSwitchesTest, ChatAgentBackendResolution)
{
    struct Case {
        QStringList flags;
        QString stored;
        ChatAgentBackend backend;
        bool openCode;
        bool claudeCode;
    };
    const Case cases[] = {
        {{}, "", ChatAgentBackend::opencode, true, false},
        {{}, "claudecode", ChatAgentBackend::claudecode, false, true},
        {{}, "claudecodePTY", ChatAgentBackend::opencode, true, false},
        {{}, "ClaudeCode", ChatAgentBackend::opencode, true, false},
        {{"--opencode-agent"}, "claudecode", ChatAgentBackend::opencode, true, false},
        {{"--claude-code-agent", "--use-opencode-agent"}, "", ChatAgentBackend::claudecode, false, true},
        {{"--use-backend-agent", "--use-claude-code-agent"}, "claudecode", ChatAgentBackend::opencode, false, false},
        {{"--backend-agent"}, "", ChatAgentBackend::opencode, false, false},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(switchLaunch(c.flags));
        StandardDefaults::setString("dev.chatAgentBackend", c.stored);
        const std::string label = (c.flags.join(' ') + " / " + c.stored).toStdString();
        EXPECT_EQ(chatAgentBackend(), c.backend) << label;
        EXPECT_EQ(usesOpenCodeAgent(), c.openCode) << label;
        EXPECT_EQ(usesClaudeCodeAgent(), c.claudeCode) << label;
        // Holds for every row, even the one that stores "claudecodePTY".
        EXPECT_FALSE(usesClaudeCodePTYAgent()) << label;
    }
}

// Anything outside the accepted models gives claudeOpus5, be it a missing value, nonsense, another
// vendor's id or "anthropic/claude-opus-4-7".
TEST_F(DeveloperSwitchesTest, ClaudeCodeModelTakesOnlyClaudeCodeOnlyModels)
{
    struct Case { std::optional<QString> stored; LLMModel model; };
    const Case cases[] = {
        {std::nullopt, LLMModel::claudeOpus5},
        {"anthropic/claude-fable-5", LLMModel::claudeFable},
        {"anthropic/claude-sonnet-5", LLMModel::claudeSonnet5},
        {"anthropic/claude-opus-4-7", LLMModel::claudeOpus5},
        {"openai/gpt-5.5", LLMModel::claudeOpus5},
        {"nonsense", LLMModel::claudeOpus5},
    };
    for (const Case &c : cases) {
        // An absent key and an empty string are different inputs, so nullopt removes the key. This
        // also drops the value from the pass before.
        if (c.stored)
            StandardDefaults::setString("dev.claudeCodeModelId", *c.stored);
        else
            StandardDefaults::remove("dev.claudeCodeModelId");
        EXPECT_EQ(claudeCodeModelId(), c.model) << c.stored.value_or("<none>").toStdString();
    }
}

// The order is flag, environment, stored value, default. Flag and environment text is trimmed and
// skipped when blank, but the stored text is returned untouched, so " x " keeps its spaces and ""
// stays empty. In the row with two flags, the first is blank and is passed over, and the second, "
// flag ", gives "flag" ahead of "env". A flag at the end with no value after it counts as not
// given.
TEST_F(DeveloperSwitchesTest, OpenCodeModelIdSources)
{
    struct Case {
        QStringList flags;
        Environment environment;
        std::optional<QString> stored;
        QString expected;
    };
    const Case cases[] = {
        {{}, {}, std::nullopt, "anthropic/claude-opus-4-8"},
        {{}, {}, QString(""), ""},
        {{}, {}, QString(" x "), " x "},
        {{}, {{"QUORVEL_OPENCODE_MODEL_ID", " openai/gpt-5.5\n"}}, QString("y"), "openai/gpt-5.5"},
        {{}, {{"QUORVEL_OPENCODE_MODEL_ID", "  "}}, QString("y"), "y"},
        {{"--opencode-model-id=  "}, {{"QUORVEL_OPENCODE_MODEL_ID", "env"}}, QString("y"), "env"},
        {{"--opencode-model-id=  ", "--opencode-model-id", " flag "}, {{"QUORVEL_OPENCODE_MODEL_ID", "env"}},
         std::nullopt, "flag"},
        {{"--opencode-model-id"}, {}, QString("y"), "y"},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(switchLaunch(c.flags), c.environment);
        if (c.stored)
            StandardDefaults::setString("dev.openCodeModelId", *c.stored);
        else
            StandardDefaults::remove("dev.openCodeModelId");
        EXPECT_EQ(openCodeModelId(), c.expected) << c.flags.join(' ').toStdString();
    }
}

// A usable flag address beats the stored one, and the stored one beats the address picked by the
// launch mode. "proxy.example" has no scheme and is passed over for the stored address; the stored
// "not a url" gives way to the local development address. Among the mode flags, --production wins
// even when the other two are present.
TEST_F(DeveloperSwitchesTest, CursorAgentProxyAddress)
{
    // Taken from the functions themselves, so the table pins which address is chosen and not how
    // it is spelled.
    const QString production = productionCursorAgentProxyBaseURL().toString();
    const QString staging = stagingCursorAgentProxyBaseURL().toString();
    struct Case { QStringList flags; std::optional<QString> stored; QString expected; };
    const Case cases[] = {
        {{}, std::nullopt, production},
        {{"--development"}, std::nullopt, "http://127.0.0.1:8765"},
        {{"--development", "--remote-backend-staging"}, std::nullopt, staging},
        {{"--production", "--development", "--remote-backend-staging"}, std::nullopt, production},
        {{"--cursor-agent-proxy-url", "proxy.example"}, QString("https://stored.example"), "https://stored.example"},
        {{"--cursor-agent-proxy-url=https://flag.example"}, QString("https://stored.example"), "https://flag.example"},
        {{"--development"}, QString("not a url"), "http://127.0.0.1:8765"},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(switchLaunch(c.flags));
        if (c.stored)
            StandardDefaults::setString("dev.cursorAgentProxyBaseURL", *c.stored);
        else
            StandardDefaults::remove("dev.cursorAgentProxyBaseURL");
        EXPECT_EQ(cursorAgentProxyBaseURL().toString(), c.expected) << c.flags.join(' ').toStdString();
    }
}

// The variable is trimmed and compared without regard to case, so " Yes\n" and "ON" switch it on,
// but "enabled" does not. The flag wins over a value of "0". For the bridge, --headless is enough
// to turn it on, and the disable flag beats both --headless and the enable flag.
TEST_F(DeveloperSwitchesTest, ProxyAuthAndBridgeSwitches)
{
    const QString variable = "QUORVEL_FORCE_BACKEND_LLM_PROXY_AUTH";
    struct Case { QStringList flags; Environment environment; bool forceProxy; bool bridge; };
    const Case cases[] = {
        {{}, {}, false, false},
        {{}, {{variable, " Yes\n"}}, true, false},
        {{}, {{variable, "ON"}}, true, false},
        {{}, {{variable, "enabled"}}, false, false},
        {{"--force-backend-llm-proxy-auth"}, {{variable, "0"}}, true, false},
        {{"--headless"}, {}, false, true},
        {{"--headless", "--disable-opencode-sse-bridge", "--enable-opencode-sse-bridge"}, {}, false, false},
        {{"--enable-opencode-sse-bridge"}, {}, false, true},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(switchLaunch(c.flags), c.environment);
        const std::string label = c.flags.join(' ').toStdString();
        EXPECT_EQ(forceBackendLLMProxyAuth(), c.forceProxy) << label;
        EXPECT_EQ(openCodeSSEBridgeEnabled(), c.bridge) << label;
    }
}

// Unlike openCodeModelId(), the snapshot replaces an empty or unknown stored id with the default
// model. With the claudecode backend, its openCodeModelId field carries the Claude Code model
// instead. The effort is copied as stored while its name needs an exact match, so "HIGH" stays
// "HIGH" but is named "Quick".
TEST_F(DeveloperSwitchesTest, SnapshotContents)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock clockScope(clock);
    struct Case {
        const char *label;
        QStringList flags;
        QHash<QString, QString> stored;
        QString backend;
        QString backendName;
        QString modelId;
        // nullopt means the model has no effort setting at all. The last row expects it even
        // though "high" is stored.
        std::optional<QString> effort;
        std::optional<QString> effortName;
    };
    const Case cases[] = {
        {"defaults", {}, {}, "opencode", "OpenCode", "anthropic/claude-opus-4-8", "low", "Quick"},
        {"PTY stored", {}, {{"dev.chatAgentBackend", "claudecodePTY"}}, "opencode", "OpenCode",
         "anthropic/claude-opus-4-8", "low", "Quick"},
        {"claude code model", {}, {{"dev.chatAgentBackend", "claudecode"}, {"chat.selectedReasoningEffort", "high"}},
         "claudecode", "Claude Code", "anthropic/claude-opus-5", "high", "Deep"},
        {"upper-case high is quick", {}, {{"chat.selectedReasoningEffort", "HIGH"}}, "opencode", "OpenCode",
         "anthropic/claude-opus-4-8", "HIGH", "Quick"},
        {"empty model id", {}, {{"dev.openCodeModelId", ""}}, "opencode", "OpenCode", "anthropic/claude-opus-4-8", "low",
         "Quick"},
        {"unknown model id", {}, {{"dev.openCodeModelId", "vendor/unknown"}}, "opencode", "OpenCode",
         "anthropic/claude-opus-4-8", "low", "Quick"},
        {"no profile", {"--opencode-model-id", "cursor/composer-2.5"}, {{"chat.selectedReasoningEffort", "high"}},
         "opencode", "OpenCode", "cursor/composer-2.5", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Rows store different keys, so each must start empty. Otherwise "claudecode" from the
        // third row would still select the backend in the fourth.
        clear();
        store(c.stored);
        LaunchEnvironment::ScopedOverride scope(switchLaunch(c.flags));
        const SharedAgentSettingsSnapshot snapshot = currentAgentSettingsSnapshot();
        EXPECT_EQ(snapshot.schemaVersion, 1) << c.label;
        EXPECT_EQ(snapshot.chatAgentBackend, c.backend) << c.label;
        EXPECT_EQ(snapshot.chatAgentBackendDisplayName, c.backendName) << c.label;
        EXPECT_EQ(snapshot.openCodeModelId, c.modelId) << c.label;
        EXPECT_EQ(snapshot.reasoningEffort, c.effort) << c.label;
        EXPECT_EQ(snapshot.reasoningEffortDisplayName, c.effortName) << c.label;
        EXPECT_FALSE(snapshot.reuseGlobalOpenCodeOpenAIAuth) << c.label;
    }
}

TEST_F(DeveloperSwitchesTest, MirrorWritesCompactJsonWithoutEffortForModelsWithoutProfile)
{
    StandardDefaults::setString("dev.openCodeModelId", "cursor/composer-2.5");
    StandardDefaults::setBool("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth", true);
    mirrorAgentSettings();
    // mirrorAgentSettings() reports failure only through the log, so an empty capture shows that
    // the write went through.
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(agentSettingsSnapshotPath(), scratch.filePath("data/Quorvel/quorvel-agent-settings.json"));

    QFile file(agentSettingsSnapshotPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\n'));
    // The literal is a backslash and a slash: the slash in "cursor/composer-2.5" has to appear
    // unescaped.
    EXPECT_FALSE(bytes.contains("\\/"));
    const nlohmann::json json = nlohmann::json::parse(bytes.toStdString());
    EXPECT_EQ(json.at("schemaVersion"), 1);
    EXPECT_EQ(json.at("openCodeModelId"), "cursor/composer-2.5");
    EXPECT_EQ(json.at("openCodeModelDisplayName"), "Composer 2.5");
    EXPECT_EQ(json.at("openCodeModelShortLabel"), "Cursor");
    EXPECT_EQ(json.at("reuseGlobalOpenCodeOpenAIAuth"), true);
    EXPECT_FALSE(json.contains("reasoningEffort"));
    EXPECT_FALSE(json.contains("reasoningEffortDisplayName"));
    EXPECT_TRUE(json.at("writtenAt").is_number());
    // No clock is replaced in this test, so the time can only be held to a lower bound.
    EXPECT_GT(json.at("writtenAt").get<double>(), 1.7e9);

    // The record decodes again; the optional fields are the only ones that may be missing.
    const auto decoded = coding::decodeJson<SharedAgentSettingsSnapshot>(bytes);
    EXPECT_EQ(decoded.openCodeModelId, "cursor/composer-2.5");
    EXPECT_THROW(coding::decodeJson<SharedAgentSettingsSnapshot>(R"({"schemaVersion":1})"), coding::DecodingError);

    // A second write replaces the whole file.
    StandardDefaults::setString("dev.openCodeModelId", "openai/gpt-5.5");
    mirrorAgentSettings();
    // This model does have an effort setting, so the key missing from the first file now appears.
    // Nothing is stored for it, hence the default "low".
    EXPECT_EQ(readSnapshotFile().at("reasoningEffort"), "low");
}

// A plain file named Quorvel is put where the snapshot's folder would go, so the folder can't be
// created. The call must still return normally and leave one log line.
TEST_F(DeveloperSwitchesTest, MirrorFailureIsLoggedAndSwallowed)
{
    // Opening a QFile for writing does not create folders, so the parent has to exist first.
    QDir().mkpath(scratch.filePath("data"));
    QFile blocker(scratch.filePath("data/Quorvel"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    mirrorAgentSettings();
    // Stops the test here if nothing was logged, since first() needs a non-empty list.
    ASSERT_EQ(lines.size(), 1);
    // The leading "FeatureFlags: " is the category added by the handler in SetUp; the bracketed
    // name belongs to the message itself.
    EXPECT_TRUE(lines.first().startsWith("FeatureFlags: [FeatureFlags] Could not mirror agent settings: "));
    // With the system's reason: the file stands where the folder belongs.
    EXPECT_TRUE(lines.first().endsWith("An item already exists at " + scratch.filePath("data/Quorvel"))) << lines.first().toStdString();
}

TEST_F(DeveloperSwitchesTest, BackendChangeIsAnnouncedWithoutObject)
{
    int seen = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "Quorvel.ChatAgentBackendDidChange", [&](const QString &, const QVariantMap &userInfo) {
            ++seen;
            EXPECT_TRUE(userInfo.isEmpty());
        });
    postChatAgentBackendDidChange();
    // The observer refers to the local counter, so it is removed before the test returns. Reading
    // the counter straight afterwards requires the notification to be delivered during the post
    // call.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, 1);
}
