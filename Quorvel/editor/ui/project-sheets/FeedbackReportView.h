#pragma once

// The "Send Feedback" sheet: a category, a message, and a submit to the backend's feedback
// report endpoint with the open project's name and chat thread. After a reply in the 2xx range it
// thanks the user and closes itself one second later; a failure keeps the form, the text and an
// error line, so the user can try again. The second is on the process clock.

#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace quorvel {

class SegmentedControl;

class ProjectSheetsModel;

class FeedbackReportView : public QWidget {
    Q_OBJECT
public:
    enum class FeedbackCategory { bug, featureRequest, general };
    static QString rawValue(FeedbackCategory category);
    static std::optional<FeedbackCategory> categoryFromRaw(const QString &raw);
    static QString label(FeedbackCategory category);
    static QString symbol(FeedbackCategory category);

    static constexpr int dismissDelayMilliseconds = 1000;

    explicit FeedbackReportView(ProjectSheetsModel *model, QWidget *parent = nullptr);

    void submit();

    QPlainTextEdit *messageEditor() const { return m_editor; }
    QPushButton *submitButton() const { return m_submit; }
    QWidget *submitSpinner() const { return m_submitSpinner; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *categoryButton(FeedbackCategory category) const;
    FeedbackCategory selectedCategory() const { return m_selectedCategory; }
    bool isSubmitting() const { return m_isSubmitting; }
    bool didSubmit() const { return m_didSubmit; }
    const std::optional<QString> &submissionError() const { return m_submissionError; }
    QString shownErrorText() const;

signals:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runSubmit(QString message);
    void dismiss();
    void render();

    QPointer<ProjectSheetsModel> m_model;
    FeedbackCategory m_selectedCategory = FeedbackCategory::general;
    bool m_isSubmitting = false;
    bool m_didSubmit = false;
    std::optional<QString> m_submissionError;
    SegmentedControl *m_categories;
    QPlainTextEdit *m_editor;
    QLabel *m_errorLine;
    QPushButton *m_submit;
    // The small turning indicator that takes the button's label while the report is sent.
    QWidget *m_submitSpinner;
    QPushButton *m_cancel;
    QStackedLayout *m_pages;
    ClockSingleShot m_dismissTimer{this, [this] { dismiss(); }};
    // Last: a submission still waiting ends its wait with the sheet.
    TaskScope m_tasks{QStringLiteral("FeedbackReportView")};
};

} // namespace quorvel
