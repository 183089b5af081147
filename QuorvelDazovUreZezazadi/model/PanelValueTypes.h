#pragma once

// Small enumerations and values of the chat panel's model: the reasoning effort, the provider
// that runs new chats, the pane shown, and the presentation values of the context chips.

#include "platform/foundation/StringEnum.h"

#include <QString>

namespace quorvel {

// How hard the agent thinks: quick or deep.
enum class QuorvelFinalCutReasoningEffortOption { low, high };

// "Quick" or "Deep": the text shown and the reasoning display name of a binding.
QString reasoningEffortDisplayName(QuorvelFinalCutReasoningEffortOption option);

// The provider that runs new chats: the hosted agent, Claude Code or ChatGPT.
enum class FCPRunWithMode { quorvel, claude, chatgpt };

// The chat backend of a run mode: "opencode", "claudecodePTY" or "chatgpt".
QString chatBackendIdentifier(FCPRunWithMode mode);
// "claudecodePTY" is claude, "chatgpt" chatgpt, any other identifier quorvel (exact comparison).
FCPRunWithMode runWithModeForBackend(const QString &backendIdentifier);

enum class QuorvelFCPPaneTab { chat, files };

// One chip of the committed Final Cut context.
struct FinalCutContextChip {
    QString id;
    QString label;
    QString value;
    QString iconName;
    bool operator==(const FinalCutContextChip &) const = default;
};

// The composer's target line.
struct FCPTurnTargetStatus {
    QString label;
    QString iconName;
    QString statusIconName;
    bool isReady = false;
    QString text;
    bool operator==(const FCPTurnTargetStatus &) const = default;
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFinalCutReasoningEffortOption> {
    using E = quorvel::QuorvelFinalCutReasoningEffortOption;
    static constexpr const char *typeName = "QuorvelFinalCutReasoningEffortOption";
    static constexpr std::pair<E, const char *> cases[] = {{E::low, "low"}, {E::high, "high"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::FCPRunWithMode> {
    using E = quorvel::FCPRunWithMode;
    static constexpr const char *typeName = "FCPRunWithMode";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::quorvel, "quorvel"}, {E::claude, "claude"}, {E::chatgpt, "chatgpt"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPPaneTab> {
    using E = quorvel::QuorvelFCPPaneTab;
    static constexpr const char *typeName = "QuorvelFCPPaneTab";
    static constexpr std::pair<E, const char *> cases[] = {{E::chat, "chat"}, {E::files, "files"}};
};
