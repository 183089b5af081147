// Readiness flags, locks, refusal texts and labels computed from the model's fields, and the
// files section of a broker view.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/protocol/FinalCutIdentifiers.h"

#include "platform/foundation/TextUtilities.h"


namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

// Both paths are needed, since a library can be committed before its workspace path is known;
// chatCreationBlockedReason has a separate text for that stage.
bool Model::isLibraryWorkspaceReady() const
{
    return !Text::isBlank(m_committedLibraryPath) && !Text::isBlank(m_activeWorkspacePath);
}

std::optional<QString> Model::committedLibraryPathIfSet() const
{
    if (Text::isBlank(m_committedLibraryPath))
        return std::nullopt;
    return m_committedLibraryPath;
}

// The record is returned as a copy. The result is also empty when an id is set but the thread list
// does not hold it, so callers must test the result and not just the id.
std::optional<FCPChatThreadRecord> Model::activeChatThread() const
{
    if (!m_activeChatThreadID)
        return std::nullopt;
    for (const FCPChatThreadRecord &record : m_chatThreads) {
        if (record.thread.id == *m_activeChatThreadID)
            return record;
    }
    return std::nullopt;
}

bool Model::threadHasActiveTurn(const QUuid &threadID) const
{
    // The sending flag speaks only for the active chat, and counts as a turn even if the broker's
    // map does not show one. Other threads rely on the map alone, where an unlisted id means no
    // turn.
    if (m_activeChatThreadID == threadID && m_isSending)
        return true;
    return m_brokerThreadHasActiveTurn.value(threadID, false);
}

// The agent can change only while no chat refresh is pending, the active chat is in the list, it
// has no running turn and it has not begun.
bool Model::canChangeActiveChatAgent() const
{
    if (m_refreshingChatThreadsCount > 0)
        return false;
    const auto active = activeChatThread();
    if (!active || threadHasActiveTurn(active->thread.id))
        return false;
    return !m_hasChatBegunByThreadID.value(active->thread.id, false);
}

// The tests follow the order of canChangeActiveChatAgent. The last text is also returned when
// nothing blocks the change, so the result has meaning only while that method returns false.
QString Model::agentMenuDisabledReason() const
{
    if (m_refreshingChatThreadsCount > 0)
        return QStringLiteral("Wait for the chat switch to finish.");
    const auto active = activeChatThread();
    if (active && threadHasActiveTurn(active->thread.id))
        return QStringLiteral("Models cannot be switched after a thread has started.");
    return QStringLiteral("Agent is locked after first message.");
}

QString Model::activeAgentLabel() const
{
    const auto active = activeChatThread();
    // Without an active chat the label falls back to the general agent settings.
    const FCPThreadAgentBinding &source = active ? active->agentBinding : m_agentSettings;
    return providerDisplayName(source.backendIdentifier) + QStringLiteral(" : ") + source.modelDisplayName;
}

bool Model::isLoadingChatThreads() const
{
    // Chats already listed outrank the flags below, so a refresh never makes a filled list count
    // as loading.
    if (!m_chatThreads.isEmpty())
        return false;
    if (m_refreshingChatThreadsCount > 0)
        return true;
    // An empty list also counts as loading while a ready workspace refreshes or discovers its
    // assets. Without a ready workspace those flags are ignored.
    const bool ready = isLibraryWorkspaceReady();
    if (ready && m_isRefreshingAssetAnalysis)
        return true;
    if (!ready)
        return false;
    return m_isDiscoveringAssets;
}

// The library is tested first because its absence is the earlier obstacle: with both paths blank
// the user is asked to select a library.
std::optional<QString> Model::chatCreationBlockedReason() const
{
    if (Text::isBlank(m_committedLibraryPath))
        return QStringLiteral("Select a Final Cut library before creating a chat.");
    if (Text::isBlank(m_activeWorkspacePath))
        return QStringLiteral("Final Cut library workspace is not ready yet.");
    return std::nullopt;
}

bool Model::canCreateChat() const
{
    return m_hasHydratedFirstView && !m_isCreatingChatThread && m_refreshingChatThreadsCount < 1
        && !chatCreationBlockedReason();
}

// At least two chats must exist, so the last one cannot be deleted: one chat gives false, two idle
// ones give true.
bool Model::canDeleteActiveChat() const
{
    return m_activeChatThreadID && m_chatThreads.size() >= 2 && !threadHasActiveTurn(*m_activeChatThreadID)
        && !chatCreationBlockedReason();
}

// Expired and missing sign-ins are let through as well; isWorkflowAuthenticated is the strict
// test.
bool Model::workflowAuthAdmitsActions() const
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    const Case kind = m_workflowAuth->state().kind;
    return kind == Case::authenticated || kind == Case::expired || kind == Case::missing;
}

bool Model::isWorkflowAuthenticated() const
{
    return m_workflowAuth->state().kind == QuorvelWorkflowAuthModel::State::Case::authenticated;
}

// A plain asset refresh or a settling workspace does not block analysis here, whereas
// isWorkspaceIdle counts both as busy.
bool Model::canAnalyzeAssets() const
{
    if (m_isPrepActive || m_isAnalyzingAssets || m_isDiscoveringAssets)
        return false;
    if (!workflowAuthAdmitsActions())
        return false;
    return isLibraryWorkspaceReady();
}

bool Model::isWorkspaceIdle() const
{
    if (!isLibraryWorkspaceReady())
        return false;
    return !(m_isPrepActive || m_isDiscoveringAssets || m_isAnalyzingAssets || m_isRefreshingAssetAnalysis
             || m_isWorkspaceSettling);
}

// With an id, the texts are cleared only if that chat is the active one, even during a send.
// Without an id, they are cleared only when nothing is being sent.
void Model::clearTurnProgress(const std::optional<QUuid> &threadID)
{
    if (threadID) {
        if (m_activeChatThreadID != threadID)
            return;
    } else if (m_isSending) {
        return;
    }
    changeField(m_streamingThoughtText, QString(), &Model::setStreamingThoughtText);
    changeField(m_currentTurnStatusText, QString(), &Model::setCurrentTurnStatusText);
}

void Model::applyFilesSection(const FCPView::Files &files)
{
    // An empty path or scan error is stored as no value, so readers can test for presence alone.
    changeField(m_filesWorkspacePath,
                files.workspacePath.isEmpty() ? std::nullopt : std::optional<QString>(files.workspacePath),
                &Model::setFilesWorkspacePath);
    panelmodel::DocumentItems roots;
    roots.reserve(files.documentRoots.size());
    for (const FCPView::Files::Node &node : files.documentRoots)
        roots.append(PanelViewConversions::documentItem(node, files.workspacePath));
    changeField(m_filesDocumentRoots, std::move(roots), &Model::setFilesDocumentRoots);
    changeField(m_filesLoadError, files.scanError.isEmpty() ? std::nullopt : std::optional<QString>(files.scanError),
                &Model::setFilesLoadError);
}

} // namespace quorvel

namespace quorvel::panelmodel {

// Two lists are equal only with the same length, the same order and equal items, compared down
// through the children. A member added to the item must be added here too, or a change in it goes
// unnoticed by this comparison.
bool fieldEquals(const DocumentItems &a, const DocumentItems &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const WorkspaceDocumentItem &x, const WorkspaceDocumentItem &y) {
        return x.id == y.id && x.url == y.url && x.displayName == y.displayName && x.relativePath == y.relativePath
            && x.rootName == y.rootName && x.isDirectory == y.isDirectory && x.fileKind == y.fileKind
            && x.previewKind == y.previewKind && x.fileSize == y.fileSize && fieldEquals(x.children, y.children);
    });
}

} // namespace quorvel::panelmodel
