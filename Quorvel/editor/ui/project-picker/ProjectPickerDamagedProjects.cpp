/*
 * Keeps the damaged-project cards in step with the inventories and carries out what a card asks
 * for. render() reads the inventory, decides whether the slot is shown and rebuilds the cards when
 * that answer or the list has changed. It dereferences the slot, so buildSlot() has to come first.
 * Copying and deleting run on the blocking executor inside tasks of the shared scope, and end in a
 * toast, an inventory reload or both. A delete takes two steps: the request stores the project as
 * pending, and the answer takes it out again and acts on it.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerDamagedProjects.h"

#include "Quorvel/editor/ui/project-picker/DamagedProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerNotices.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/ErrorText.h"
#include "shared/ui-kit/ConfirmationDialog.h"

#include <QFileInfo>
#include <QVBoxLayout>

namespace quorvel {

ProjectPickerDamagedProjects::ProjectPickerDamagedProjects(TaskScope &tasks, QWidget &page, bool presentsModalWindows,
                                                           std::function<void(const QString &)> revealFolder,
                                                           ProjectPickerInventories &inventories,
                                                           ProjectPickerNotices &notices, std::function<void()> changed)
    : m_tasks(tasks), m_page(page), m_presentsModalWindows(presentsModalWindows), m_revealFolder(std::move(revealFolder)),
      m_inventories(inventories), m_notices(notices), m_changed(std::move(changed))
{
}

QWidget *ProjectPickerDamagedProjects::buildSlot()
{
    // Created without a parent, so ownership falls to the caller, who has to place the slot under
    // the page: render() asks for its visibility relative to that page.
    m_slot = new QWidget;
    m_slot->setObjectName(QStringLiteral("damagedProjects"));
    auto *damaged = new QVBoxLayout(m_slot);
    damaged->setContentsMargins(0, 0, 0, 0);
    damaged->setSpacing(10);
    m_slot->hide();
    return m_slot;
}

QList<DamagedProjectCard *> ProjectPickerDamagedProjects::damagedCards() const
{
    // The cards are found as children of the slot instead of being kept in a list, so a deleted
    // card drops out by itself. Before buildSlot() the result is empty.
    return m_slot ? m_slot->findChildren<DamagedProjectCard *>() : QList<DamagedProjectCard *>();
}

void ProjectPickerDamagedProjects::render()
{
    const QList<DamagedProject> &damagedProjects = m_inventories.damagedProjects();
    const bool shown = m_inventories.pickerSection() == ProjectPicker::PickerSection::thisMac && !m_inventories.isLoading()
                       && !damagedProjects.isEmpty();
    // The signature joins id and reason of each project, so two projects give
    // "id1reason1|id2reason2". A changed reason therefore rebuilds the cards just as an added or
    // removed project does.
    QStringList parts;
    for (const DamagedProject &project : damagedProjects)
        parts.append(project.id.toString() + project.reason);
    const QString signature = shown ? parts.join(u'|') : QString();
    // isVisibleTo() ignores whether the page itself is on screen; plain isVisible() would be false
    // under a hidden page and force a rebuild on each call. On a new slot the missing property
    // reads as an empty string, which matches the hidden state, so nothing is done.
    if (m_slot->property("signature").toString() == signature && m_slot->isVisibleTo(&m_page) == shown)
        return;
    m_slot->setProperty("signature", signature);
    // The old cards are deleted at once, and Qt takes a destroyed widget out of its layout, so the
    // new ones are added to an empty slot.
    qDeleteAll(damagedCards());
    m_slot->setVisible(shown);
    if (!shown)
        return;
    for (const DamagedProject &project : damagedProjects) {
        // The callbacks capture the project by value and stay valid after the list iterated here
        // has been replaced.
        auto *card = new DamagedProjectCard(
            project,
            {[this, project] { revealDamagedProject(project); }, [this, project] { duplicateDamagedProject(project); },
             [this, project] { requestDeleteDamagedProject(project); }},
            m_slot);
        m_slot->layout()->addWidget(card);
        card->show(); // the slot may be shown already
    }
}

void ProjectPickerDamagedProjects::revealDamagedProject(const DamagedProject &project)
{
    if (m_revealFolder) {
        m_revealFolder(project.workspaceFolder);
        return;
    }
    // Captures the folder path alone, so the posted call depends on neither this object nor the
    // card.
    BlockingExecutor::shared().post([folder = project.workspaceFolder] { DesktopWorkspace::revealPath(folder); });
}

void ProjectPickerDamagedProjects::duplicateDamagedProject(const DamagedProject &project)
{
    m_tasks.start([this, project]() -> QCoro::Task<> {
        QString message;
        try {
            QCoro::Task<QString> copying = unlessCancelled(
                BlockingExecutor::shared().runBlocking([project] { return ProjectManagerService::duplicateDamagedWorkspace(project); }),
                m_tasks.token());
            const QString copy = co_await std::move(copying);
            message = QStringLiteral("Folder duplicated as ") + QFileInfo(copy).fileName();
        } catch (const CancelledError &) {
            // A cancelled wait ends silently. Without this handler it would reach the catch-all
            // below and be shown as a failed copy.
            co_return;
        } catch (...) {
            message = QStringLiteral("Couldn't duplicate the folder: ") + errorText(std::current_exception());
        }
        m_notices.presentPickerToast(message, QStringLiteral("doc.on.doc"));
    });
}

void ProjectPickerDamagedProjects::requestDeleteDamagedProject(const DamagedProject &project)
{
    // The pending project and the flag are set before watchers are told, so they see both. With
    // modal windows off, the request rests in this state until answerDamagedDeleteConfirmation()
    // is called.
    m_damagedProjectToDelete = project;
    m_showingDamagedDeleteConfirmation = true;
    m_changed();
    if (!m_presentsModalWindows)
        return;
    auto config = std::make_shared<ConfirmationDialogConfig>(
        QStringLiteral("Delete Damaged Project"),
        QStringLiteral("Delete the folder ") + QFileInfo(project.workspaceFolder).fileName()
            + QStringLiteral(" and the project's record from this computer? Cloud data will not be deleted."),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    // Stays false unless the dialog's confirm callback runs, so closing the dialog in another way
    // counts as "Cancel".
    bool deleting = false;
    ConfirmationDialogModifier(config, &m_showingDamagedDeleteConfirmation, [&deleting] { deleting = true; }).present(&m_page);
    answerDamagedDeleteConfirmation(deleting);
}

void ProjectPickerDamagedProjects::answerDamagedDeleteConfirmation(bool deleteProject)
{
    m_showingDamagedDeleteConfirmation = false;
    // Taking the project out while emptying the member means a second answer finds nothing and
    // starts no second delete. It also lets watchers see the request as finished.
    const std::optional<DamagedProject> project = std::exchange(m_damagedProjectToDelete, std::nullopt);
    m_changed();
    if (!deleteProject || !project)
        return;
    m_tasks.start([this, project = *project]() -> QCoro::Task<> {
        try {
            QCoro::Task<> deleting = unlessCancelled(
                BlockingExecutor::shared().runBlocking([project] { ProjectManagerService::deleteDamagedProject(project); }),
                m_tasks.token());
            co_await std::move(deleting);
        } catch (const CancelledError &) {
            co_return;
        } catch (...) {
            m_notices.presentPickerToast(QStringLiteral("Couldn't delete the project: ") + errorText(std::current_exception()),
                                         QStringLiteral("exclamationmark.triangle"));
        }
        // Reached after a failed delete as well as a successful one, so the list is read again in
        // both cases; a cancelled wait has already returned.
        m_inventories.reloadLocalProjects();
    });
}

} // namespace quorvel
