#pragma once

#include "shared/config/EnumCases.h"
#include "shared/config/LLMModel.h"

#include "platform/foundation/JsonCoding.h"

#include <QString>
#include <QUrl>

#include <optional>

// Which local coding agent runs the editor's chat and with which model, where the Cursor agent's
// model proxy is, and whether OpenCode must authenticate through the backend's model proxy.
// Overrides live in the standard user defaults under keys beginning "dev.".
namespace quorvel::FeatureFlags::Developer {

enum class ChatAgentBackend { opencode, claudecode, claudecodePTY };
QString displayName(ChatAgentBackend backend);

// The overlap policy of the editor's voice recording.
enum class AudioRecordingOverlapMode { push, overwrite, autoStop };

// Where the Claude Code backend found its executable ("dev.claudeCodeInstallSource").
enum class ClaudeCodeInstallSource { userManaged, bundledFallback, notInstalled };

// Posted on the default NotificationCenter, without object, when the chat's backend changes.
inline const QString chatAgentBackendDidChange = QStringLiteral("Quorvel.ChatAgentBackendDidChange");
void postChatAgentBackendDidChange();

// The backend flags first ("--use-backend-agent"/"--backend-agent" and
// "--use-opencode-agent"/"--opencode-agent" give opencode, "--use-claude-code-agent"/
// "--claude-code-agent" claudecode), then "dev.chatAgentBackend", where only "claudecode"
// selects Claude Code; claudecodePTY is never the result.
ChatAgentBackend chatAgentBackend();
// All three are false with a backend-agent flag: then no local agent runs the chat.
bool usesOpenCodeAgent();
bool usesClaudeCodeAgent();
bool usesClaudeCodePTYAgent();

// "dev.claudeCodeModelId" when it names a Claude-Code-only model, else claudeOpus5.
LLMModel claudeCodeModelId();
// "--opencode-model-id", QUORVEL_OPENCODE_MODEL_ID (both trimmed, non-empty), then
// "dev.openCodeModelId" as stored, then "anthropic/claude-opus-4-8". Any text; it need not
// name a catalogue model.
QString openCodeModelId();
// "--cursor-agent-proxy-url", "dev.cursorAgentProxyBaseURL", then the address by mode.
QUrl cursorAgentProxyBaseURL();
// "--force-backend-llm-proxy-auth", or QUORVEL_FORCE_BACKEND_LLM_PROXY_AUTH of "1", "true",
// "yes" or "on" (trimmed, any letter case).
bool forceBackendLLMProxyAuth();
// "--disable-opencode-sse-bridge", then "--enable-opencode-sse-bridge", else headless runs only.
bool openCodeSSEBridgeEnabled();

// Settings of the build: the Cursor agent proxy's HTTPS origins.
QUrl productionCursorAgentProxyBaseURL();
QUrl stagingCursorAgentProxyBaseURL();

// The agent settings snapshot "quorvel-agent-settings.json": the resolved chat agent, model and
// effort mirrored for readers outside the chat. Compact JSON; writtenAt is seconds since 1970.
struct SharedAgentSettingsSnapshot {
    int schemaVersion = 1;
    QString chatAgentBackend;
    QString chatAgentBackendDisplayName;
    QString openCodeModelId;
    QString openCodeModelDisplayName;
    QString openCodeModelShortLabel;
    std::optional<QString> reasoningEffort;
    std::optional<QString> reasoningEffortDisplayName;
    bool reuseGlobalOpenCodeOpenAIAuth = false;
    double writtenAt = 0;

    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.required("chatAgentBackend", chatAgentBackend);
        c.required("chatAgentBackendDisplayName", chatAgentBackendDisplayName);
        c.required("openCodeModelId", openCodeModelId);
        c.required("openCodeModelDisplayName", openCodeModelDisplayName);
        c.required("openCodeModelShortLabel", openCodeModelShortLabel);
        c.optional("reasoningEffort", reasoningEffort);
        c.optional("reasoningEffortDisplayName", reasoningEffortDisplayName);
        c.required("reuseGlobalOpenCodeOpenAIAuth", reuseGlobalOpenCodeOpenAIAuth);
        c.required("writtenAt", writtenAt);
    }
    bool operator==(const SharedAgentSettingsSnapshot &) const = default;
};

// The snapshot as the current settings give it, stamped with the shared clock's time.
SharedAgentSettingsSnapshot currentAgentSettingsSnapshot();
// "<Application Support>/Quorvel/quorvel-agent-settings.json"; empty without Application Support.
QString agentSettingsSnapshotPath();
// Writes the snapshot atomically; failures are logged (category "FeatureFlags") and swallowed,
// leaving any previous file as it was.
void mirrorAgentSettings();

} // namespace quorvel::FeatureFlags::Developer

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::Developer::ChatAgentBackend> {
    using E = quorvel::FeatureFlags::Developer::ChatAgentBackend;
    static constexpr const char *typeName = "ChatAgentBackend";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::opencode, "opencode"}, {E::claudecode, "claudecode"}, {E::claudecodePTY, "claudecodePTY"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::Developer::AudioRecordingOverlapMode> {
    using E = quorvel::FeatureFlags::Developer::AudioRecordingOverlapMode;
    static constexpr const char *typeName = "AudioRecordingOverlapMode";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::push, "push"}, {E::overwrite, "overwrite"}, {E::autoStop, "autoStop"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::Developer::ClaudeCodeInstallSource> {
    using E = quorvel::FeatureFlags::Developer::ClaudeCodeInstallSource;
    static constexpr const char *typeName = "ClaudeCodeInstallSource";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::userManaged, "userManaged"}, {E::bundledFallback, "bundledFallback"}, {E::notInstalled, "notInstalled"}};
};
