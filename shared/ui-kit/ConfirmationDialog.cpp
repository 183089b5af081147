/*
 * Turns a confirmation's description and the caller's flag into a modal message box. present asks
 * makeAlert for the box and runs it; makeAlert gives null when there is nothing to show, and then
 * present does nothing. The flag belongs to the caller and has to outlive the alert, whose click
 * handler writes to it.
 */
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/ui-kit/SystemColors.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace quorvel {

ConfirmationDialogModifier::ConfirmationDialogModifier(std::shared_ptr<const ConfirmationDialogConfigProtocol> config,
                                                       bool *isPresented, std::function<void()> onConfirm)
    : m_config(std::move(config))
    , m_isPresented(isPresented)
    , m_onConfirm(std::move(onConfirm))
{
}

// The whole argument must match: "--run-tests=1" does not count.
bool ConfirmationDialogModifier::attachesAlert(const QStringList &arguments)
{
    return !arguments.contains(QStringLiteral("--run-tests"));
}

std::unique_ptr<QMessageBox> ConfirmationDialogModifier::makeAlert(QWidget *parent, const QStringList &arguments) const
{
    if (!attachesAlert(arguments) || !m_isPresented || !*m_isPresented)
        return nullptr;
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setText(m_config->title());
    alert->setInformativeText(m_config->message());
    showAsPlainText(*alert);
    QPushButton *cancel = alert->addButton(m_config->cancelButtonLabel(), QMessageBox::RejectRole);
    // A role of cancel and no role at all both give an ordinary accepting button.
    const auto role = m_config->confirmButtonRole();
    QPushButton *confirm = alert->addButton(m_config->confirmButtonLabel(),
                                            role == ConfirmationDialogConfigProtocol::ButtonRole::destructive
                                                ? QMessageBox::DestructiveRole
                                                : QMessageBox::AcceptRole);
    if (role == ConfirmationDialogConfigProtocol::ButtonRole::destructive) {
        // A destructive answer reads as one: its label in the system red.
        QPalette palette = confirm->palette();
        palette.setColor(QPalette::ButtonText, SystemColors::red());
        confirm->setPalette(palette);
    }
    // The Escape key then counts as a click on cancel, so it clears the flag too.
    alert->setEscapeButton(cancel);
    // The handler holds copies of the pointer and the callback, not this, so it does not depend on
    // the modifier still existing.
    bool *flag = m_isPresented;
    auto onConfirm = m_onConfirm;
    QObject::connect(alert.get(), &QMessageBox::buttonClicked, alert.get(), [flag, onConfirm, confirm](QAbstractButton *b) {
        *flag = false;
        // The flag is already false here, so onConfirm may set it again to ask for another
        // confirmation.
        if (b == confirm && onConfirm)
            onConfirm();
    });
    return alert;
}

void ConfirmationDialogModifier::present(QWidget *parent) const
{
    if (auto alert = makeAlert(parent, QCoreApplication::arguments()))
        alert->exec();
}

} // namespace quorvel
