/*
 * Maps a backend identifier to the agent options the panel can offer, to one option by model, or
 * to a default. Lookups share one fallback: an identifier that is absent, blank or unknown leads
 * to the hosted options, so a list or a default comes back for any input, and only catalogOption()
 * can return nothing.
 */
#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel::PanelAgentCatalog {

namespace {

// Absent and blank both become an empty string, which matches no named backend. Case is kept, so
// "ChatGPT" is treated as unknown.
QString trimmedBackend(const std::optional<QString> &backendIdentifier)
{
    return backendIdentifier ? Text::trimmingWhitespaceAndNewlines(*backendIdentifier) : QString();
}

QuorvelFCPAgentOption fixedOption(const QString &idPrefix, const QString &backend, const QString &backendName,
                                  const QString &modelId, const QString &label)
{
    // Slashes in the model become dashes in the id: "openrouter/quorvel-auto" with prefix
    // "opencode-" gives "opencode-openrouter-quorvel-auto". The copy is needed because replace()
    // edits in place.
    return {idPrefix + QString(modelId).replace(QLatin1Char('/'), QLatin1Char('-')),
            backend,
            backendName,
            modelId,
            label,
            label,
            QStringLiteral("low"),
            QStringLiteral("Quick")};
}

QuorvelFCPAgentOption hostedOption(const QString &modelId, const QString &label)
{
    return fixedOption(QStringLiteral("opencode-"), QStringLiteral("opencode"), QStringLiteral("Quorvel"), modelId,
                       label);
}

} // namespace

// Order matters: defaultOption() takes the first entry, so the list must not be empty and "Auto"
// must stay in front to remain the default.
QList<QuorvelFCPAgentOption> hostedOptions()
{
    return {hostedOption(QStringLiteral("openrouter/quorvel-auto"), QStringLiteral("Auto")),
            hostedOption(QStringLiteral("openrouter/quorvel-pomrick"), QStringLiteral("Pomrick"))};
}

QList<QuorvelFCPAgentOption> optionsForBackend(const std::optional<QString> &backendIdentifier)
{
    const QString backend = trimmedBackend(backendIdentifier);
    if (backend == QLatin1String("claudecodePTY"))
        return QuorvelFCPAgentOption::claudeCodeOptions();
    if (backend == QLatin1String("chatgpt"))
        return QuorvelFCPAgentOption::chatGPTOptions();
    return hostedOptions();
}

std::optional<QuorvelFCPAgentOption> catalogOption(const std::optional<QString> &backendIdentifier,
                                                   const QString &modelID)
{
    // The search compares modelId, not the dashed id. With no backend, "
    // openrouter/quorvel-pomrick " is trimmed and finds Pomrick.
    const QString model = Text::trimmingWhitespaceAndNewlines(modelID);
    for (const QuorvelFCPAgentOption &option : optionsForBackend(backendIdentifier)) {
        if (option.modelId == model)
            return option;
    }
    return std::nullopt;
}

QuorvelFCPAgentOption defaultOption(const std::optional<QString> &backendIdentifier)
{
    const QString backend = trimmedBackend(backendIdentifier);
    // The two named backends get a default built here, not picked from their option lists, so a
    // model change in those lists does not reach it.
    if (backend == QLatin1String("claudecodePTY"))
        return fixedOption(QStringLiteral("claudecode-"), backend, QStringLiteral("Claude Code"),
                           QStringLiteral("anthropic/claude-opus-5"), QStringLiteral("Opus"));
    if (backend == QLatin1String("chatgpt"))
        return fixedOption(QStringLiteral("chatgpt-"), backend, QStringLiteral("ChatGPT Codex"),
                           QStringLiteral("openai/gpt-5.6-terra"), QStringLiteral("Terra"));
    return hostedOptions().first();
}

} // namespace quorvel::PanelAgentCatalog
