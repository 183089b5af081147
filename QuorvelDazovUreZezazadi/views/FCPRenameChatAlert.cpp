/*
 * Builds a modal dialog around one text field and runs it to get a new title. The constructor lays
 * out the widgets and wires the two buttons to accept and reject; ask() creates the dialog, blocks
 * in a nested event loop, reads the field and then destroys the dialog.
 */
#include "QuorvelDazovUreZezazadi/views/FCPRenameChatAlert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

FCPRenameChatAlert::FCPRenameChatAlert(const FCPRenamePromptRequest &request, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(request.messageText);
    setModal(true);

    m_message = new QLabel(request.messageText, this);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_informative = new QLabel(request.informativeText, this);
    m_informative->setWordWrap(true);

    m_field = new QLineEdit(request.currentTitle, this);
    m_field->setFixedSize(fieldWidth, fieldHeight);
    // With the whole title selected, the first key typed replaces it.
    m_field->selectAll();

    auto *buttons = new QDialogButtonBox(this);
    m_confirm = buttons->addButton(request.confirmTitle, QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(request.cancelTitle, QDialogButtonBox::RejectRole);
    m_confirm->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_informative);
    layout->addWidget(m_field);
    layout->addWidget(buttons);
    // The dialog stays at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_field->setFocus();
}

std::optional<QString> FCPRenameChatAlert::ask(const FCPRenamePromptRequest &request, QWidget *parent)
{
    // A child of the panel's window: a panel closed while the alert is up takes the alert with
    // it, which ends the wait as a cancel.
    QPointer<FCPRenameChatAlert> alert = new FCPRenameChatAlert(request, parent ? parent->window() : nullptr);
    const int result = alert->exec();
    // The dialog can be destroyed inside exec(), which leaves the QPointer null, so this test must
    // come before the field is read.
    if (!alert)
        return std::nullopt;
    std::optional<QString> entered;
    // The text is returned as typed, so an accepted empty field gives an empty string, distinct
    // from the nullopt of a cancel.
    if (result == QDialog::Accepted)
        entered = alert->titleField()->text();
    delete alert.data();
    return entered;
}

} // namespace quorvel
