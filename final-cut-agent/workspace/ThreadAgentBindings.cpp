/*
 * Builds the agent binding of a chat thread: backend, model, reasoning effort and their labels.
 * requestedAgentBinding is strict: a named model must be found by QuorvelFCPAgentOption::option or
 * it throws, and without a model defaultsRow picks one for the backend. lenientAgentBinding tries
 * the same lookup but falls back to a binding made from the raw texts. Optional texts that are
 * blank count as absent, and reasoningDisplayName supplies the label for an effort the caller
 * asked for.
 */
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "shared/broker-protocol/QuorvelFCPAgentOption.h"
#include "shared/protocol/FCPModelLabels.h"

#include "shared/config/LLMModel.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

using FeatureFlags::Developer::LLMModel;

// These strings are compared exactly, including case. They are initialised at program start, so
// static initialisers in other source files must not call functions that use them.
const QString claudeCodeBackend = QStringLiteral("claudecodePTY");
const QString chatGPTBackend = QStringLiteral("chatgpt");
const QString openCodeBackend = QStringLiteral("opencode");

FCPThreadAgentBinding bindingFromOption(const QuorvelFCPAgentOption &option, const std::optional<QString> &effort)
{
    FCPThreadAgentBinding binding;
    binding.backendIdentifier = option.backendIdentifier;
    binding.backendDisplayName = option.backendDisplayName;
    binding.modelId = option.modelId;
    binding.modelDisplayName = option.modelDisplayName;
    binding.modelShortLabel = option.modelShortLabel;
    // The requested effort and its label replace the option's defaults as a pair: " high " gives
    // "high" with "Deep", and blank text gives both defaults. The effort is not checked against
    // the model.
    const std::optional<QString> requested = nonEmptyTrimmed(effort);
    binding.reasoningEffort = requested ? requested : option.defaultReasoningEffort;
    binding.reasoningDisplayName = requested ? QuorvelFCPChatThreadsStore::reasoningDisplayName(requested)
                                             : option.defaultReasoningDisplayName;
    return binding;
}

FCPThreadAgentBinding defaultsRow(const QString &backend, const std::optional<QString> &effort)
{
    FCPThreadAgentBinding binding;
    if (backend == claudeCodeBackend) {
        binding = {claudeCodeBackend, QStringLiteral("Claude Code"), QStringLiteral("anthropic/claude-opus-5"),
                   QStringLiteral("Opus"), QStringLiteral("Opus"), QStringLiteral("low"), QStringLiteral("Quick")};
        return binding;
    }
    if (backend == chatGPTBackend) {
        // Effort and its label are left out of this row because the shared lines below set them.
        binding = {chatGPTBackend, QStringLiteral("ChatGPT Codex"), QStringLiteral("openai/gpt-5.6-terra"),
                   QStringLiteral("Terra"), QStringLiteral("Terra")};
    } else {
        // Any other backend, even an unknown one, gets this row, so the binding then says
        // "opencode" and not the identifier passed in.
        binding = QuorvelFCPChatThreadsStore::defaultAgentBinding();
    }
    const std::optional<QString> requested = nonEmptyTrimmed(effort);
    // Both fallbacks must describe the same level, since a blank effort takes "low" here and
    // "Quick" below. An unknown effort is kept and becomes its own label.
    binding.reasoningEffort = requested.value_or(QStringLiteral("low"));
    binding.reasoningDisplayName =
        QuorvelFCPChatThreadsStore::reasoningDisplayName(requested).value_or(QStringLiteral("Quick"));
    return binding;
}

} // namespace

FCPThreadAgentBinding QuorvelFCPChatThreadsStore::defaultAgentBinding()
{
    // The values are matched by position, so their order must follow the fields of
    // FCPThreadAgentBinding: backend and its name, model with its name and short label, then
    // effort and its label.
    return {openCodeBackend,      QStringLiteral("Quorvel"), QStringLiteral("openrouter/quorvel-auto"),
            QStringLiteral("Auto"), QStringLiteral("Auto"),  QStringLiteral("low"),
            QStringLiteral("Quick")};
}

std::optional<QString> QuorvelFCPChatThreadsStore::reasoningDisplayName(const std::optional<QString> &effort)
{
    const std::optional<QString> trimmed = nonEmptyTrimmed(effort);
    if (!trimmed)
        return std::nullopt;
    if (*trimmed == QLatin1String("low"))
        return QStringLiteral("Quick");
    if (*trimmed == QLatin1String("medium"))
        return QStringLiteral("Balanced");
    if (*trimmed == QLatin1String("high"))
        return QStringLiteral("Deep");
    // An effort without a label of its own is shown as its trimmed text. The comparisons above are
    // case-sensitive, so "High" stays "High" and does not become "Deep".
    return trimmed;
}

std::optional<FCPChatHarness> QuorvelFCPChatThreadsStore::harness(const std::optional<QString> &backendIdentifier)
{
    const std::optional<QString> backend = nonEmptyTrimmed(backendIdentifier);
    if (!backend)
        return std::nullopt;
    // Every backend other than Claude Code runs on the opencode harness, "chatgpt" and unknown
    // names included; only a blank identifier gives no harness.
    return *backend == claudeCodeBackend ? FCPChatHarness::claudeCode : FCPChatHarness::opencode;
}

FCPThreadAgentBinding QuorvelFCPChatThreadsStore::requestedAgentBinding(
    const std::optional<QString> &backendIdentifier, const std::optional<QString> &modelId,
    const std::optional<QString> &reasoningEffort, const std::optional<QString> &fallbackBackendIdentifier)
{
    // The first non-blank value wins: the request, then the fallback, then "opencode". With a
    // blank request, fallback "chatgpt" and no model, the result is the Terra row of defaultsRow.
    const QString backend =
        nonEmptyTrimmed(backendIdentifier).value_or(nonEmptyTrimmed(fallbackBackendIdentifier).value_or(openCodeBackend));
    if (const std::optional<QString> model = nonEmptyTrimmed(modelId)) {
        const std::optional<QuorvelFCPAgentOption> option = QuorvelFCPAgentOption::option(backend, *model);
        // An unknown model is refused here and not replaced by the backend's default, so the
        // caller learns that its choice was not used.
        if (!option)
            throw StoreError::invalidAgentModel(*model);
        return bindingFromOption(*option, reasoningEffort);
    }
    return defaultsRow(backend, reasoningEffort);
}

FCPThreadAgentBinding QuorvelFCPChatThreadsStore::lenientAgentBinding(const QString &backendIdentifier,
                                                                      const QString &modelId,
                                                                      const std::optional<QString> &reasoningEffort)
{
    // A known pair gets the option's labels and default effort. Otherwise the trimmed model id
    // serves as all three model texts, and a blank effort stays absent together with its label,
    // with no "low" filled in.
    if (const std::optional<QuorvelFCPAgentOption> option = QuorvelFCPAgentOption::option(backendIdentifier, modelId))
        return bindingFromOption(*option, reasoningEffort);
    const QString model = Text::trimmingWhitespaceAndNewlines(modelId);
    FCPThreadAgentBinding binding;
    binding.backendIdentifier = backendIdentifier;
    binding.backendDisplayName = Text::trimmingWhitespaceAndNewlines(backendIdentifier) == claudeCodeBackend ? QStringLiteral("Claude Code")
                                                                                  : QStringLiteral("OpenCode");
    binding.modelId = model;
    binding.modelDisplayName = model;
    binding.modelShortLabel = model;
    binding.reasoningEffort = nonEmptyTrimmed(reasoningEffort);
    binding.reasoningDisplayName = reasoningDisplayName(binding.reasoningEffort);
    return binding;
}

std::optional<FCPThreadAgentBinding> QuorvelFCPChatThreadsStore::claudeCodeBinding(const QString &modelId)
{
    const std::optional<LLMModel> model = LLMModel::fromRawValue(Text::trimmingWhitespaceAndNewlines(modelId));
    // Being a known model is not enough: it must also be in the Claude Code list. Both failures
    // return nothing and do not throw.
    if (!model || !LLMModel::claudeCodeModels().contains(*model))
        return std::nullopt;
    // The fixed label takes precedence over the model's short label, and the one chosen fills both
    // the display name and the short label.
    const QString label = fcpFixedModelLabel(model->rawValue()).value_or(model->shortLabel());
    return FCPThreadAgentBinding{claudeCodeBackend,     QStringLiteral("Claude Code"), model->rawValue(), label, label,
                                 QStringLiteral("low"), QStringLiteral("Quick")};
}

} // namespace quorvel
