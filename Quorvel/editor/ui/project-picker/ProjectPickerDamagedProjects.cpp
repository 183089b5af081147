// The picker's damaged projects: the cards of the projects on this computer that cannot be read,
// and what the user can still do with them.
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "Quorvel/editor/ui/project-picker/DamagedProjectCard.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/config/ErrorText.h"
#include "shared/ui-kit/ConfirmationDialog.h"

#include <QFileInfo>
#include <QLayout>

namespace quorvel {

QList<DamagedProjectCard *> ProjectPickerView::damagedCards() const
{
    return m_damagedSlot ? m_damagedSlot->findChildren<DamagedProjectCard *>() : QList<DamagedProjectCard *>();
}

void ProjectPickerView::renderDamagedSlot()
{
    const bool shown = m_pickerSection == PickerSection::thisMac && !m_isLoading && !m_damagedProjects.isEmpty();
    QStringList parts;
    for (const DamagedProject &project : std::as_const(m_damagedProjects))
        parts.append(project.id.toString() + project.reason);
    const QString signature = shown ? parts.join(u'|') : QString();
    if (m_damagedSlot->property("signature").toString() == signature && m_damagedSlot->isVisibleTo(this) == shown)
        return;
    m_damagedSlot->setProperty("signature", signature);
    qDeleteAll(damagedCards());
    m_damagedSlot->setVisible(shown);
    if (!shown)
        return;
    for (const DamagedProject &project : std::as_const(m_damagedProjects)) {
        auto *card = new DamagedProjectCard(
            project,
            {[this, project] { revealDamagedProject(project); }, [this, project] { duplicateDamagedProject(project); },
             [this, project] { requestDeleteDamagedProject(project); }},
            m_damagedSlot);
        m_damagedSlot->layout()->addWidget(card);
        card->show(); // the slot may be shown already
    }
}

void ProjectPickerView::revealDamagedProject(const DamagedProject &project)
{
    if (m_options.revealFolder) {
        m_options.revealFolder(project.workspaceFolder);
        return;
    }
    BlockingExecutor::shared().post([folder = project.workspaceFolder] { DesktopWorkspace::revealPath(folder); });
}

void ProjectPickerView::duplicateDamagedProject(const DamagedProject &project)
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
            co_return;
        } catch (...) {
            message = QStringLiteral("Couldn't duplicate the folder: ") + errorText(std::current_exception());
        }
        presentPickerToast(message, QStringLiteral("doc.on.doc"));
    });
}

void ProjectPickerView::requestDeleteDamagedProject(const DamagedProject &project)
{
    m_damagedProjectToDelete = project;
    m_showingDamagedDeleteConfirmation = true;
    emit stateChanged();
    if (!m_options.presentsModalWindows)
        return;
    auto config = std::make_shared<ConfirmationDialogConfig>(
        QStringLiteral("Delete Damaged Project"),
        QStringLiteral("Delete the folder ") + QFileInfo(project.workspaceFolder).fileName()
            + QStringLiteral(" and the project's record from this computer? Cloud data will not be deleted."),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    bool deleting = false;
    ConfirmationDialogModifier(config, &m_showingDamagedDeleteConfirmation, [&deleting] { deleting = true; }).present(this);
    answerDamagedDeleteConfirmation(deleting);
}

void ProjectPickerView::answerDamagedDeleteConfirmation(bool deleteProject)
{
    m_showingDamagedDeleteConfirmation = false;
    const std::optional<DamagedProject> project = std::exchange(m_damagedProjectToDelete, std::nullopt);
    emit stateChanged();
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
            presentPickerToast(QStringLiteral("Couldn't delete the project: ") + errorText(std::current_exception()),
                               QStringLiteral("exclamationmark.triangle"));
        }
        reloadLocalProjects();
    });
}

} // namespace quorvel
