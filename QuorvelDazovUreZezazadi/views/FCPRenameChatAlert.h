#pragma once

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// The modal alert that renames a chat: the message in bold, the informative line, a one-line
// field with the chat's current title and the two buttons, the confirming one first and default
// (Return), the cancelling one bound to Escape.
class FCPRenameChatAlert : public QDialog {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 280;
    static constexpr int fieldHeight = 24;

    explicit FCPRenameChatAlert(const FCPRenamePromptRequest &request, QWidget *parent = nullptr);

    QLabel *messageLabel() const { return m_message; }
    QLabel *informativeLabel() const { return m_informative; }
    QLineEdit *titleField() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Runs the alert modally over the parent's window: the field's text when it ends with the
    // confirming button, nothing when it is cancelled or closed.
    static std::optional<QString> ask(const FCPRenamePromptRequest &request, QWidget *parent);

private:
    QLabel *m_message = nullptr;
    QLabel *m_informative = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace quorvel
