#pragma once

// The sheet "Which AI model should I use?" opened from the composer's help button: a fixed
// comparison of the chat models, what quick and deep thinking mean, and a way to hide the help
// button for good. It reads nothing from the project, the chat or the network.

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;

namespace quorvel {

class ChatModelHelpModalView : public QDialog {
    Q_OBJECT
public:
    struct ModelGuidanceRow {
        QString model;
        QString description;
        int rating = 0; // filled stars out of 5
        int usage = 0;  // filled dots out of 5
    };

    static constexpr QSize sheetSize{660, 540};

    // `setShowChatModelHelpButton` is the composer's side of the stored setting.
    explicit ChatModelHelpModalView(std::function<void(bool)> setShowChatModelHelpButton, QWidget *parent = nullptr);

    static const QList<ModelGuidanceRow> &guidanceRows();
    // "3 out of 5".
    static QString ratingAccessibilityLabel(int value);

    // Hides the help button (the binding and the stored setting) and closes the sheet.
    void dontShowAgain();

    QAbstractButton *dontShowAgainButton() const { return m_dontShowAgain; }
    QAbstractButton *okButton() const { return m_ok; }

private:
    std::function<void(bool)> m_setShowChatModelHelpButton;
    QAbstractButton *m_dontShowAgain = nullptr;
    QAbstractButton *m_ok = nullptr;
};

} // namespace quorvel
