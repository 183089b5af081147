/*
 * Looks up a fixed short label by model id and answers nullopt for an id outside the table,
 * leaving the fallback to the caller.
 */
#include "shared/protocol/FCPModelLabels.h"

#include <QHash>

namespace quorvel {

std::optional<QString> fcpFixedModelLabel(const QString &modelId)
{
    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, QString> labels{
        {QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("Opus 4.8")},
        {QStringLiteral("anthropic/claude-opus-5"), QStringLiteral("Opus")},
        {QStringLiteral("anthropic/claude-opus-4-7"), QStringLiteral("Opus 4.7")},
        {QStringLiteral("anthropic/claude-fable-5"), QStringLiteral("Fable")},
        {QStringLiteral("anthropic/claude-sonnet-4-6"), QStringLiteral("Sonnet 4.6")},
        {QStringLiteral("anthropic/claude-sonnet-5"), QStringLiteral("Sonnet")},
        {QStringLiteral("openai/gpt-5.6-luna"), QStringLiteral("Luna")},
        {QStringLiteral("openai/gpt-5.6-terra"), QStringLiteral("Terra")},
        {QStringLiteral("openai/gpt-5.6-sol"), QStringLiteral("Sol")},
    };
    // The match is exact and case-sensitive, and the key includes the part before the slash, so a
    // bare model name finds nothing.
    const auto found = labels.constFind(modelId);
    if (found == labels.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace quorvel
