/*
 * Collects a category and a message, sends them to the backend with the current project's name and
 * chat thread, and swaps the form for a thank-you page on success. submit() checks and marks the
 * state, runSubmit() does the waiting, and render() derives the widgets from m_isSubmitting,
 * m_didSubmit, m_submissionError and the editor's text. Code that changes one of these must call
 * render() afterwards. A failure returns to the form with the message intact, so it can be sent
 * again.
 */
#include "Quorvel/editor/ui/project-sheets/FeedbackReportView.h"

#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"

#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/ProminentButtonStyle.h"
#include "shared/config/ErrorText.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/SegmentedControl.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/TypedText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

namespace Widgets = ProjectSheetWidgets;
using Category = FeedbackReportView::FeedbackCategory;

// The order here is the order of the segments. categoryFromRaw() searches the same list, so a
// category left out could be neither chosen nor parsed.
constexpr Category feedbackCategories[] = {Category::bug, Category::featureRequest, Category::general};

} // namespace

// These strings are what the backend receives, separate from the wording in label(), so a label
// can change without altering the report. The empty result after the switch is reached only by a
// value outside the enum.
QString FeedbackReportView::rawValue(FeedbackCategory category)
{
    switch (category) {
    case Category::bug: return QStringLiteral("bug");
    case Category::featureRequest: return QStringLiteral("feature_request");
    case Category::general: return QStringLiteral("general");
    }
    return {};
}

// Searches rawValue() instead of keeping a second table, so the two directions cannot drift apart.
// The match is exact: "feature_request" is found, "Feature Request" gives nullopt.
std::optional<FeedbackReportView::FeedbackCategory> FeedbackReportView::categoryFromRaw(const QString &raw)
{
    for (const Category category : feedbackCategories)
        if (rawValue(category) == raw)
            return category;
    return std::nullopt;
}

QString FeedbackReportView::label(FeedbackCategory category)
{
    switch (category) {
    case Category::bug: return QStringLiteral("Bug Report");
    case Category::featureRequest: return QStringLiteral("Feature Request");
    case Category::general: return QStringLiteral("General Feedback");
    }
    return {};
}

// Gives a symbol's name, not something to draw; symbolGlyph() turns it into the text placed before
// the label.
QString FeedbackReportView::symbol(FeedbackCategory category)
{
    switch (category) {
    case Category::bug: return QStringLiteral("ladybug");
    case Category::featureRequest: return QStringLiteral("lightbulb");
    case Category::general: return QStringLiteral("bubble.left");
    }
    return {};
}

FeedbackReportView::FeedbackReportView(ProjectSheetsModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_categories(new SegmentedControl)
    , m_editor(new QPlainTextEdit)
    , m_errorLine(Widgets::label(QString(), TextStyle::footnote, Widgets::errorRed()))
    , m_submit(Widgets::button(QStringLiteral("Submit"), true))
    , m_cancel(Widgets::button(QStringLiteral("Cancel")))
    , m_pages(new QStackedLayout)
{
    Widgets::styleSheetWindow(this, 440);
    setFixedSize(440, 380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->addWidget(Widgets::label(QStringLiteral("Send Feedback"), TextStyle::title2, SystemColors::primaryText(), QFont::DemiBold));
    header->addStretch(1);
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancel, &QPushButton::clicked, this, &FeedbackReportView::dismiss);
    header->addWidget(m_cancel);
    column->addLayout(header);
    column->addWidget(new HairlineDivider(QColor(255, 255, 255, 26)));

    auto *form = new QWidget;
    auto *fields = new QVBoxLayout(form);
    fields->setContentsMargins(20, 16, 20, 16);
    fields->setSpacing(16);
    m_categories->setAccessibleName(QStringLiteral("Category"));
    // The segment's id is the category's integer value. The handler below and categoryButton()
    // both depend on that when they convert between the two.
    for (const Category category : feedbackCategories)
        m_categories->addSegment(symbolGlyph(symbol(category)) + QLatin1Char(' ') + label(category), int(category));
    m_categories->setCheckedId(int(m_selectedCategory));
    connect(m_categories, &SegmentedControl::segmentChosen, this, [this](int id) { m_selectedCategory = Category(id); });
    fields->addWidget(m_categories);
    auto *message = new QVBoxLayout;
    message->setSpacing(6);
    message->addWidget(Widgets::label(QStringLiteral("Your feedback"), TextStyle::subheadline, Widgets::secondary()));
    m_editor->setFont(textStyleFont(m_editor->font(), TextStyle::body));
    m_editor->setMinimumHeight(120);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: 1px solid transparent;"
                                           " padding: 8px; }"));
    // The plate supplies the visible fill and outline, which is why the style sheet above makes
    // the editor's own background and border transparent.
    ContinuousPlate::under(m_editor, QColor::fromRgbF(1, 1, 1, 0.05f), 8, QColor::fromRgbF(1, 1, 1, 0.1f));
    TypedText::typeLineFeedOnShiftReturn(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FeedbackReportView::render);
    message->addWidget(m_editor);
    fields->addLayout(message);
    m_errorLine->setObjectName(QStringLiteral("submissionError"));
    m_errorLine->setWordWrap(true);
    fields->addWidget(m_errorLine);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // A fixed width keeps the button from shrinking when render() empties its title to show the
    // spinner.
    m_submit->setFixedWidth(80 + 24);
    m_submit->setStyleSheet(borderedProminentStyleSheet());
    m_submitSpinner = new SpinnerView(Widgets::smallSpinnerDiameter, QColor(Qt::white), m_submit);
    // The layout on the button itself centres the spinner where the title was, since the two are
    // never shown together.
    auto *spinnerBox = new QHBoxLayout(m_submit);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    spinnerBox->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    m_submitSpinner->hide();
    connect(m_submit, &QPushButton::clicked, this, &FeedbackReportView::submit);
    actions->addWidget(m_submit);
    fields->addLayout(actions);
    // The form is added first and so has index 0, the thank-you page index 1; render() picks pages
    // by these numbers.
    m_pages->addWidget(form);

    auto *thanks = new QWidget;
    auto *thanksColumn = new QVBoxLayout(thanks);
    thanksColumn->setContentsMargins(20, 20, 20, 20);
    thanksColumn->setSpacing(16);
    thanksColumn->addStretch(1);
    QLabel *check = Widgets::label(symbolGlyph(QStringLiteral("checkmark.circle.fill")), {40, QFont::Normal}, SystemColors::green());
    thanksColumn->addWidget(check, 0, Qt::AlignHCenter);
    thanksColumn->addWidget(Widgets::label(QStringLiteral("Thank you for your feedback!"), TextStyle::headline), 0, Qt::AlignHCenter);
    thanksColumn->addWidget(Widgets::label(QStringLiteral("We'll review it shortly."), TextStyle::subheadline, Widgets::secondary()),
                            0, Qt::AlignHCenter);
    thanksColumn->addStretch(1);
    m_pages->addWidget(thanks);
    column->addLayout(m_pages, 1);

    // Brings the widgets in line with the initial state: form page, disabled Submit button, no
    // error line.
    render();
}

QPushButton *FeedbackReportView::categoryButton(FeedbackCategory category) const
{
    return m_categories->segment(int(category));
}

// The stored error is raw text. It passes through userFacingMessage() each time it is read, so
// what the user sees can differ from m_submissionError.
QString FeedbackReportView::shownErrorText() const
{
    return m_submissionError ? userFacingMessage(*m_submissionError, UserFacingErrorCategory::feedback, LaunchEnvironment::arguments())
                             : QString();
}

// Reached from the button and from the Return key, so it guards itself: a blank message, a report
// under way, one already sent or a missing model ends the call with nothing changed.
void FeedbackReportView::submit()
{
    const QString message = Widgets::trimmedName(TypedText::of(*m_editor->document()));
    if (message.isEmpty() || m_isSubmitting || m_didSubmit || !m_model)
        return;
    // Raised before the task starts because runSubmit() lowers it, possibly without ever
    // suspending when there is no backend. The previous error goes too, so it does not stand
    // beside the spinner.
    m_isSubmitting = true;
    m_submissionError.reset();
    render();
    m_tasks.start([this, message] { return runSubmit(message); });
}

// Takes everything it needs from the model before the wait and does not use the model afterwards.
// Missing backend and thrown errors both end up in `failure`, so one path below handles them.
QCoro::Task<> FeedbackReportView::runSubmit(QString message)
{
    BackendAPIService *backend = m_model->backendAPIService();
    const std::optional<Project> project = m_model->currentProject();
    // Without an open project both the name and the thread id stay empty, and the report is still
    // sent.
    const std::optional<QString> projectName = project ? std::optional(project->draft.displayName()) : std::nullopt;
    const std::optional<QUuid> threadId = project ? std::optional(project->chatThread.id) : std::nullopt;
    std::optional<QString> failure;
    if (!backend) {
        failure = QStringLiteral("No backend is available.");
    } else {
        try {
            QCoro::Task<> sending = unlessCancelled(
                backend->submitFeedbackReport(message, rawValue(m_selectedCategory), projectName, threadId, std::nullopt),
                m_tasks.token());
            co_await std::move(sending);
        } catch (...) {
            // Catches everything, so that a failed request ends as text on the form and
            // m_isSubmitting is still lowered below.
            failure = errorText(std::current_exception());
        }
    }
    // Checked after the catch, so a cancelled wait leaves the form's state alone whether it came
    // back normally or as an exception.
    if (m_tasks.token().isCancelled())
        co_return;
    m_isSubmitting = false;
    if (failure) {
        // With no backend the stored text becomes "Failed to submit: No backend is available."
        m_submissionError = QStringLiteral("Failed to submit: ") + *failure;
    } else {
        m_didSubmit = true;
        // Started only on success, so a failed report leaves the form open for as long as the user
        // needs.
        m_dismissTimer.start(std::chrono::milliseconds(dismissDelayMilliseconds));
    }
    render();
}

void FeedbackReportView::keyPressEvent(QKeyEvent *event)
{
    if (Widgets::isPlainEscape(event)) {
        dismiss();
        return;
    }
    // Return sends the report from anywhere but the message editor, which keeps its line breaks;
    // a blank message sends nothing.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, so that bit is masked out before the
    // comparison. Shift+Return keeps its modifier, fails the test and goes to the base class, as
    // does Return once the report has been sent.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !m_didSubmit) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FeedbackReportView::dismiss()
{
    // Closing by hand on the thank-you page would otherwise leave the timer running for a view
    // that is already hidden.
    m_dismissTimer.stop();
    emit dismissed();
    hide();
}

// Safe to repeat, since it only reads the state and sets the widgets from it. It also runs on each
// edit of the message, which does not clear an error: the line stays until the next submit().
void FeedbackReportView::render()
{
    m_pages->setCurrentIndex(m_didSubmit ? 1 : 0);
    m_submit->setText(m_isSubmitting ? QString() : QStringLiteral("Submit"));
    m_submitSpinner->setVisible(m_isSubmitting);
    // Uses the same trimmed text as submit(), so a message of blanks or line breaks alone leaves
    // the button disabled.
    m_submit->setEnabled(!Widgets::trimmedName(TypedText::of(*m_editor->document())).isEmpty() && !m_isSubmitting);
    m_errorLine->setVisible(m_submissionError.has_value());
    m_errorLine->setText(shownErrorText());
}

} // namespace quorvel
