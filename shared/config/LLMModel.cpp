/*
 * Describes the selectable language models and turns a requested effort word into the one a given
 * model expects. One table holds the data, and an LLMModel is an index into it, reached through
 * entry, so labels, ids and effort profiles come from the same row. The picker functions start
 * from short fixed lists and may add the current choice at the end.
 */
#include "shared/config/LLMModel.h"

#include "shared/config/LaunchArgumentParsing.h"

namespace quorvel::FeatureFlags::Developer {

namespace {

// In each row quick and deep are either both set or both null; reasoningEffortProfile depends on
// that, since it tests quick alone.
struct ModelEntry {
    // Has to be unique, since fromRawValue returns the first match. The two names below may
    // repeat, as "Claude Opus" and "Sonnet" do.
    const char *id;
    const char *displayName;
    const char *shortLabel;
    // Quick, deep and default effort; a null quick effort means no profile, a null default
    // effort a profile without one.
    const char *quick;
    const char *deep;
    const char *defaultEffort;
};

// In declaration order of LLMModel::Case.
constexpr ModelEntry kModels[] = {
    {"anthropic/claude-opus-4-8", "Claude Opus", "Claude", "low", "high", nullptr},
    {"anthropic/claude-opus-5", "Claude Opus", "Opus", "low", "high", nullptr},
    {"anthropic/claude-opus-4-7", "Claude Opus 4.7", "Opus 4.7", "low", "high", nullptr},
    {"anthropic/claude-fable-5", "Claude Fable", "Fable", "low", "high", nullptr},
    {"anthropic/claude-sonnet-4-6", "Claude Sonnet", "Sonnet", "low", "high", nullptr},
    {"anthropic/claude-sonnet-5", "Claude Sonnet 5", "Sonnet", "low", "high", nullptr},
    {"openai/gpt-5.2", "GPT-5.2", "5.2", "low", "high", "high"},
    {"openai/gpt-5.4", "GPT-5.4", "GPT-5.4", "low", "high", "high"},
    {"openai/gpt-5.5", "GPT-5.5", "ChatGPT", "low", "high", "high"},
    {"openai/gpt-5.6-luna", "GPT-5.6 Luna", "Luna", "low", "high", "high"},
    {"openai/gpt-5.6-terra", "GPT-5.6 Terra", "Terra", "low", "high", "high"},
    {"openai/gpt-5.6-sol", "GPT-5.6 Sol", "Sol", "low", "high", "high"},
    {"openai/gpt-5.2-codex", "GPT-5.2 Codex", "5.2C", "low", "high", "xhigh"},
    {"openai/gpt-5.3-codex", "GPT-5.3-Codex", "GPT-5.3", "low", "high", "xhigh"},
    {"openai/gpt-5.2-pro", "GPT-5.2 Pro", "5.2P", "low", "high", "high"},
    {"cursor/composer-2.5", "Composer 2.5", "Cursor", nullptr, nullptr, nullptr},
    {"openrouter/google/gemini-3.5-flash", "Gemini 3.5 Flash", "Gemini", "minimal", "high", "minimal"},
    {"openrouter/quorvel-vandrel1", "vandrel1", "vandrel1", "low", "high", "medium"},
    {"openrouter/quorvel-vandrel2", "vandrel2", "vandrel2", "low", "high", "medium"},
    {"openrouter/moonshotai/kimi-k2.5", "Kimi K2.5", "K2.5", nullptr, nullptr, nullptr},
    {"openrouter/moonshotai/kimi-k2.6", "Kimi", "Kimi", nullptr, nullptr, nullptr},
    {"openrouter/qwen/qwen3.5-397b-a17b", "Qwen 3.5 397B", "Q3.5", nullptr, nullptr, nullptr},
    {"openrouter/quorvel-qwen35-a17b", "Qwen 3.5 A17B (Ostrel)", "Q3.5-O", "disable_thinking", "thinking",
     "disable_thinking"},
    {"openrouter/quorvel-pomrick", "Pomrick", "Pomrick", "disable_thinking", "thinking", "disable_thinking"},
    {"openrouter/quorvel-auto", "Auto", "Auto", "low", "high", "high"},
    {"openrouter/x-ai/grok-4.5", "Grok", "Grok", "low", "high", "high"},
    {"openrouter/meta/muse-spark-1.1", "Muse", "Muse", "low", "high", "medium"},
    {"openrouter/thinkingmachines/inkling", "Inkling", "Inkling", "low", "high", "high"},
};

// Catches a missing or extra row, but not two rows in the wrong order. A case added after inkling1
// has to take its place here.
static_assert(std::size(kModels) == LLMModel::inkling1 + 1, "one entry per case");

// The case's number is the row index, with no range check, so the model must hold a declared case.
const ModelEntry &entry(LLMModel model)
{
    return kModels[LLMModel::Case(model)];
}

} // namespace

// Matches the aliases in any letter case. For Gemini 3.5 Flash "Quick" gives "minimal" and "deep"
// gives "high". Another word comes back trimmed but with its letters as typed, so " XHigh " gives
// "XHigh".
std::optional<QString> ReasoningEffortProfile::resolveReasoningEffort(const std::optional<QString> &effort) const
{
    const QString word = effort ? ConfigParsing::trimmed(*effort) : QString();
    // Blank counts as not given. The default may itself be empty, as for the Claude rows, and then
    // no effort is returned.
    if (word.isEmpty())
        return defaultEffort;
    const QString lowered = word.toLower();
    if (lowered == QLatin1String("low") || lowered == QLatin1String("quick"))
        return quickEffort;
    if (lowered == QLatin1String("high") || lowered == QLatin1String("deep"))
        return deepEffort;
    return word;
}

// Compares exactly, letter case included, and gives nothing for an unknown id.
std::optional<LLMModel> LLMModel::fromRawValue(const QString &modelId)
{
    for (const LLMModel model : allCases()) {
        if (QLatin1String(entry(model).id) == modelId)
            return model;
    }
    return std::nullopt;
}

QString LLMModel::rawValue() const
{
    return QString::fromUtf8(entry(*this).id);
}

QString LLMModel::displayName() const
{
    return QString::fromUtf8(entry(*this).displayName);
}

QString LLMModel::shortLabel() const
{
    return QString::fromUtf8(entry(*this).shortLabel);
}

std::optional<ReasoningEffortProfile> LLMModel::reasoningEffortProfile() const
{
    const ModelEntry &model = entry(*this);
    if (!model.quick)
        return std::nullopt;
    ReasoningEffortProfile profile{QString::fromUtf8(model.quick), QString::fromUtf8(model.deep), std::nullopt};
    if (model.defaultEffort)
        profile.defaultEffort = QString::fromUtf8(model.defaultEffort);
    return profile;
}

// A model without a profile ignores the requested effort: "high" for Composer 2.5 gives nothing.
std::optional<QString> LLMModel::resolveReasoningEffort(const std::optional<QString> &effort) const
{
    if (const auto profile = reasoningEffortProfile())
        return profile->resolveReasoningEffort(effort);
    return std::nullopt;
}

// Casts each row index to a case, which requires the cases to be numbered from 0 without gaps.
QList<LLMModel> LLMModel::allCases()
{
    QList<LLMModel> models;
    models.reserve(std::size(kModels));
    for (int index = 0; index < int(std::size(kModels)); ++index)
        models.append(LLMModel(static_cast<Case>(index)));
    return models;
}

QList<LLMModel> LLMModel::claudeCodeModels()
{
    return {claudeFable, claudeOpus5, claudeSonnet5, claudeOpus, claudeOpus47, claudeSonnet};
}

// These are in claudeCodeModels too, and claudeCodePickerModels offers them whatever the current
// model is.
QList<LLMModel> LLMModel::claudeCodeOnlyModels()
{
    return {claudeFable, claudeOpus5, claudeSonnet5};
}

QList<LLMModel> LLMModel::openCodeBaseModels()
{
    return {claudeOpus, gpt55, gemini35Flash};
}

// A current model from claudeCodeModels that is not yet listed is added last: claudeOpus gives
// four entries, while gpt55 is ignored and gives three.
QList<LLMModel> LLMModel::claudeCodePickerModels(LLMModel current)
{
    QList<LLMModel> models = claudeCodeOnlyModels();
    if (claudeCodeModels().contains(current) && !models.contains(current))
        models.append(current);
    return models;
}

// Takes any current model, unlike claudeCodePickerModels: claudeFable gives four entries, and
// gpt55, already listed, gives three.
QList<LLMModel> LLMModel::openCodePickerModels(LLMModel current)
{
    QList<LLMModel> models = openCodeBaseModels();
    if (!models.contains(current))
        models.append(current);
    return models;
}

} // namespace quorvel::FeatureFlags::Developer
