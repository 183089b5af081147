#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The description of one confirmation. Other types may compute the texts.
class ConfirmationDialogConfigProtocol {
public:
    enum class ButtonRole { destructive, cancel };

    virtual ~ConfirmationDialogConfigProtocol() = default;
    virtual QString title() const = 0;
    virtual QString message() const = 0;
    virtual QString confirmButtonLabel() const = 0;
    virtual QString cancelButtonLabel() const = 0;
    virtual std::optional<ButtonRole> confirmButtonRole() const = 0;
};

struct ConfirmationDialogConfig final : ConfirmationDialogConfigProtocol {
    QString titleText;
    QString messageText;
    QString confirmLabel;
    QString cancelLabel;
    std::optional<ButtonRole> confirmRole;

    ConfirmationDialogConfig(QString title, QString message, QString confirm, QString cancel,
                             std::optional<ButtonRole> role)
        : titleText(std::move(title)), messageText(std::move(message)), confirmLabel(std::move(confirm)),
          cancelLabel(std::move(cancel)), confirmRole(role)
    {
    }
    QString title() const override { return titleText; }
    QString message() const override { return messageText; }
    QString confirmButtonLabel() const override { return confirmLabel; }
    QString cancelButtonLabel() const override { return cancelLabel; }
    std::optional<ButtonRole> confirmButtonRole() const override { return confirmRole; }
};

// A confirmation alert shown while the caller's flag is set: cancel first, then the confirming
// button, whose click calls onConfirm once; either button clears the flag. While the in-app test
// harness runs ("--run-tests" among the arguments, exactly) no alert is ever attached.
class ConfirmationDialogModifier {
public:
    ConfirmationDialogModifier(std::shared_ptr<const ConfirmationDialogConfigProtocol> config, bool *isPresented,
                               std::function<void()> onConfirm);

    static bool attachesAlert(const QStringList &arguments);

    // Builds the alert for the current description, or nothing under the test harness or while
    // the flag is false. Texts are shown literally.
    std::unique_ptr<QMessageBox> makeAlert(QWidget *parent, const QStringList &arguments) const;
    // Shows the alert modally when the flag is set.
    void present(QWidget *parent) const;

private:
    std::shared_ptr<const ConfirmationDialogConfigProtocol> m_config;
    bool *m_isPresented;
    std::function<void()> m_onConfirm;
};

} // namespace quorvel
