/*
 * Turns the error that the model holds into a text for the user, shows it in a box that does not
 * block, and clears it from the model when the box closes.
 */
#include "Quorvel/editor/ui/project-sheets/ProjectErrorAlert.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/PlainTextAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

QMessageBox *presentProjectErrorAlert(const std::shared_ptr<ProjectViewModel> &model, QWidget *parent)
{
    if (!model || !model->errors().toolbarError())
        return nullptr;
    QString message;
    // An exception pointer can be read only by throwing it again. A std::exception is worded from
    // the error itself; anything else gets the category's general message.
    try {
        std::rethrow_exception(model->errors().toolbarError());
    } catch (const std::exception &error) {
        message = userFacingMessage(error, UserFacingErrorCategory::project);
    } catch (...) {
        message = genericMessage(UserFacingErrorCategory::project);
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Project Error"), message, QMessageBox::NoButton, parent);
    showAsPlainText(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<ProjectViewModel> weakModel = model;
    if (model->assets().assetsReadyRetryContext()) {
        QPushButton *retry = alert->addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole);
        QObject::connect(retry, &QPushButton::clicked, alert, [weakModel] {
            if (const auto owner = weakModel.lock()) {
                // Clearing comes before the retry, so that this handler cannot wipe an error the
                // retry sets straight away.
                owner->errors().setToolbarError(nullptr);
                owner->assets().retryAssetsReady();
            }
        });
    }
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // The finished signal follows every way of closing, which is why OK has no handler of its own.
    QObject::connect(alert, &QMessageBox::finished, alert, [weakModel] {
        if (const auto owner = weakModel.lock(); owner && owner->errors().toolbarError())
            owner->errors().setToolbarError(nullptr);
    });
    alert->open();
    return alert;
}

} // namespace quorvel
