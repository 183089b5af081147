#pragma once

#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "Quorvel/companion/screens/StatusRemedy.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The live readiness the status chain is built from: the Final Cut checks, the agent providers
// and the workflow sign-in. A snapshot of the application's state, taken for each render.
struct StatusInputs {
    FinalCutReadiness finalCut;
    AgentRegistrationRemedy agentRegistrationRemedy = AgentRegistrationRemedy::none;
    CheckState quorvel = CheckState::unknown;
    CheckState claudeCode = CheckState::unknown;
    CheckState chatGPTCodex = CheckState::unknown;
    bool isRefreshing = false;
    QuorvelWorkflowAuthModel::State::Case signIn = QuorvelWorkflowAuthModel::State::Case::checking;

    bool hasReadyProvider() const
    {
        return quorvel == CheckState::pass || claudeCode == CheckState::pass || chatGPTCodex == CheckState::pass;
    }
};

struct StatusCardModel {
    enum class Tone { ok, attention, blocked, checking, unknown };
    QString id;
    QString title;
    QString descriptor;
    QString icon;
    Tone tone = Tone::unknown;
    QString statusLabel;
    bool operator==(const StatusCardModel &) const = default;
};

struct StatusOverview {
    enum class Tone { ready, working, attention };
    Tone tone = Tone::working;
    QString title;
    QString subtitle;
    QString systemImage;
    bool operator==(const StatusOverview &) const = default;
};

// The readiness chain (Final Cut Pro, extension, agent, permission, and beside them agent
// access), its one-line overview, and the single remedy for the earliest broken link. A value
// computed from the inputs; it keeps nothing between reads.
class StatusScreenModel {
public:
    struct PillarResult {
        StatusCardModel card;
        bool actionable = false;
        std::optional<StatusRemedy> remedy;
    };
    enum class ExtensionReadiness { ready, checking, notReady };

    explicit StatusScreenModel(StatusInputs inputs) : m_in(std::move(inputs)) {}

    StatusOverview overview() const;
    QList<StatusCardModel> cards() const;
    QList<PillarResult> pillarResults() const;
    std::optional<StatusRemedy> primaryRemedy() const;
    int attentionCount() const;

    PillarResult finalCutPillar() const;
    PillarResult extensionPillar() const;
    PillarResult agentPillar() const;
    PillarResult permissionPillar() const;
    PillarResult agentAccessPillar() const;

    bool isFinalCutBlocked() const;
    ExtensionReadiness extensionReadiness() const;

    static QString descriptor(const QString &title);

private:
    // The rows that pillars 2 to 4 share before their own checks: nothing when the chain up to
    // here is met.
    std::optional<PillarResult> chainGate(const QString &title, bool throughExtension) const;

    StatusInputs m_in;
};

} // namespace quorvel
