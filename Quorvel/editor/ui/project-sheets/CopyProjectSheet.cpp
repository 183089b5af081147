/*
 * Runs one copy at a time from a small form: the name field or the Copy button calls copy(), which
 * starts runCopy() as a task and waits for the model's answer. m_isCopying spans that wait and,
 * with the trimmed name, decides in render() whether the button is enabled. Success closes the
 * sheet, while an error kept by the model is moved into m_error and shown in an alert, leaving the
 * sheet open for another try. The project passed in only feeds the texts; what gets copied is the
 * model's current project.
 */
#include "Quorvel/editor/ui/project-sheets/CopyProjectSheet.h"

#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"

#include "shared/config/LaunchEnvironment.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/PlainTextAlert.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace quorvel {

namespace Widgets = ProjectSheetWidgets;

// Rethrowing is how the object behind an exception_ptr is reached. A std::exception goes to
// userFacingMessage() with the launch arguments, anything else gets the category's generic text,
// and a null pointer gives an empty string. The category is cast back unchecked, so pass a
// UserFacingErrorCategory value.
QString sheetAlertText(std::exception_ptr error, int category)
{
    const auto kind = UserFacingErrorCategory(category);
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return userFacingMessage(failure, kind, LaunchEnvironment::arguments());
    } catch (...) {
        return genericMessage(kind);
    }
}

// The default name is read from m_source, not from the parameter, which has been moved from by
// then. This relies on m_source being declared before m_nameField.
CopyProjectSheet::CopyProjectSheet(ProjectSheetsModel *model, Project sourceProject, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_source(std::move(sourceProject))
    , m_nameField(new QLineEdit(defaultName(m_source)))
    , m_copyButton(Widgets::button(QStringLiteral("Copy"), true))
    , m_cancelButton(Widgets::button(QStringLiteral("Cancel")))
{
    Widgets::styleSheetWindow(this, 400);
    setFixedWidth(400);
    QVBoxLayout *column = Widgets::sheetColumn(this);
    column->addWidget(Widgets::label(QStringLiteral("Copy Project"), TextStyle::headline), 0, Qt::AlignHCenter);
    QLabel *subtitle = Widgets::label(QStringLiteral("Create a copy of '") + m_source.draft.displayName() +
                                          QStringLiteral("' with a new name."),
                                      TextStyle::subheadline, Widgets::secondary());
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    m_nameField->setPlaceholderText(QStringLiteral("Project Name"));
    connect(m_nameField, &QLineEdit::textChanged, this, &CopyProjectSheet::render);
    // Return reaches copy() even while the Copy button is disabled, which is why copy() repeats
    // the button's conditions.
    connect(m_nameField, &QLineEdit::returnPressed, this, &CopyProjectSheet::copy);
    column->addWidget(m_nameField);
    auto *info = new QHBoxLayout;
    QLabel *duration = Widgets::label(Widgets::durationText(m_source.draft.duration), TextStyle::caption, Widgets::secondary());
    duration->setObjectName(QStringLiteral("durationText"));
    info->addWidget(duration);
    info->addStretch(1);
    QLabel *format = Widgets::label(Widgets::formatText(m_source.draft.width, m_source.draft.height, m_source.draft.fps),
                                    TextStyle::caption, Widgets::secondary());
    format->setObjectName(QStringLiteral("formatText"));
    info->addWidget(format);
    column->addLayout(info);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancelButton, &QPushButton::clicked, this, &CopyProjectSheet::dismiss);
    buttons->addWidget(m_cancelButton);
    connect(m_copyButton, &QPushButton::clicked, this, &CopyProjectSheet::copy);
    buttons->addWidget(m_copyButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    render();
}

// Existing names are not looked at: "Intro" proposes "Intro Copy", and copying that proposes
// "Intro Copy Copy".
QString CopyProjectSheet::defaultName(const Project &source) { return source.draft.displayName() + QStringLiteral(" Copy"); }

QString CopyProjectSheet::alertText() const { return sheetAlertText(m_error, int(UserFacingErrorCategory::copy)); }

void CopyProjectSheet::copy()
{
    const QString name = Widgets::trimmedName(m_nameField->text());
    if (name.isEmpty() || m_isCopying || !m_model)
        return;
    // Set before the task starts, because runCopy() clears it; in the other order a copy that
    // finished without suspending would leave the sheet marked as busy.
    m_isCopying = true;
    render();
    m_tasks.start([this, name] { return runCopy(name); });
}

// The name is taken by value so that the coroutine keeps its own copy across the wait, whatever is
// typed meanwhile.
QCoro::Task<> CopyProjectSheet::runCopy(QString name)
{
    // The copy is the model's: a sheet closed meanwhile stops waiting, the copy goes on.
    QCoro::Task<std::optional<Project>> copying = unlessCancelled(m_model->copyCurrentProject(name), m_tasks.token());
    const std::optional<Project> copied = co_await std::move(copying);
    // Comes before the result is read, so that a cancelled wait is not taken for a failed copy.
    // The model may also have been destroyed during the wait, and its error is needed below.
    if (m_tasks.token().isCancelled() || !m_model)
        co_return;
    m_isCopying = false;
    render();
    if (copied) {
        dismiss();
        co_return;
    }
    const std::exception_ptr error = m_model->toolbarError();
    // No project and no error means there is nothing to report: the sheet stays open with its
    // button enabled again.
    if (!error)
        co_return;
    // Must be stored before the alert is built, since alertText() reads it.
    m_error = error;
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Copy Error"), alertText(), QMessageBox::Ok, this);
    showAsPlainText(*m_alert);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QMessageBox::finished, this, [this] { m_error = nullptr; });
    // open() returns at once, so the coroutine ends while the alert is showing. Closing the alert
    // clears m_error and deletes the box, which turns m_alert null.
    m_alert->open();
}

void CopyProjectSheet::keyPressEvent(QKeyEvent *event)
{
    if (Widgets::isPlainEscape(event)) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hides the sheet without deleting it; a copy still being waited for is not stopped here.
void CopyProjectSheet::dismiss()
{
    emit dismissed();
    hide();
}

// Has to run after each change of the name or of m_isCopying. A name of blanks only counts as
// empty.
void CopyProjectSheet::render()
{
    m_copyButton->setEnabled(!Widgets::trimmedName(m_nameField->text()).isEmpty() && !m_isCopying);
}

} // namespace quorvel
