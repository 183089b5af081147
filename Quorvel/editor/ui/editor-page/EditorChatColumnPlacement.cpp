/*
 * Chooses between two leading columns, creates the chosen one when it is first shown, and gives it
 * its place on the page. The page calls place() on each layout; that call reads the terminal
 * setting afresh, so a mode switch takes effect at the next layout. A column once made is kept and
 * merely hidden, so its contents survive a switch to the other and back.
 */
#include "Quorvel/editor/ui/editor-page/EditorChatColumnPlacement.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"
#include "Quorvel/editor/ui/settings/EditorHelpTipRules.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "Quorvel/editor/ui/settings/SkillInsertionRouter.h"
#include "Quorvel/editor/ui/terminal/TerminalTabContainer.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/StandardDefaults.h"

namespace quorvel {

EditorChatColumnPlacement::EditorChatColumnPlacement(QWidget &page, Inputs inputs) : m_page(page), m_inputs(std::move(inputs))
{
}

bool EditorChatColumnPlacement::isExpanded() const
{
    return !StandardDefaults::hasObject(expandedKey) || StandardDefaults::boolValue(expandedKey);
}

void EditorChatColumnPlacement::setExpanded(bool expanded, bool windowWideEnough)
{
    // Compared before the write, because isExpanded() reads the same default: afterwards the two
    // would agree and the help tips would not hear of the change.
    const bool changed = expanded != isExpanded();
    StandardDefaults::setBool(expandedKey, expanded);
    if (changed)
        EditorHelpTipRules::chatColumnExpandedChanged(expanded, windowWideEnough);
}

bool EditorChatColumnPlacement::isClaudeCodeTerminalChat()
{
    const EditorSkillInsertionState state = EditorSkillInsertionState::fromSettings(true, true);
    return state.terminalModeEnabled && state.terminalModeAgentRaw == QLatin1String("claude")
           && state.chatAgentBackendRaw == QLatin1String("claudecodePTY");
}

bool EditorChatColumnPlacement::showsTerminalColumn() const
{
    return FeatureFlags::UserSettings::terminalModeEnabled() && !isClaudeCodeTerminalChat() && m_inputs.terminalInstanceManager;
}

EditorChatColumnHost::ColumnFactory EditorChatColumnPlacement::chatColumnFactory() const
{
    if (m_inputs.chatColumn)
        return m_inputs.chatColumn;
    // The closure holds its own share of the view model, so it does not depend on this object when
    // the host runs it.
    return [model = m_inputs.projectViewModel](ChatStore &chatStore, EditorStore &editorStore,
                                               EditorChatColumnHost::ToastPresenter onPresentToast, QWidget *parent) {
        return new EditorChatColumnView(chatStore, editorStore, model, std::move(onPresentToast), parent);
    };
}

void EditorChatColumnPlacement::makeColumn()
{
    const bool terminal = showsTerminalColumn();
    if (terminal && !m_terminalColumn) {
        const std::optional<QString> workspace = m_inputs.projectViewModel->currentProjectWorkspaceURL();
        m_terminalColumn = new TerminalTabContainer(*m_inputs.terminalTabStore, *m_inputs.terminalInstanceManager,
                                                    workspace.value_or(QString()), TerminalTabHeaderVariant::compact,
                                                    m_inputs.terminalFocusCoordinator, &m_page);
    }
    if (!terminal && !m_chatColumnHost) {
        EditorChatColumnHost::Inputs inputs{m_inputs.chatStore, m_inputs.editorStore, m_inputs.presentToast};
        m_chatColumnHost = new EditorChatColumnHost(std::move(inputs), chatColumnFactory(), &m_page);
        MeetAIChatTipModifier::apply(m_chatColumnHost);
    }
}

void EditorChatColumnPlacement::place(bool shown, const QRect &area)
{
    if (shown)
        makeColumn();
    // Whichever columns exist are both placed, since after a mode switch the one that no longer
    // applies must be hidden as the other appears.
    const bool terminal = showsTerminalColumn();
    if (m_chatColumnHost) {
        m_chatColumnHost->setVisible(shown && !terminal);
        m_chatColumnHost->setGeometry(area);
    }
    if (m_terminalColumn) {
        m_terminalColumn->setVisible(shown && terminal);
        m_terminalColumn->setGeometry(area);
    }
}

} // namespace quorvel
