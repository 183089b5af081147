#pragma once

// The panel's persisted choices: run mode, reasoning effort and remembered models in the
// standard defaults; the provider flags in the app group's suite, shared with the desktop app.

#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class UserDefaults;

// The agent of a chat about to be created.
struct FCPAgentSelection {
    QString backendIdentifier;
    QString modelID;
    QString reasoningEffort;
    bool operator==(const FCPAgentSelection &) const = default;
};

namespace PanelPreferences {

FCPRunWithMode storedRunWithMode();
QuorvelFinalCutReasoningEffortOption storedReasoningEffort();
QString lastModelDefaultsKey(FCPRunWithMode mode);
QString lastModelID(FCPRunWithMode mode);
QString resolvedModelID(const QString &backendIdentifier, const std::optional<QString> &modelID);
FCPAgentSelection resolvedAgentSelection(const std::optional<QString> &backendIdentifier,
                                         const std::optional<QString> &modelID,
                                         const std::optional<QString> &reasoningEffort, FCPRunWithMode runWithMode,
                                         const QString &fallbackReasoningEffort);
std::shared_ptr<UserDefaults> sharedProviderDefaults();
bool storedProviderVisibility(FCPRunWithMode provider);
// "fcp.showProvider.quorvel", "fcp.showProvider.claudeCode" or "fcp.showProvider.openaiCodex".
QString providerVisibilityKey(FCPRunWithMode provider);
// The app group's suite name: the signing team's identifier and "com.quorvellabs.Quorvel".
QString sharedProviderSuiteName();

} // namespace PanelPreferences

} // namespace quorvel
