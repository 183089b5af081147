// The project's changes as the editor, the agent YAML and the chat ask for them, carried out
// behind the save gate by saving(), and the chat's own edits of the project.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectChatEdits.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

// Not a coroutine itself: the task handed back is the one m_saving makes, so an error thrown in it
// reaches whoever awaits the result here.
QCoro::Task<> ProjectViewModel::mutateCurrentProjectAndSave(Mutation mutation)
{
    return m_saving.mutateCurrentProjectAndSave(std::move(mutation));
}

QCoro::Task<> ProjectViewModel::mutateProjectMetadata(Mutation mutation)
{
    return m_saving.mutateProjectMetadata(std::move(mutation));
}

// Takes the mutation by reference and hands back no task, so unlike the two methods above it gives
// the caller nothing to await.
void ProjectViewModel::mutateProjectInMemory(const Mutation &mutation)
{
    m_saving.mutateProjectInMemory(mutation);
}

void ProjectViewModel::mutateCurrentProject(const std::function<void(Project &)> &change)
{
    m_saving.mutateCurrentProject(change);
}

void ProjectViewModel::syncEditorStoreToDraft()
{
    m_saving.syncEditorStoreToDraft();
}

QCoro::Task<> ProjectViewModel::clearChat()
{
    // Counted before the mutation runs, since afterwards the number would describe the thread as
    // the edit left it. With no project open it is 0, and the mutation is still asked for.
    const qsizetype count = m_currentProject ? m_currentProject->chatThread.messages.size() : 0;
    debug(Category::projectState, QStringLiteral("[ProjectViewModel.clearChat] Clearing %1 message(s)").arg(count));
    QCoro::Task<> clearing = mutateProjectMetadata([](Project &project) { ProjectChatEdits::startNewChatThread(project); });
    co_await std::move(clearing);
    debug(Category::projectState,
          QStringLiteral("[ProjectViewModel.clearChat] ✅ Chat cleared - old thread deactivated, new thread created"));
}

// Hands out a list by value, so later edits of the project don't show in it. An empty list can
// mean an empty chat or no open project.
QList<ChatMessageModel> ProjectViewModel::currentChatMessages() const
{
    return m_currentProject ? m_currentProject->chatThread.messages : QList<ChatMessageModel>{};
}

} // namespace quorvel
