#pragma once

// The sheet that copies the open project under a new name: it proposes "<draft name> Copy",
// asks the project owner for the copy and closes, or shows why the copy failed.

#include "shared/workspace/Project.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <exception>

class QLabel;
class QLineEdit;

class QPushButton;

namespace quorvel {

class ProjectSheetsModel;

class CopyProjectSheet : public QWidget {
    Q_OBJECT
public:
    CopyProjectSheet(ProjectSheetsModel *model, Project sourceProject, QWidget *parent = nullptr);

    static QString defaultName(const Project &source);
    void copy();

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    bool isCopying() const { return m_isCopying; }
    // The "Copy Error" alert while it is shown.
    QMessageBox *errorAlert() const { return m_alert; }
    QString alertText() const;

signals:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runCopy(QString name);
    void dismiss();
    void render();

    QPointer<ProjectSheetsModel> m_model;
    Project m_source;
    bool m_isCopying = false;
    std::exception_ptr m_error;
    QLineEdit *m_nameField;
    QPushButton *m_copyButton;
    QPushButton *m_cancelButton;
    QPointer<QMessageBox> m_alert;
    // Last: a copy still waiting ends its wait with the sheet.
    TaskScope m_tasks{QStringLiteral("CopyProjectSheet")};
};

// The text an error shows in a sheet's alert: its own when written for users (or verbose
// errors are asked for), else the category's.
QString sheetAlertText(std::exception_ptr error, int category);

} // namespace quorvel
