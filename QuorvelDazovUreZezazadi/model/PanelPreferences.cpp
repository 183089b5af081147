// The panel's persisted choices: run mode, reasoning effort and remembered models in the
// standard defaults; the provider flags in the app group's suite, shared with the desktop app.

#include "QuorvelDazovUreZezazadi/model/PanelPreferences.h"

#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// The signing team's identifier, a build setting of the deliverables; the app group is this
// identifier followed by ".com.quorvellabs.Quorvel". The environment may name another team, as
// it may for the desktop application's settings and the shared session store, which must open
// the same suite.
QString developmentTeamIdentifier()
{
    // An unset variable and one set to nothing both read as empty here, so both take the built-in
    // identifier.
    const QString prefix = qEnvironmentVariable("QUORVEL_APP_GROUP_TEAM_PREFIX");
    return prefix.isEmpty() ? QStringLiteral("QRVLTEAM01") : prefix;
}

QString storedString(const QString &key)
{
    // A key that was never stored becomes an empty string, which matches no raw name of either
    // enum, so the callers end at their own value_or defaults.
    return UserDefaults::standard()->string(key).value_or(QString());
}

} // namespace

namespace PanelPreferences {

QString providerVisibilityKey(FCPRunWithMode provider)
{
    switch (provider) {
    case FCPRunWithMode::claude:
        return QStringLiteral("fcp.showProvider.claudeCode");
    case FCPRunWithMode::chatgpt:
        return QStringLiteral("fcp.showProvider.openaiCodex");
    case FCPRunWithMode::quorvel:
        // Leaves the switch for the return below it, which therefore also answers for a value
        // outside the enumerators.
        break;
    }
    return QStringLiteral("fcp.showProvider.quorvel");
}

FCPRunWithMode storedRunWithMode()
{
    return fromRaw<FCPRunWithMode>(storedString(QStringLiteral("fcp.runWithMode"))).value_or(FCPRunWithMode::quorvel);
}

QuorvelFinalCutReasoningEffortOption storedReasoningEffort()
{
    return fromRaw<QuorvelFinalCutReasoningEffortOption>(storedString(QStringLiteral("chat.selectedReasoningEffort")))
        .value_or(QuorvelFinalCutReasoningEffortOption::low);
}

QString lastModelDefaultsKey(FCPRunWithMode mode)
{
    // The suffix is the raw name from the StringEnum table, so claude gives
    // "fcp.lastModel.claude". Renaming a raw name would orphan the model remembered under the old
    // key.
    return QStringLiteral("fcp.lastModel.") + toRaw(mode);
}

QString lastModelID(FCPRunWithMode mode)
{
    const QString backend = chatBackendIdentifier(mode);
    if (const auto stored = UserDefaults::standard()->string(lastModelDefaultsKey(mode))) {
        // A remembered model counts only while the catalog still lists it for this backend. One
        // that has been dropped falls through to the backend's default, and the stored value is
        // left as it is.
        if (const auto option = PanelAgentCatalog::catalogOption(backend, *stored))
            return option->modelId;
    }
    return PanelAgentCatalog::defaultOption(backend).modelId;
}

QString resolvedModelID(const QString &backendIdentifier, const std::optional<QString> &modelID)
{
    const QString model = modelID ? Text::trimmingWhitespaceAndNewlines(*modelID) : QString();
    if (!model.isEmpty()) {
        if (const auto option = PanelAgentCatalog::catalogOption(backendIdentifier, model))
            return option->modelId;
    }
    // A blank or unlisted model falls back to the remembered one of the matching run mode. A
    // backend that is neither "claudecodePTY" nor "chatgpt" maps to quorvel, so its fallback model
    // comes from the "opencode" catalog.
    return lastModelID(runWithModeForBackend(backendIdentifier));
}

FCPAgentSelection resolvedAgentSelection(const std::optional<QString> &backendIdentifier,
                                                const std::optional<QString> &modelID,
                                                const std::optional<QString> &reasoningEffort,
                                                FCPRunWithMode runWithMode, const QString &fallbackReasoningEffort)
{
    const QString backend = backendIdentifier ? Text::trimmingWhitespaceAndNewlines(*backendIdentifier) : QString();
    // Without a backend the requested model and effort are both ignored, even when given, because
    // a model is only looked up within a backend's catalog.
    if (backend.isEmpty())
        return {chatBackendIdentifier(runWithMode), lastModelID(runWithMode), fallbackReasoningEffort};
    const QString effort = reasoningEffort ? Text::trimmingWhitespaceAndNewlines(*reasoningEffort) : QString();
    // The backend is passed on trimmed but otherwise unchecked; only the model is matched against
    // the catalog.
    return {backend, resolvedModelID(backend, modelID), effort.isEmpty() ? fallbackReasoningEffort : effort};
}

QString sharedProviderSuiteName()
{
    return developmentTeamIdentifier() + QStringLiteral(".com.quorvellabs.Quorvel");
}

std::shared_ptr<UserDefaults> sharedProviderDefaults()
{
    if (auto suite = UserDefaults::suite(sharedProviderSuiteName()))
        return suite;
    PanelModelLog::write(
        QStringLiteral("[QuorvelFCP] Shared provider settings are unavailable; using process-local defaults."));
    // Visibility flags are then read from the standard defaults. Nothing is cached, so each call
    // tries the suite again and logs again if it is still unavailable.
    return UserDefaults::standard();
}

bool storedProviderVisibility(FCPRunWithMode provider)
{
    const auto defaults = sharedProviderDefaults();
    const QString key = providerVisibilityKey(provider);
    // A provider is visible until a value is stored for it. Asking for the object first tells a
    // missing key from a stored false.
    if (!defaults->object(key))
        return true;
    return defaults->boolValue(key);
}

} // namespace PanelPreferences

} // namespace quorvel
