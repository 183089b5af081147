/*
 * Resolves the developer switches from launch arguments, environment variables and stored
 * defaults, and mirrors the resulting agent settings to a JSON file. Where a switch has several
 * sources, an argument outranks the environment, which outranks a stored value, and a fixed or
 * mode-dependent value comes last. The sources are read again on each call, so a changed default
 * takes effect at the next question. mirrorAgentSettings builds its snapshot from these same
 * functions, so the file shows the settings as resolved, not as stored.
 */
#include "shared/config/DeveloperSwitches.h"

#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchArgumentParsing.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::FeatureFlags::Developer {

namespace {

const QString kUseBackendAgent = QStringLiteral("--use-backend-agent");
const QString kBackendAgent = QStringLiteral("--backend-agent");

// Takes the list so that chatAgentBackend can test the same copy of the arguments it goes on to
// search.
bool hasBackendAgentFlag(const QStringList &arguments)
{
    return arguments.contains(kUseBackendAgent) || arguments.contains(kBackendAgent);
}

bool hasBackendAgentFlag()
{
    return hasBackendAgentFlag(LaunchEnvironment::arguments());
}

void logInfo(const QString &message)
{
    LogSink::info(QStringLiteral("FeatureFlags"), message);
}

// The model the active backend will use: the Claude Code model for the Claude Code backends,
// else the catalogue model named by the OpenCode model id (claudeOpus when it names none).
LLMModel activeModel(ChatAgentBackend backend)
{
    if (backend == ChatAgentBackend::claudecode || backend == ChatAgentBackend::claudecodePTY)
        return claudeCodeModelId();
    // The OpenCode id may be free text. For an id outside the catalogue the snapshot therefore
    // records claudeOpus, while openCodeModelId still returns the text itself.
    return LLMModel::fromRawValue(openCodeModelId()).value_or(LLMModel::claudeOpus);
}

} // namespace

QString displayName(ChatAgentBackend backend)
{
    switch (backend) {
    case ChatAgentBackend::opencode: return QStringLiteral("OpenCode");
    case ChatAgentBackend::claudecode: return QStringLiteral("Claude Code");
    case ChatAgentBackend::claudecodePTY: return QStringLiteral("Claude Code (PTY)");
    }
    // Reached only by a value outside the enumeration. The switch has no default case, so
    // compilers can warn when a new backend is not handled.
    return {};
}

void postChatAgentBackendDidChange()
{
    NotificationCenter::defaultCenter().post(chatAgentBackendDidChange);
}

QUrl productionCursorAgentProxyBaseURL() { return QUrl(QStringLiteral("https://cursor-proxy.quorvel.app")); }
QUrl stagingCursorAgentProxyBaseURL() { return QUrl(QStringLiteral("https://cursor-proxy-staging.quorvel.app")); }

ChatAgentBackend chatAgentBackend()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    // A backend-agent flag beats the agent flags below, so "--backend-agent" together with
    // "--claude-code-agent" gives opencode. The result alone does not tell whether OpenCode runs
    // locally; usesOpenCodeAgent does.
    if (hasBackendAgentFlag(arguments))
        return ChatAgentBackend::opencode;
    if (arguments.contains(QStringLiteral("--use-claude-code-agent"))
        || arguments.contains(QStringLiteral("--claude-code-agent")))
        return ChatAgentBackend::claudecode;
    if (arguments.contains(QStringLiteral("--use-opencode-agent")) || arguments.contains(QStringLiteral("--opencode-agent")))
        return ChatAgentBackend::opencode;
    // A stored "claudecodePTY" (or anything unknown) runs OpenCode.
    if (StandardDefaults::stringValue(QStringLiteral("dev.chatAgentBackend")) == QLatin1String("claudecode"))
        return ChatAgentBackend::claudecode;
    return ChatAgentBackend::opencode;
}

bool usesOpenCodeAgent()
{
    // The flag has to be tested separately, because chatAgentBackend answers opencode for it as
    // well.
    return !hasBackendAgentFlag() && chatAgentBackend() == ChatAgentBackend::opencode;
}

bool usesClaudeCodeAgent()
{
    return !hasBackendAgentFlag() && chatAgentBackend() == ChatAgentBackend::claudecode;
}

bool usesClaudeCodePTYAgent()
{
    return !hasBackendAgentFlag() && chatAgentBackend() == ChatAgentBackend::claudecodePTY;
}

LLMModel claudeCodeModelId()
{
    const QString stored = StandardDefaults::stringValue(QStringLiteral("dev.claudeCodeModelId"))
                               .value_or(QStringLiteral("anthropic/claude-opus-5"));
    const auto model = LLMModel::fromRawValue(stored);
    // Being in the catalogue is not enough: a known model outside the Claude-Code-only list also
    // falls back to claudeOpus5.
    if (model && LLMModel::claudeCodeOnlyModels().contains(*model))
        return *model;
    return LLMModel::claudeOpus5;
}

QString openCodeModelId()
{
    // The first source that gives text wins, and it is not checked against the catalogue here.
    if (auto fromArguments = ConfigParsing::trimmedTextArgument(LaunchEnvironment::arguments(),
                                                                QStringLiteral("--opencode-model-id")))
        return *fromArguments;
    if (const auto value = LaunchEnvironment::environmentValue(QStringLiteral("QUORVEL_OPENCODE_MODEL_ID"))) {
        const QString trimmed = ConfigParsing::trimmed(*value);
        // A variable holding only spaces counts as unset, and the search goes on to the stored id.
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (auto stored = StandardDefaults::stringValue(QStringLiteral("dev.openCodeModelId")))
        return *stored;
    return LLMModel(LLMModel::claudeOpus).rawValue();
}

QUrl cursorAgentProxyBaseURL()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    if (auto url = ConfigParsing::urlArgument(arguments, QStringLiteral("--cursor-agent-proxy-url")))
        return *url;
    if (const auto stored = StandardDefaults::stringValue(QStringLiteral("dev.cursorAgentProxyBaseURL"))) {
        // A stored address without a scheme and host is passed over, and the choice by mode below
        // applies.
        if (auto url = ConfigParsing::urlWithSchemeAndHost(*stored))
            return *url;
    }
    // Tested before the staging choice, so the local backend wins when both modes are on.
    if (useLocalBackend())
        return QUrl(QStringLiteral("http://127.0.0.1:8765"));
    return usesStagingAddresses() ? stagingCursorAgentProxyBaseURL() : productionCursorAgentProxyBaseURL();
}

namespace {

bool isTruthyEnvironmentValue(const QString &name)
{
    const auto value = LaunchEnvironment::environmentValue(name);
    if (!value)
        return false;
    static const QStringList truthy = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                       QStringLiteral("on")};
    // Trimming and lower-casing come before the lookup: " Yes " becomes "yes" and counts as true,
    // while "0", "enabled" or an empty value is false.
    return truthy.contains(ConfigParsing::trimmed(*value).toLower());
}

} // namespace

bool forceBackendLLMProxyAuth()
{
    // The argument can only switch this on. With it present the variable is not read, so a value
    // of "0" cannot switch it off.
    if (LaunchEnvironment::arguments().contains(QStringLiteral("--force-backend-llm-proxy-auth")))
        return true;
    return isTruthyEnvironmentValue(QStringLiteral("QUORVEL_FORCE_BACKEND_LLM_PROXY_AUTH"));
}

bool openCodeSSEBridgeEnabled()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    // Tested first, so disabling wins when both arguments are given.
    if (arguments.contains(QStringLiteral("--disable-opencode-sse-bridge")))
        return false;
    if (arguments.contains(QStringLiteral("--enable-opencode-sse-bridge")))
        return true;
    return isHeadless();
}

SharedAgentSettingsSnapshot currentAgentSettingsSnapshot()
{
    const ChatAgentBackend backend = chatAgentBackend();
    // Uses the backend resolved just above, so the model and backend fields describe the same
    // choice.
    const LLMModel model = activeModel(backend);
    SharedAgentSettingsSnapshot snapshot;
    snapshot.chatAgentBackend = toRaw(backend);
    snapshot.chatAgentBackendDisplayName = displayName(backend);
    // The openCodeModel fields carry the active model whichever backend is chosen; with claudecode
    // they hold the Claude Code model.
    snapshot.openCodeModelId = model.rawValue();
    snapshot.openCodeModelDisplayName = model.displayName();
    snapshot.openCodeModelShortLabel = model.shortLabel();
    // A model without an effort profile leaves both effort fields unset, which keeps their keys
    // out of the JSON even when an effort is stored.
    if (model.reasoningEffortProfile()) {
        const QString effort = StandardDefaults::stringValue(QStringLiteral("chat.selectedReasoningEffort"))
                                   .value_or(QStringLiteral("low"));
        // The stored text is kept as it is, and only the label is derived: "high" shows as "Deep",
        // and the default "low" as "Quick".
        snapshot.reasoningEffort = effort;
        snapshot.reasoningEffortDisplayName = effort == QLatin1String("high") ? QStringLiteral("Deep")
                                                                              : QStringLiteral("Quick");
    }
    snapshot.reuseGlobalOpenCodeOpenAIAuth =
        StandardDefaults::boolValue(QStringLiteral("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth"));
    const auto sinceEpoch = Clock::shared()->wallNow().time_since_epoch();
    // A floating-point duration keeps the fraction of a second: 1500 ms after the epoch gives 1.5.
    snapshot.writtenAt = std::chrono::duration<double>(sinceEpoch).count();
    return snapshot;
}

QString agentSettingsSnapshotPath()
{
    const QString applicationSupport = PlatformPaths::applicationSupportDirectory();
    // Returns empty here so that no path is built from the root; mirrorAgentSettings takes the
    // empty path as the sign to log and give up.
    if (applicationSupport.isEmpty())
        return {};
    return applicationSupport + QStringLiteral("/Quorvel/quorvel-agent-settings.json");
}

void mirrorAgentSettings()
{
    const QString path = agentSettingsSnapshotPath();
    if (path.isEmpty()) {
        logInfo(QStringLiteral("[FeatureFlags] Could not resolve Application Support URL for agent settings."));
        return;
    }
    const SharedAgentSettingsSnapshot snapshot = currentAgentSettingsSnapshot();
    const QString failurePrefix = QStringLiteral("[FeatureFlags] Could not mirror agent settings: ");
    try {
        // The folder comes first because it may not exist before the first write. A failure in
        // either step ends in the handler below.
        FileOps::makeFolders(QFileInfo(path).path());
        AtomicFile::write(path, coding::encodeJson(snapshot, coding::JsonStyle::wire));
    } catch (const FileSystemError &error) {
        logInfo(failurePrefix + error.description());
    }
}

} // namespace quorvel::FeatureFlags::Developer
