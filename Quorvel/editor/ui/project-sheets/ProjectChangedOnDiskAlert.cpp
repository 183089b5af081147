/*
 * Builds a warning box from the model's disk-change state and passes the button pressed on to the
 * model's project actions. The state is read once, while the box is built: whether the folder
 * moved decides both the text and whether Reload is offered. The box opens without blocking, so
 * the choice arrives through the button connections after the function has returned.
 */
#include "Quorvel/editor/ui/project-sheets/ProjectChangedOnDiskAlert.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "shared/ui-kit/PlainTextAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

QMessageBox *presentProjectChangedOnDiskAlert(const std::shared_ptr<ProjectViewModel> &model, QWidget *parent)
{
    if (!model || !model->diskChanges().projectChangedOnDisk())
        return nullptr;
    // A folder that moved leaves nothing to reload at its old path, where a reload would only
    // make an empty folder.
    const bool moved = model->diskChanges().projectFolderMoved();
    auto *alert = moved ? new QMessageBox(QMessageBox::Warning, QStringLiteral("Project Folder Moved"),
                                          QStringLiteral("This project's folder was moved or removed after you opened it. "
                                                         "Your changes are not saved: keep your version as a copy."),
                                          QMessageBox::NoButton, parent)
                        : new QMessageBox(QMessageBox::Warning, QStringLiteral("Project Changed on Disk"),
                                          QStringLiteral("Another program saved this project after you opened it. Your "
                                                         "changes are not saved: reload the project as it is now, or "
                                                         "keep your version as a copy."),
                                          QMessageBox::NoButton, parent);
    showAsPlainText(*alert);
    // The box deletes itself once closed, so a caller may hold the returned pointer only while the
    // box is open.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The handlers hold the model weakly: an open box does not keep a closed project alive, and a
    // click that comes after the model is gone does nothing.
    const std::weak_ptr<ProjectViewModel> weakModel = model;
    if (!moved) {
        QPushButton *reload = alert->addButton(QStringLiteral("Reload"), QMessageBox::DestructiveRole);
        QObject::connect(reload, &QPushButton::clicked, alert, [weakModel] {
            if (const auto owner = weakModel.lock())
                (void)owner->projectActions().reloadProjectFromDisk();
        });
    }
    QPushButton *keep = alert->addButton(QStringLiteral("Keep Mine as a Copy"), QMessageBox::AcceptRole);
    QObject::connect(keep, &QPushButton::clicked, alert, [weakModel] {
        if (const auto owner = weakModel.lock())
            (void)owner->projectActions().keepOwnProjectAsCopy();
    });
    // Return takes the copy, since Reload would drop unsaved work at a stray key press.
    alert->setDefaultButton(keep);
    alert->open();
    return alert;
}

} // namespace quorvel
