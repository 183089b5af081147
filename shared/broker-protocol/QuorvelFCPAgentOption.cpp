/*
 * Builds the agent options for Final Cut chat threads from three backends and the model catalogue.
 * A stored backend and model pass through a lookup that checks the catalogue and, for Claude Code
 * and ChatGPT, the backend's own list; makeOption then fills in the id, labels and default effort.
 * The menu runs its offered models through the same lookups, so a menu row equals the option later
 * restored from its backend and model. Only the two hosted rows at the top of the menu skip the
 * catalogue.
 */
#include "shared/broker-protocol/QuorvelFCPAgentOption.h"
#include "shared/protocol/FCPModelLabels.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/config/LLMModel.h"

namespace quorvel {

namespace {

using FeatureFlags::Developer::LLMModel;

const QString quickEffort = QStringLiteral("low");
const QString quickEffortName = QStringLiteral("Quick");

// The identifier is what a stored thread is matched against, while idPrefix only starts the option
// id. They can differ: Claude Code is matched as "claudecodePTY" but its ids begin with
// "claudecode".
struct Backend {
    QString identifier;
    QString displayName;
    QString idPrefix;
};

const Backend openCode{QStringLiteral("opencode"), QStringLiteral("Quorvel"), QStringLiteral("opencode")};
const Backend claudeCode{QStringLiteral("claudecodePTY"), QStringLiteral("Claude Code"), QStringLiteral("claudecode")};
const Backend chatGPT{QStringLiteral("chatgpt"), QStringLiteral("ChatGPT Codex"), QStringLiteral("chatgpt")};

// Expects a model that the caller has already accepted for this backend. The slash in the model id
// becomes a hyphen in the option id: "anthropic/claude-opus-5" under Claude Code gives
// "claudecode-anthropic-claude-opus-5", while modelId keeps the slash.
QuorvelFCPAgentOption makeOption(const Backend &backend, LLMModel model, bool withQuickEffort)
{
    const QString modelId = model.rawValue();
    QuorvelFCPAgentOption option;
    // QString::replace changes the string in place, so it works on a copy.
    option.id = backend.idPrefix + QLatin1Char('-') + QString(modelId).replace(QLatin1Char('/'), QLatin1Char('-'));
    option.backendIdentifier = backend.identifier;
    option.backendDisplayName = backend.displayName;
    option.modelId = modelId;
    option.modelDisplayName = QuorvelFCPAgentOption::modelDisplayNameFor(modelId);
    option.modelShortLabel = QuorvelFCPAgentOption::modelShortLabelFor(modelId);
    // The effort and its display name are set together or both left empty.
    if (withQuickEffort) {
        option.defaultReasoningEffort = quickEffort;
        option.defaultReasoningDisplayName = quickEffortName;
    }
    return option;
}

// Later list checks use the rawValue of the model found here, not the caller's text, so stray
// spaces around a stored id do no harm.
std::optional<LLMModel> catalogueModel(const QString &modelID)
{
    return LLMModel::fromRawValue(Text::trimmingWhitespaceAndNewlines(modelID));
}

// Keeps the order of the list and silently drops a model its lookup rejects, so a menu can be
// shorter than its offered list.
QList<QuorvelFCPAgentOption> optionsFor(const QStringList &models,
                                        std::optional<QuorvelFCPAgentOption> (*lookup)(const QString &))
{
    QList<QuorvelFCPAgentOption> options;
    for (const QString &model : models) {
        if (auto option = lookup(model))
            options.append(*option);
    }
    return options;
}

// The model must be in the catalogue and also in the wider Claude Code list, so an older model
// from a stored thread still resolves though the menu no longer offers it.
std::optional<QuorvelFCPAgentOption> claudeCodeOption(const QString &modelID)
{
    const auto model = catalogueModel(modelID);
    if (!model || !QuorvelFCPAgentOption::claudeCodeModels().contains(model->rawValue()))
        return std::nullopt;
    // Claude Code options carry the quick effort whatever the model's effort profile says; the
    // other two backends ask the profile.
    return makeOption(claudeCode, *model, true);
}

} // namespace

const QStringList &QuorvelFCPAgentOption::claudeCodeOfferedModels()
{
    static const QStringList models{QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("anthropic/claude-opus-5"),
                                    QStringLiteral("anthropic/claude-sonnet-5")};
    return models;
}

const QStringList &QuorvelFCPAgentOption::claudeCodeModels()
{
    // Built from the offered list, so an offered model is also an accepted one. A model added only
    // here can be restored from a thread but does not show in the menu.
    static const QStringList models = claudeCodeOfferedModels()
        + QStringList{QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("anthropic/claude-opus-4-7"),
                      QStringLiteral("anthropic/claude-sonnet-4-6")};
    return models;
}

const QStringList &QuorvelFCPAgentOption::chatGPTOfferedModels()
{
    static const QStringList models{QStringLiteral("openai/gpt-5.6-luna"), QStringLiteral("openai/gpt-5.6-terra"),
                                    QStringLiteral("openai/gpt-5.6-sol")};
    return models;
}

const QStringList &QuorvelFCPAgentOption::chatGPTModels()
{
    static const QStringList models = chatGPTOfferedModels() + QStringList{QStringLiteral("openai/gpt-5.5")};
    return models;
}

// A backend text other than the two named ones, or none at all, falls through to the hosted agent.
// So "chatgpt" with "anthropic/claude-opus-5" gives nothing, while the same model without a
// backend gives a hosted option if the catalogue knows it.
std::optional<QuorvelFCPAgentOption> QuorvelFCPAgentOption::option(const std::optional<QString> &backendIdentifier,
                                                                   const QString &modelID)
{
    const QString backend = backendIdentifier ? Text::trimmingWhitespaceAndNewlines(*backendIdentifier) : QString();
    if (backend == claudeCode.identifier)
        return claudeCodeOption(modelID);
    if (backend == chatGPT.identifier)
        return chatGPTOption(modelID);
    // Every catalogue model: the hosted agent's choice is limited by no backend's list.
    const auto model = catalogueModel(modelID);
    if (!model)
        return std::nullopt;
    return makeOption(openCode, *model, model->reasoningEffortProfile().has_value());
}

std::optional<QuorvelFCPAgentOption> QuorvelFCPAgentOption::chatGPTOption(const QString &modelID)
{
    const auto model = catalogueModel(modelID);
    if (!model || !chatGPTModels().contains(model->rawValue()))
        return std::nullopt;
    return makeOption(chatGPT, *model, model->reasoningEffortProfile().has_value());
}

QList<QuorvelFCPAgentOption> QuorvelFCPAgentOption::claudeCodeOptions()
{
    return optionsFor(claudeCodeOfferedModels(), &claudeCodeOption);
}

QList<QuorvelFCPAgentOption> QuorvelFCPAgentOption::chatGPTOptions()
{
    return optionsFor(chatGPTOfferedModels(), &QuorvelFCPAgentOption::chatGPTOption);
}

// Fixed labels win over the catalogue, and an id unknown to both is returned as its own label, so
// the interface has a text to show. The id is not trimmed here.
QString QuorvelFCPAgentOption::modelDisplayNameFor(const QString &modelId)
{
    if (auto label = fcpFixedModelLabel(modelId))
        return *label;
    const auto model = LLMModel::fromRawValue(modelId);
    return model ? model->displayName() : modelId;
}

QString QuorvelFCPAgentOption::modelShortLabelFor(const QString &modelId)
{
    if (auto label = fcpFixedModelLabel(modelId))
        return *label;
    const auto model = LLMModel::fromRawValue(modelId);
    return model ? model->shortLabel() : modelId;
}

QList<QuorvelFCPAgentOption> QuorvelFCPAgentOption::catalogue()
{
    // The two hosted-agent rows are fixed values; their labels are not looked up.
    const auto hosted = [](const QString &modelId, const QString &label) {
        // The values are matched to the struct's fields by position, so a change of field order
        // must be made here too. The label serves as both display name and short label.
        QuorvelFCPAgentOption option{openCode.idPrefix + QLatin1Char('-') + QString(modelId).replace(QLatin1Char('/'), QLatin1Char('-')),
                                     openCode.identifier, openCode.displayName, modelId, label, label,
                                     quickEffort, quickEffortName};
        return option;
    };
    QList<QuorvelFCPAgentOption> options{
        hosted(QStringLiteral("openrouter/quorvel-auto"), QStringLiteral("Auto")),
        hosted(QStringLiteral("openrouter/quorvel-pomrick"), QStringLiteral("Pomrick")),
    };
    options += claudeCodeOptions();
    options += chatGPTOptions();
    return options;
}

} // namespace quorvel
