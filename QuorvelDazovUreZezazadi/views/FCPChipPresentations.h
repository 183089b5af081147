#pragma once

// What the panel's header chips show: the sign-in chip, the agent menu and its chip, the pane tab
// selector and the context cluster. Each is computed from model values so the widgets stay thin.

#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "shared/broker-protocol/QuorvelFCPAgentOption.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct FCPProviderSlate;

// Sign-in chip.
struct FCPAuthChipLook {
    QString statusText;
    bool isHealthy = false;
    QColor healthColor;
    QString compactSymbol;
    QString tooltip;
};
FCPAuthChipLook authChipLook(const QuorvelWorkflowAuthModel::State &state);

struct FCPMenuEntry {
    QString title;
    QString symbol;
    bool isDestructive = false;
    bool isDivider = false;
    bool isEnabled = true;
    bool isChecked = false;
    bool operator==(const FCPMenuEntry &) const = default;
};
// "Refresh Account", a divider, "Sign Out"; always enabled whatever the state.
QList<FCPMenuEntry> authMenuEntries();

// Agent menu: one submenu per provider slate, one checkable entry per option.
struct FCPAgentSubmenu {
    QString title;
    QList<QuorvelFCPAgentOption> options;
    QList<bool> checked;
};
struct FCPActiveBinding {
    QString backendIdentifier;
    QString modelId;
};
QList<FCPAgentSubmenu> agentMenuContent(const QList<FCPProviderSlate> &slates,
                                        const std::optional<FCPActiveBinding> &activeChat);

struct FCPAgentChipLook {
    bool isEnabled = true;
    double opacity = 1;
    double outlineOpacity = 0;
    QString tooltip;
};
FCPAgentChipLook agentChipLook(bool isLocked, bool labeled, const QString &activeAgentLabel,
                               const QString &disabledReason);

// Pane tabs.
struct FCPPaneToggle {
    QString symbol;
    QString tooltip;
    QuorvelFCPPaneTab target = QuorvelFCPPaneTab::files;
    bool operator==(const FCPPaneToggle &) const = default;
};
FCPPaneToggle compactPaneToggle(QuorvelFCPPaneTab current);

struct FCPPaneSegment {
    QuorvelFCPPaneTab pane = QuorvelFCPPaneTab::chat;
    QString title;
    QString symbol;
    bool isSelected = false;
    bool operator==(const FCPPaneSegment &) const = default;
};
QList<FCPPaneSegment> paneSegments(QuorvelFCPPaneTab current);

// Context cluster.
enum class FCPContextPresentation { inlineRow, stacked };

struct FCPContextRow {
    enum class Kind { libraryButton, chip };
    Kind kind = Kind::chip;
    QString iconName;
    QString value;
    bool isPlaceholder = false;
    bool fillWidth = false;
    QString tooltip;
    bool operator==(const FCPContextRow &) const = default;
};
QList<FCPContextRow> contextRows(const QList<FinalCutContextChip> &chips, FCPContextPresentation presentation);

// The widest a non-stretching context chip may grow before its value is shortened in the middle.
inline constexpr int contextChipMaxWidth = 180;

// Playhead pill.
struct FCPPlayheadLook {
    QString symbol;
    double textOpacity = 1;
    QString tooltip;
};
FCPPlayheadLook playheadLook(bool isStale);

} // namespace quorvel
