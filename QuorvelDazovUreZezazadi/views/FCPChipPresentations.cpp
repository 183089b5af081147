/*
 * Turns model values into plain descriptions of what the header chips, menus and tabs should show.
 * Each function builds its result afresh and keeps no state, so a widget can call again after any
 * change and replace what it had. Several results are brace-initialised by position, so the field
 * order of the structs in the header matters here.
 */
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/protocol/FinalCutIdentifiers.h"
#include "shared/ui-kit/SystemColors.h"

namespace quorvel {

FCPAuthChipLook authChipLook(const QuorvelWorkflowAuthModel::State &state)
{
    FCPAuthChipLook look;
    look.statusText = state.shortStatus();
    // Only the authenticated case counts as healthy; any other state gets the warning look.
    // Colour, opacity and symbol all follow this one flag, so they cannot disagree.
    look.isHealthy = state.kind == QuorvelWorkflowAuthModel::State::Case::authenticated;
    look.healthColor = SystemColors::withOpacity(look.isHealthy ? SystemColors::green() : SystemColors::orange(),
                                                 look.isHealthy ? 0.85 : 0.9);
    look.compactSymbol = look.isHealthy ? QStringLiteral("person.crop.circle.fill")
                                        : QStringLiteral("person.crop.circle.badge.exclamationmark");
    look.tooltip = QStringLiteral("Account — ") + look.statusText + QStringLiteral(" · refresh or sign out");
    return look;
}

QList<FCPMenuEntry> authMenuEntries()
{
    // The values are title, symbol, isDestructive and isDivider. The middle entry is a divider
    // with no text, and Sign Out is marked destructive.
    return {
        {QStringLiteral("Refresh Account"), QStringLiteral("arrow.clockwise")},
        {{}, {}, false, true},
        {QStringLiteral("Sign Out"), QStringLiteral("rectangle.portrait.and.arrow.right"), true},
    };
}

// The checked list runs parallel to options, so index i in one describes index i in the other.
// Backend and model id must both match: with options (a, m1), (a, m2), (b, m2) and an active chat
// on (a, m2), the result is false, true, false. Without an active chat every entry is false.
QList<FCPAgentSubmenu> agentMenuContent(const QList<FCPProviderSlate> &slates,
                                        const std::optional<FCPActiveBinding> &activeChat)
{
    QList<FCPAgentSubmenu> menus;
    for (const FCPProviderSlate &slate : slates) {
        FCPAgentSubmenu menu;
        menu.title = providerDisplayName(chatBackendIdentifier(slate.provider));
        menu.options = slate.options;
        for (const QuorvelFCPAgentOption &option : slate.options)
            menu.checked.append(activeChat && activeChat->backendIdentifier == option.backendIdentifier &&
                                activeChat->modelId == option.modelId);
        menus.append(menu);
    }
    return menus;
}

// The lock takes precedence over the labelled form, so a locked chip shows the disabled reason
// either way. The agent's name enters the tooltip only for an unlocked chip without a label.
FCPAgentChipLook agentChipLook(bool isLocked, bool labeled, const QString &activeAgentLabel,
                               const QString &disabledReason)
{
    FCPAgentChipLook look;
    look.isEnabled = !isLocked;
    look.opacity = isLocked ? 0.8 : 1;
    look.outlineOpacity = isLocked ? 0.16 : 0;
    if (isLocked)
        look.tooltip = disabledReason;
    else if (labeled)
        look.tooltip = QStringLiteral("Agent for this chat");
    else
        look.tooltip = QStringLiteral("Switch agent — ") + activeAgentLabel;
    return look;
}

// Symbol and tooltip describe the pane a click leads to, not the current one. Any pane other than
// chat leads back to chat.
FCPPaneToggle compactPaneToggle(QuorvelFCPPaneTab current)
{
    if (current == QuorvelFCPPaneTab::chat)
        return {QStringLiteral("folder"), QStringLiteral("Show Files"), QuorvelFCPPaneTab::files};
    return {QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("Show Chat"), QuorvelFCPPaneTab::chat};
}

QList<FCPPaneSegment> paneSegments(QuorvelFCPPaneTab current)
{
    return {
        {QuorvelFCPPaneTab::chat, QStringLiteral("Chat"), QStringLiteral("bubble.left.and.text.bubble.right"),
         current == QuorvelFCPPaneTab::chat},
        {QuorvelFCPPaneTab::files, QStringLiteral("Files"), QStringLiteral("folder"),
         current == QuorvelFCPPaneTab::files},
    };
}

// Chips of library, event and one other kind give three rows inline but two when stacked, because
// the stacked form leaves out the event. An empty list still gives one library button, marked as a
// placeholder, so there is something to click to pick a library.
QList<FCPContextRow> contextRows(const QList<FinalCutContextChip> &chips, FCPContextPresentation presentation)
{
    const bool stretch = presentation == FCPContextPresentation::stacked;
    const bool showsEvent = presentation == FCPContextPresentation::inlineRow;
    if (chips.isEmpty())
        return {{FCPContextRow::Kind::libraryButton, QStringLiteral("books.vertical"), QStringLiteral("Pick a Library"),
                 true, stretch, QStringLiteral("Select a Final Cut library")}};
    QList<FCPContextRow> rows;
    for (const FinalCutContextChip &chip : chips) {
        // Rows are chosen by chip id; the label is used only in the tooltip of the remaining
        // kinds.
        if (chip.id == QLatin1String("library")) {
            rows.append({FCPContextRow::Kind::libraryButton, chip.iconName, chip.value, false, stretch,
                         QStringLiteral("Switch Final Cut library")});
        } else if (chip.id == QLatin1String("event")) {
            if (showsEvent)
                rows.append({FCPContextRow::Kind::chip, chip.iconName, chip.value, false, stretch,
                             QStringLiteral("Active Final Cut Event")});
        } else {
            rows.append({FCPContextRow::Kind::chip, chip.iconName, chip.value, false, stretch,
                         QStringLiteral("Active Final Cut ") + chip.label});
        }
    }
    return rows;
}

// A stale playhead keeps its place but changes symbol and fades its text to 0.55.
FCPPlayheadLook playheadLook(bool isStale)
{
    if (isStale)
        return {QStringLiteral("clock.badge.questionmark"), 0.55, QStringLiteral("Final Cut is busy — context may be stale")};
    return {QStringLiteral("play.circle"), 1, QStringLiteral("Current playhead position in Final Cut timeline")};
}

} // namespace quorvel
