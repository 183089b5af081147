// Choosing the pane, remembered per workspace.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

void Model::selectPaneTab(QuorvelFCPPaneTab tab)
{
    setSelectedPaneTab(tab);
    // The trimmed path is the key, and a later choice replaces the earlier one. With a blank path
    // the tab is still selected, but not remembered.
    const QString workspacePath = Text::trimmingWhitespaceAndNewlines(m_fields.activeWorkspacePath);
    if (!workspacePath.isEmpty())
        m_selectedPaneTabByWorkspacePath.insert(workspacePath, tab);
}

} // namespace quorvel
