/*
 * Holds the chosen model id and reasoning effort, compares them with another pair, and takes in a
 * new pair while telling the caller whether a restart is due. Values are kept untrimmed, so each
 * comparison trims both sides. An update stores first and rebuilds the configuration afterwards.
 */
#include "shared/opencode/OpenCodeModelSelection.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

namespace quorvel {

namespace {

QString trimmed(const QString &text)
{
    return Text::trimmingWhitespaceAndNewlines(text);
}

} // namespace

OpenCodeModelSelection::OpenCodeModelSelection(QString modelId, std::optional<QString> reasoningEffort)
    : m_modelId(std::move(modelId)), m_reasoningEffort(std::move(reasoningEffort))
{
}

bool OpenCodeModelSelection::matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const
{
    if (trimmed(m_modelId) != trimmed(modelId))
        return false;
    // An absent effort and a present but blank one count as different. Past this check both are
    // set or both unset, which makes the dereferences below valid.
    if (m_reasoningEffort.has_value() != reasoningEffort.has_value())
        return false;
    return !reasoningEffort || trimmed(*m_reasoningEffort) == trimmed(*reasoningEffort);
}

bool OpenCodeModelSelection::updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort,
                                               const ConfigRebuild &rebuildConfig, bool writesLog)
{
    const auto log = [writesLog](const QString &message) {
        if (writesLog)
            OpenCodeLogLine::info(message);
    };
    // Must be computed before the assignment below, otherwise the new id would be compared with
    // itself and no restart would be requested.
    const bool sameModel = trimmed(m_modelId) == trimmed(modelId);
    m_modelId = modelId;
    m_reasoningEffort = reasoningEffort;
    log(QStringLiteral("[OpenCodeManager] 🔁 Model config updated: ") + modelId
        + (reasoningEffort ? QStringLiteral(" (reasoning: ") + *reasoningEffort + QLatin1Char(')') : QString()));
    if (!sameModel)
        return true;
    // Runs even when the effort is unchanged. The fields are already stored, so a callback that
    // reads this object sees the new effort.
    if (rebuildConfig) {
        try {
            OpenCodeConfigBuilder::enqueue(rebuildConfig());
            log(QStringLiteral("[OpenCodeManager] ✅ Config file hot-patched (reasoning effort change, no restart)"));
        } catch (const std::exception &error) {
            log(QStringLiteral("[OpenCodeManager] ⚠️ Failed to hot-patch config: ") + errorText(error));
        }
    }
    return false;
}

} // namespace quorvel
