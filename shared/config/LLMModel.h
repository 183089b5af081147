#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quorvel::FeatureFlags::Developer {

// Translates the chat's two-step effort choice (quick or deep) into the word a provider expects.
struct ReasoningEffortProfile {
    QString quickEffort;
    QString deepEffort;
    std::optional<QString> defaultEffort;

    // No word (or only blanks) gives defaultEffort; "low"/"quick" and "high"/"deep" (any letter
    // case) give the quick and deep efforts; any other word passes through trimmed, case kept.
    std::optional<QString> resolveReasoningEffort(const std::optional<QString> &effort) const;

    friend bool operator==(const ReasoningEffortProfile &, const ReasoningEffortProfile &) = default;
};

// The catalogue of language models the coding agents can be asked to use. The raw value is the
// model id ("provider/model") passed to the agent tools and stored in settings and threads.
class LLMModel {
public:
    enum Case : quint8 {
        claudeOpus,
        claudeOpus5,
        claudeOpus47,
        claudeFable,
        claudeSonnet,
        claudeSonnet5,
        gpt52,
        gpt54,
        gpt55,
        gpt56Luna,
        gpt56Terra,
        gpt56Sol,
        gpt52Codex,
        gpt53Codex,
        gpt52Pro,
        cursorComposer,
        gemini35Flash,
        quorvelVandrel1,
        quorvelVandrel2,
        kimiK25,
        kimiK26,
        qwen35,
        quorvelOstrelQwen35A17B,
        pomrick,
        auto_, // "openrouter/quorvel-auto" (a C++ keyword, hence the underscore)
        grok45,
        muse11,
        inkling1,
    };

    constexpr LLMModel(Case value) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // The case for a model id; exact comparison, no trimming.
    static std::optional<LLMModel> fromRawValue(const QString &modelId);

    QString rawValue() const;
    QString displayName() const;
    QString shortLabel() const;
    std::optional<ReasoningEffortProfile> reasoningEffortProfile() const;
    std::optional<QString> resolveReasoningEffort(const std::optional<QString> &effort) const;

    // Every case in declaration order.
    static QList<LLMModel> allCases();
    // Every model the Claude Code backend can run.
    static QList<LLMModel> claudeCodeModels();
    // The models offered only with the Claude Code backend; the only ones claudeCodeModelId takes.
    static QList<LLMModel> claudeCodeOnlyModels();
    // The default OpenCode picker: claudeOpus, gpt55 and gemini35Flash in catalogue order.
    static QList<LLMModel> openCodeBaseModels();

    // The Claude Code picker: the Claude-Code-only models, plus the current model at the end when
    // Claude Code can run it and it is not listed yet.
    static QList<LLMModel> claudeCodePickerModels(LLMModel current);
    // The OpenCode picker: the base list, plus the current model at the end when it is not in it.
    static QList<LLMModel> openCodePickerModels(LLMModel current);

private:
    Case m_case;
};

inline size_t qHash(LLMModel model, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(LLMModel::Case(model)), seed);
}

} // namespace quorvel::FeatureFlags::Developer
