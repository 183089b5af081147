/*
 * Lets the user name a new project and start it from photos, a folder or nothing, then runs that
 * choice as one cancellable action. Each choice ends in runNewProjectAction, whose coroutine
 * runAction creates the project, opens an upload session, imports and saves, and hands the outcome
 * to succeeded, cancelled or failed. Those three put the shared flags, session id and error text
 * back to rest, and render redraws the widgets from that state and the model's progress tracker.
 * showEvent must note the open project before an action runs, because hideEvent compares against
 * it to decide whether a half-made project is discarded.
 */
#include "Quorvel/editor/ui/project-sheets/NewProjectSourceSheet.h"

#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"

#include "Quorvel/editor/services/dropped-files/DroppedFileCollection.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/StringEnum.h"
#include "shared/config/ErrorText.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/PhotoLibraryPicker.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/workspace/Project.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>

#include <sys/stat.h>

namespace quorvel {

namespace {

namespace Widgets = ProjectSheetWidgets;
using Phase = UploadProgressTracker::Phase;
using Kind = UploadProgressTracker::SessionKind;

void newProjectLog(const QString &message, LoggingService::LogLevel level = LoggingService::LogLevel::info)
{
    LoggingService::write(level, QStringLiteral("NewProjectSource"), message);
}

QList<QUrl> fileURLs(const QStringList &files)
{
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    return urls;
}

// presentFolderPicker asks this so that a test run, where nobody can answer a dialog, gets an
// empty selection instead.
bool newProjectUnderTests() { return LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests")); }

// The media files beneath a folder chosen in a dialog, links never followed, in path order.
void chooseMediaFolder(NewProjectSourceSheet *sheet)
{
    // On the heap and deleted on close, because open() below returns at once and the dialog must
    // outlive this function.
    auto *dialog = new QFileDialog(sheet->window(), QStringLiteral("Start from local directory"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // A guarded pointer, so a folder chosen after the sheet is gone is dropped instead of reaching
    // a dead object. The sheet is also the connection's context, which ends the connection with
    // it.
    const QPointer<NewProjectSourceSheet> target(sheet);
    QObject::connect(dialog, &QFileDialog::fileSelected, sheet, [target](const QString &folder) {
        if (target && !folder.isEmpty())
            target->handleChosenFolder(folder);
    });
    dialog->open();
}

// The photo library's items in a list to pick from; the picked ones go on by their identifiers.
void choosePhotoLibraryItems(NewProjectSourceSheet *sheet, std::shared_ptr<const PhotoLibrary> library)
{
    const QPointer<NewProjectSourceSheet> target(sheet);
    pickPhotoLibraryItems(sheet, QStringLiteral("Start from Apple Photos"), std::move(library), [target](const QStringList &identifiers) {
        QList<NewProjectSourceSheet::PhotoPickerItem> picked;
        // Only the identifier is filled in. That is enough to send handlePhotoPickerSelection down
        // its identifier path, which looks the items up in the library and needs no exported
        // copies.
        for (const QString &identifier : identifiers)
            picked.append({identifier, {}, {}});
        if (target)
            target->handlePhotoPickerSelection(picked);
    });
}

// An option's button sized by its face: the wrapped title and subtitle decide its height at
// every width, so a short subtitle leaves no gap under the title.
class OptionRowButton : public QPushButton {
public:
    OptionRowButton()
    {
        // Without the height-for-width flag on the policy, a parent layout would not ask
        // heightForWidth, and a subtitle that wraps to a second line would be cut off or leave a
        // gap.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The button has no text or icon of its own, so the size QPushButton works out would ignore
    // the face inside it. The layout's size is used as soon as a layout is installed; until then
    // the base class answers.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

QWidget *optionRowFace(const QString &icon, const QString &title, const QString &subtitle)
{
    auto *face = new QWidget;
    // The labels cover the button, so the face lets mouse events through; otherwise a click on the
    // title would land on the face and not press the button.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    const QColor accent = SystemColors::accent();
    QLabel *symbol = Widgets::label(symbolGlyph(icon), {20, QFont::DemiBold}, accent);
    symbol->setObjectName(QStringLiteral("optionSymbol"));
    symbol->setFixedSize(32, 32);
    symbol->setAlignment(Qt::AlignCenter);
    // On a disc of the accent at a tenth.
    symbol->setStyleSheet(QStringLiteral("QLabel { color: rgb(%1, %2, %3); background: rgba(%1, %2, %3, 0.1);"
                                         " border-radius: 16px; }")
                              .arg(accent.red())
                              .arg(accent.green())
                              .arg(accent.blue()));
    row->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Both wrap: at the sheet's narrowest a subtitle takes two lines rather than losing its end.
    for (QLabel *text : {Widgets::label(title, TextStyle::headline),
                         Widgets::label(subtitle, TextStyle::subheadline, Widgets::secondary())}) {
        text->setWordWrap(true);
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
    // The flexible space before the chevron keeps the row's 12 on both of its sides.
    row->addSpacing(12);
    QLabel *chevron = Widgets::label(symbolGlyph(QStringLiteral("chevron.right")), {13, QFont::DemiBold}, Widgets::secondary());
    chevron->setObjectName(QStringLiteral("optionChevron"));
    row->addWidget(chevron);
    return face;
}

} // namespace

// description() reads m_case, so m_case has to be set before m_what. Members are initialised in
// the order the class declares them, whatever the order written here, so that declaration order
// must be kept.
NewProjectFlowError::NewProjectFlowError(Case errorCase)
    : m_case(errorCase)
    , m_what(description().toUtf8())
{
}

QString NewProjectFlowError::description() const
{
    switch (m_case) {
    case Case::photoAccessDenied: return QStringLiteral("Quorvel needs permission to read from your Photos library.");
    case Case::missingPhotoSelection: return QStringLiteral("We couldn't load the selected photos. Please try again.");
    }
    // Reached only by a value outside the enum, as each case above returns.
    return {};
}

// The model may be null: the sheet is still built, but no action starts and no progress shows.
// render reads nearly every widget made here, so it is called last, once they all exist.
NewProjectSourceSheet::NewProjectSourceSheet(ProjectSheetsModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_folderPicker(chooseMediaFolder)
{
    Widgets::styleSheetWindow(this, 420);
    QVBoxLayout *column = Widgets::sheetColumn(this);
    m_closeButton = new QPushButton;
    m_closeButton->setObjectName(QStringLiteral("closeSheet"));
    connect(m_closeButton, &QPushButton::clicked, this, &NewProjectSourceSheet::closeSheet);
    column->addLayout(Widgets::titledHeader(QStringLiteral("Start a New Project"),
                                            QStringLiteral("Choose a starting point for your new project."), m_closeButton));

    auto *name = new QVBoxLayout;
    name->setSpacing(4);
    name->addWidget(Widgets::label(QStringLiteral("Project Name"), TextStyle::subheadline, Widgets::secondary(), QFont::Bold));
    m_nameField = new QLineEdit;
    m_nameField->setPlaceholderText(QStringLiteral("my-cool-project"));
    // Connected before most widgets exist. That works because nothing changes the field's text
    // during construction, so render is first run by the call at the end.
    connect(m_nameField, &QLineEdit::textChanged, this, &NewProjectSourceSheet::render);
    name->addWidget(m_nameField);
    m_slugCaption = Widgets::label(QString(), TextStyle::caption, Widgets::secondary());
    m_slugCaption->setObjectName(QStringLiteral("slugCaption"));
    name->addWidget(m_slugCaption);
    column->addLayout(name);

    struct Option {
        const char *icon;
        const char *title;
        const char *subtitle;
        void (NewProjectSourceSheet::*action)();
    };
    // A null action marks the photos row, whose click is handled by the lambda further down. The
    // other two rows name the member function to call. The title also becomes the button's object
    // name.
    const Option options[] = {
        {"photo.on.rectangle", "Start from Apple Photos", "Pick from your Apple Photos library.", nullptr},
        {"folder", "Start from local directory", "Choose a folder and import any supported media found.",
         &NewProjectSourceSheet::presentFolderPicker},
        {"doc.text", "Start a blank project", "Begin with an empty asset library and add assets later.",
         &NewProjectSourceSheet::startBlankProject},
    };
    auto *optionColumn = new QVBoxLayout;
    optionColumn->setSpacing(12);
    for (const Option &option : options) {
        auto *button = new OptionRowButton;
        button->setObjectName(QString::fromLatin1(option.title));
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid transparent;"
                                             " text-align: left; }"));
        ContinuousPlate::under(button, QColor(26, 28, 33), 12, QColor::fromRgbF(1, 1, 1, 0.06f));
        auto *inner = new QVBoxLayout(button);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(optionRowFace(QString::fromLatin1(option.icon), QString::fromLatin1(option.title),
                                       QString::fromLatin1(option.subtitle)));
        if (option.action) {
            connect(button, &QPushButton::clicked, this, option.action);
        } else {
            // The picker is looked up at click time, so one set after construction is still used.
            // It takes the place of the library list; with neither a picker nor a model the click
            // does nothing.
            connect(button, &QPushButton::clicked, this, [this] {
                if (m_photoPicker)
                    m_photoPicker(this);
                else if (m_model)
                    choosePhotoLibraryItems(this, m_model->photoLibrary());
            });
        }
        // The button owns its effect. render casts graphicsEffect() to this type without a check,
        // so a button added to m_options without an opacity effect would break it.
        button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
        optionColumn->addWidget(button);
        m_options.append(button);
    }
    column->addLayout(optionColumn);

    m_status = new QWidget;
    auto *status = new QVBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(new SpinnerView(Widgets::smallSpinnerDiameter, Widgets::secondary()));
    m_statusText = Widgets::label(QString(), TextStyle::footnote, Widgets::secondary());
    m_statusText->setObjectName(QStringLiteral("statusMessage"));
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusText, 1);
    status->addLayout(statusRow);
    m_progressRow = new QWidget;
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(10);
    m_progressBar = new QProgressBar;
    // The bar counts in thousandths, matching render, which multiplies the tracker's fraction by
    // 1000: 0.25 becomes 250.
    m_progressBar->setRange(0, 1000);
    Widgets::styleLinearProgress(m_progressBar);
    progress->addWidget(m_progressBar, 1);
    m_progressPercent = Widgets::label(QString(), TextStyle::footnote, Widgets::secondary());
    m_progressPercent->setObjectName(QStringLiteral("progressPercent"));
    progress->addWidget(m_progressPercent);
    status->addWidget(m_progressRow);
    column->addWidget(m_status);

    m_errorLine = Widgets::label(QString(), TextStyle::footnote, Widgets::errorRed());
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setWordWrap(true);
    column->addWidget(m_errorLine);
    column->addStretch(1);

    // The tracker changes while imports run, so its signal redraws the status row, bar and
    // percentage without the import code knowing about this sheet.
    if (m_model)
        connect(&m_model->uploadProgress(), &UploadProgressTracker::changed, this, &NewProjectSourceSheet::render);
    render();
}

// The running steps hold the action's token, so cancelling it here tells an import to stop once
// its sheet is going away.
NewProjectSourceSheet::~NewProjectSourceSheet()
{
    if (m_activeAction)
        m_activeAction->cancel();
}

// The rule a project's slug follows, letter case kept: its 100 characters are those a reader
// sees, a letter written with a combining accent counting once.
QString NewProjectSourceSheet::sanitizedProjectName(const QString &input) { return Project::hyphenatedName(input); }

QString NewProjectSourceSheet::sanitizedProjectName() const { return sanitizedProjectName(m_nameField->text()); }

// Asks isHidden and not isVisible: the first reflects what render set on the caption itself, so
// the answer is right even while the whole sheet is not on screen.
QString NewProjectSourceSheet::slugCaption() const { return m_slugCaption->isHidden() ? QString() : m_slugCaption->text(); }

// m_errorMessage keeps the raw description, and the wording for the user is worked out on each
// read. The raw text is also what failed writes to the log.
QString NewProjectSourceSheet::shownErrorText() const
{
    return m_errorMessage ? userFacingMessage(*m_errorMessage, UserFacingErrorCategory::importFlow, LaunchEnvironment::arguments())
                          : QString();
}

std::optional<QString> NewProjectSourceSheet::statusMessage() const
{
    const std::optional<QString> status = m_model ? m_model->uploadProgress().statusText() : std::nullopt;
    if (!status)
        return std::nullopt;
    return QStringLiteral("This could take a few minutes. ") + *status;
}

// Both the kind and the id must match, so progress from a session that something else began in the
// same tracker does not appear as this sheet's status.
bool NewProjectSourceSheet::isTrackingActiveSession() const
{
    if (!m_activeSessionId || !m_model)
        return false;
    const UploadProgressTracker &tracker = m_model->uploadProgress();
    return tracker.sessionKind() == Kind::userInitiated && tracker.sessionId() == m_activeSessionId;
}

// True when an action has ended without completing and the open project is no longer the one noted
// at showing. With project A noted, A still open gives false and B open gives true; nothing noted
// and B open is also true. While an action runs the answer is false, so the project is not taken
// from under it.
bool NewProjectSourceSheet::shouldDiscardCreatedProject() const
{
    if (m_didCompleteFlow || m_isPerformingAction || !m_model)
        return false;
    const std::optional<Project> current = m_model->currentProject();
    const std::optional<QUuid> currentId = current ? std::optional(current->id) : std::nullopt;
    return currentId != m_initialProjectId;
}

// The single entry for the three starting points. A call while another action runs, or without a
// model, is ignored. The busy flag is set before the coroutine starts, so a second click in
// between cannot start a second project.
void NewProjectSourceSheet::runNewProjectAction(QString label, Phase initialPhase, std::optional<double> initialStep1Fraction,
                                                Step createStep, Step ingestStep, Step afterIngestStep)
{
    if (m_isPerformingAction || !m_model)
        return;
    m_errorMessage.reset();
    m_isPerformingAction = true;
    newProjectLog(QStringLiteral("Starting new project action '%1'").arg(label));
    m_didCompleteFlow = false;
    if (m_activeAction)
        m_activeAction->cancel();
    // A fresh token for this action: the one left from an earlier, finished action is cancelled
    // above and must not be reused, or the new steps would start out cancelled.
    const CancellationToken action;
    m_activeAction = action;
    render();
    // Everything is captured by value because the coroutine goes on long after this call and its
    // arguments have gone.
    m_tasks.start([this, label, initialPhase, initialStep1Fraction, createStep, ingestStep, afterIngestStep, action] {
        return runAction(label, initialPhase, initialStep1Fraction, createStep, ingestStep, afterIngestStep, action);
    });
}

// The parameters are taken by value so that the coroutine's frame owns them across its waits. The
// order is fixed: the project must exist before its session begins, and the session id must be
// stored before the import, whose steps read it.
QCoro::Task<> NewProjectSourceSheet::runAction(QString label, Phase initialPhase, std::optional<double> initialStep1Fraction,
                                               Step createStep, Step ingestStep, Step afterIngestStep,
                                               CancellationToken cancellation)
{
    // The sheet's token is separate from the action's. A cancelled action still has to reset the
    // sheet, while a sheet that is going away must not be touched. This local copy is tested after
    // the create, import and finishing steps, before members are read again.
    const CancellationToken sheet = m_tasks.token();
    // The view update that started the action finishes first.
    QCoro::Task<> yielding = nextEventLoopTurn(sheet);
    co_await std::move(yielding);
    // Held on for the rest of the action. succeeded, cancelled and failed each switch it off, as
    // closeSheet does when it interrupts a running action, so a new way out of this coroutine must
    // do the same.
    m_model->setSkipEditorSync(true);
    QCoro::Task<> creating = createStep(cancellation);
    co_await std::move(creating);
    if (sheet.isCancelled() || !m_model)
        co_return;
    // With A noted at showing and B open now, B is recorded. If A is still open, or nothing is,
    // the record stays empty and hideEvent has no project to delete.
    const std::optional<Project> created = m_model->currentProject();
    // The project this action made: the only one closing the sheet may delete afterwards.
    m_createdProjectId = created && created->id != m_initialProjectId ? std::optional(created->id) : std::nullopt;
    UploadProgressTracker &tracker = m_model->uploadProgress();
    newProjectLog(QStringLiteral("[NOTIF-DEBUG] NewProjectSourceSheet.runNewProjectAction() → about to beginSession | status='")
                      + label + QStringLiteral("' initialPhase=") + toRaw(initialPhase),
                  LoggingService::LogLevel::debug);
    const QUuid session = tracker.beginSession(Kind::userInitiated, label, initialPhase);
    // Stored before the import step runs, because the photo and file imports, the export progress
    // and the blank project's last step all take their session from this member. The local copy
    // serves the endings, as the member may be cleared while the import is still winding down.
    m_activeSessionId = session;
    newProjectLog(QStringLiteral("[NOTIF-DEBUG] NewProjectSourceSheet → session started | sessionId=") + session.toString(QUuid::WithoutBraces),
                  LoggingService::LogLevel::debug);
    // The blank project passes no fraction and leaves step one alone; the photo and folder imports
    // pass 0.0 so that their bar starts empty.
    if (initialStep1Fraction)
        tracker.updateStep1Progress(std::clamp(*initialStep1Fraction, 0.0, 1.0), session);
    render();

    // The outcome is carried out of the handlers so that the test for a closed sheet comes before
    // anything is reported. CancelledError must be caught first, or the general handler would show
    // a cancelled import as an error. Cancellation is told by that exception, not by looking at
    // the token.
    std::exception_ptr failure;
    bool wasCancelled = false;
    try {
        QCoro::Task<> ingesting = ingestStep(cancellation);
        co_await std::move(ingesting);
    } catch (const CancelledError &) {
        wasCancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (sheet.isCancelled() || !m_model)
        co_return;
    if (wasCancelled) {
        cancelled(label, session);
        co_return;
    }
    if (failure) {
        failed(label, session, failure);
        co_return;
    }
    // Only the blank project passes this step. Its lambda is itself a coroutine that reads its
    // capture from the lambda object, so that object must live until the wait ends; it does, as a
    // by-value parameter of this coroutine.
    if (afterIngestStep) {
        QCoro::Task<> finishing = afterIngestStep(cancellation);
        co_await std::move(finishing);
        if (sheet.isCancelled() || !m_model)
            co_return;
    }
    succeeded(label);
}

// The completed flag has to be set before dismiss, since hiding runs hideEvent, which would
// otherwise see a project that was not there at showing and discard the one just made.
void NewProjectSourceSheet::succeeded(const QString &label)
{
    m_didCompleteFlow = true;
    m_isPerformingAction = false;
    m_activeSessionId.reset();
    m_errorMessage.reset();
    newProjectLog(QStringLiteral("New project action '%1' completed successfully.").arg(label));
    m_model->setSkipEditorSync(false);
    const UploadProgressTracker &tracker = m_model->uploadProgress();
    const std::optional<Phase> phase = tracker.phase();
    const std::optional<Kind> kind = tracker.sessionKind();
    newProjectLog(QStringLiteral("[NOTIF-DEBUG] NewProjectSourceSheet → action completed, about to dismiss | phase=")
                      + (phase ? toRaw(*phase) : QStringLiteral("nil")) + QStringLiteral(" kind=")
                      + (kind ? toRaw(*kind) : QStringLiteral("nil")) + QStringLiteral(" uploadNotification=")
                      + (m_model->hasUploadNotification() ? QStringLiteral("true") : QStringLiteral("false")),
                  LoggingService::LogLevel::debug);
    // An action that ends with no open project keeps the sheet up with an error line, so the user
    // can try again.
    if (!m_model->currentProject()) {
        newProjectLog(QStringLiteral("Project action completed but no project was set - this should not happen"),
                      LoggingService::LogLevel::error);
        m_errorMessage = QStringLiteral("Failed to create project. Please try again.");
        render();
        return;
    }
    dismiss();
}

// The tracker has no separate ending for a cancel here, so the session is marked failed with the
// word "Cancelled". The sheet clears its error text, because a stop the user asked for is not
// shown as a problem.
void NewProjectSourceSheet::cancelled(const QString &label, const std::optional<QUuid> &session)
{
    newProjectLog(QStringLiteral("New project action '%1' was cancelled.").arg(label));
    m_model->setSkipEditorSync(false);
    // Uses the id handed in by runAction and not the member, which hideEvent may already have
    // cleared when the sheet was closed during the import.
    if (session)
        m_model->uploadProgress().markSessionFailed(session, QStringLiteral("Cancelled"));
    m_isPerformingAction = false;
    m_activeSessionId.reset();
    m_errorMessage.reset();
    render();
}

// The sheet stays open with the error and its options enabled again. The project made by this
// action also stays open for now; hideEvent discards it if the sheet is then closed without a
// successful try.
void NewProjectSourceSheet::failed(const QString &label, const std::optional<QUuid> &session, std::exception_ptr error)
{
    m_model->setSkipEditorSync(false);
    m_isPerformingAction = false;
    m_activeSessionId.reset();
    const QString description = errorText(error);
    newProjectLog(QStringLiteral("New project action '%1' failed: %2").arg(label, description), LoggingService::LogLevel::error);
    if (session)
        m_model->uploadProgress().failSession(session, error, QStringLiteral("Import failed."));
    m_errorMessage = description;
    render();
}

// The name is read when the step runs, not at the click. render has disabled the field by then, so
// the user cannot change it in between. An empty slug falls back to "Untitled Project".
QCoro::Task<> NewProjectSourceSheet::createProjectFromName(CancellationToken)
{
    const QString slug = sanitizedProjectName();
    QCoro::Task<> starting = m_model->startNewProject(slug.isEmpty() ? QStringLiteral("Untitled Project") : slug);
    co_await std::move(starting);
}

void NewProjectSourceSheet::startBlankProject()
{
    newProjectLog(QStringLiteral("User selected blank project flow."));
    const QPointer<NewProjectSourceSheet> self(this);
    // Nothing is imported, so the middle step ends at once and the last step has to complete the
    // session itself; without it the tracker would keep showing unfinished work.
    runNewProjectAction(
        QStringLiteral("Creating blank project…⏳"), Phase::finalize, std::nullopt,
        [this](CancellationToken token) { return createProjectFromName(token); },
        [](CancellationToken) -> QCoro::Task<> { co_return; },
        [self](CancellationToken) -> QCoro::Task<> {
            if (self && self->m_activeSessionId && self->m_model)
                self->m_model->uploadProgress().completeSession(self->m_activeSessionId, QStringLiteral("Project ready."));
            co_return;
        });
}

// Takes an import that was already created and waits for it. If the import throws, the exception
// passes straight through to runAction and the save is skipped. An import that returns no assets
// is still saved.
QCoro::Task<> NewProjectSourceSheet::ingestAndSave(QCoro::Task<QList<AssetModel>> importing)
{
    const QList<AssetModel> imported = co_await std::move(importing);
    QCoro::Task<> saving = saveAfterIngest(int(imported.size()));
    co_await std::move(saving);
}

// Does nothing when no project is open, which can happen if it was closed during the import. The
// count is used for the log line alone.
QCoro::Task<> NewProjectSourceSheet::saveAfterIngest(int assetCount)
{
    if (!m_model || !m_model->currentProject())
        co_return;
    QCoro::Task<> saving = m_model->saveCurrentProject();
    co_await std::move(saving);
    newProjectLog(QStringLiteral("Project saved after ingesting %1 asset(s)").arg(assetCount));
}

// Prompts only when the user has not yet decided. A limited grant is enough to go on; any other
// answer throws, which runAction catches around the import step and turns into the error line.
QCoro::Task<> NewProjectSourceSheet::ensurePhotosAuthorization()
{
    PhotoAuthorizationStatus status = PhotoLibrary::authorizationStatus();
    newProjectLog(QStringLiteral("Current Photos authorization status: %1").arg(int(status)));
    if (status == PhotoAuthorizationStatus::notDetermined) {
        QCoro::Task<PhotoAuthorizationStatus> asking = PhotoLibrary::requestAuthorization();
        status = co_await std::move(asking);
        newProjectLog(QStringLiteral("Photos authorization prompt completed with status: %1").arg(int(status)));
    }
    if (status != PhotoAuthorizationStatus::authorized && status != PhotoAuthorizationStatus::limited)
        throw NewProjectFlowError(NewProjectFlowError::Case::photoAccessDenied);
}

// An empty selection changes nothing. If at least one item has an identifier, the import goes
// through the library; the slower export to temporary files is used when none has one.
void NewProjectSourceSheet::handlePhotoPickerSelection(QList<PhotoPickerItem> items)
{
    newProjectLog(QStringLiteral("Photos picker returned %1 item(s)").arg(items.size()));
    if (items.isEmpty())
        return;
    QStringList identifiers;
    for (const PhotoPickerItem &item : items)
        if (item.itemIdentifier)
            identifiers.append(*item.itemIdentifier);
    newProjectLog(QStringLiteral("Photos picker produced %1 identifier(s)").arg(identifiers.size()));
    if (!identifiers.isEmpty()) {
        runNewProjectAction(
            QStringLiteral("Importing from Photos…⏳"), Phase::exportPhase, 0.0,
            [this](CancellationToken token) { return createProjectFromName(token); },
            [this, identifiers](CancellationToken token) { return importIdentifiers(identifiers, token); });
        return;
    }
    newProjectLog(QStringLiteral("Photos picker did not supply asset identifiers – falling back to file exports."),
                  LoggingService::LogLevel::error);
    runNewProjectAction(
        QStringLiteral("Importing selection…"), Phase::exportPhase, 0.0,
        [this](CancellationToken token) { return createProjectFromName(token); },
        [this, items](CancellationToken token) { return importViaExport(items, token); });
}

QCoro::Task<> NewProjectSourceSheet::importIdentifiers(QStringList identifiers, CancellationToken cancellation)
{
    QCoro::Task<> authorizing = ensurePhotosAuthorization();
    co_await std::move(authorizing);
    const std::shared_ptr<const PhotoLibrary> library = m_model->photoLibrary();
    newProjectLog(QStringLiteral("Fetching PHAsset records for %1 identifier(s).").arg(identifiers.size()));
    // In the picker's order, whatever order the library keeps.
    QList<PhotoAsset> assets;
    // Identifiers the library cannot resolve are left out and the rest go on: of five picked with
    // two missing, three are imported. A missing library resolves none, which gives the same error
    // as a selection that matched nothing.
    for (const QString &identifier : identifiers)
        if (std::optional<PhotoAsset> asset = library ? library->fetchAsset(identifier) : std::nullopt)
            assets.append(std::move(*asset));
    if (assets.isEmpty()) {
        newProjectLog(QStringLiteral("No PHAsset records matched the picker identifiers."), LoggingService::LogLevel::error);
        throw NewProjectFlowError(NewProjectFlowError::Case::missingPhotoSelection);
    }
    newProjectLog(QStringLiteral("Resolved %1 PHAsset(s) from picker identifiers.").arg(assets.size()));
    QCoro::Task<> ingesting = ingestAndSave(m_model->importPhotoAssets(assets, m_activeSessionId, cancellation));
    co_await std::move(ingesting);
}

QString NewProjectSourceSheet::temporaryImportFileURL(const QString &contentType)
{
    return PhotosPickerItemExport::temporaryExportURL(contentType);
}

void NewProjectSourceSheet::reportExportProgress(double fraction, double lower, double upper)
{
    if (!m_activeSessionId || !m_model)
        return;
    UploadProgressTracker &tracker = m_model->uploadProgress();
    tracker.updatePhase(m_activeSessionId, Phase::exportPhase);
    // Maps the export's own fraction into its share of the bar. With bounds 0.0 and 0.5, a
    // half-done export shows 0.25, and a stray 1.3 is first cut to 1.0 and shows 0.5.
    tracker.updateStep1Progress(std::clamp(lower + std::clamp(fraction, 0.0, 1.0) * (upper - lower), 0.0, 1.0),
                                m_activeSessionId);
}

QCoro::Task<QStringList> NewProjectSourceSheet::exportPickerItemsToTemporaryFiles(QList<PhotoPickerItem> items,
                                                                                 CancellationToken cancellation)
{
    PhotosPickerItemExport::Report report;
    // The export fills the first half of the bar; importViaExport gives the import the range 0.5
    // to 1.0. The two ranges must meet, or the bar would jump between the stages.
    report.progress = [this](double fraction) { reportExportProgress(fraction, 0.0, 0.5); };
    report.progressAfterFailures = false;
    report.emptyItem = [](const QString &identifier) {
        newProjectLog(QStringLiteral("Photos picker item %1 returned empty data.").arg(identifier), LoggingService::LogLevel::error);
    };
    report.failedItem = [](const QString &identifier, const QString &reason) {
        newProjectLog(QStringLiteral("Failed to export picker item %1: %2").arg(identifier, reason), LoggingService::LogLevel::error);
    };
    report.wroteItem = [](const QString &fileName) {
        newProjectLog(QStringLiteral("Wrote picker item to temporary file %1").arg(fileName));
    };
    return PhotosPickerItemExport::exportItems(std::move(items), std::move(report), std::move(cancellation));
}

// Works in three stages: write the picked items to temporary files, import those files, then save.
// A failed import is held back until the temporary files are removed.
QCoro::Task<> NewProjectSourceSheet::importViaExport(QList<PhotoPickerItem> items, CancellationToken cancellation)
{
    QCoro::Task<QStringList> exporting = exportPickerItemsToTemporaryFiles(items, cancellation);
    const QStringList files = co_await std::move(exporting);
    if (files.isEmpty()) {
        newProjectLog(QStringLiteral("Failed to export any files from Photos picker selection."), LoggingService::LogLevel::error);
        throw NewProjectFlowError(NewProjectFlowError::Case::missingPhotoSelection);
    }
    newProjectLog(QStringLiteral("Exported %1 picker item(s) to temporary files.").arg(files.size()));
    const QList<QUrl> urls = fileURLs(files);
    std::exception_ptr failure;
    QList<AssetModel> imported;
    try {
        QCoro::Task<QList<AssetModel>> importing =
            m_model->importFiles(urls, AssetModel::ImportMethod::photoLibrary, m_activeSessionId, 0.5, 1.0, cancellation);
        imported = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exported copies go whatever the import did.
    PhotosPickerItemExport::removeFiles(files, [](const QString &fileName, const QString &reason) {
        newProjectLog(QStringLiteral("Failed to remove temporary file %1: %2").arg(fileName, reason), LoggingService::LogLevel::error);
    });
    // Thrown again with its type kept, so a CancelledError caught above still reaches runAction as
    // a cancel and not as a failure.
    if (failure)
        std::rethrow_exception(failure);
    QCoro::Task<> saving = saveAfterIngest(int(imported.size()));
    co_await std::move(saving);
}

void NewProjectSourceSheet::presentFolderPicker()
{
    newProjectLog(QStringLiteral("Presenting folder picker for new project ingestion."));
    if (newProjectUnderTests()) {
        handleFolderSelection({});
        return;
    }
    if (m_folderPicker)
        m_folderPicker(this);
}

// Queued so that the dialog's signal handler returns before the search begins. The sheet is the
// context object, so the call is dropped if the sheet is destroyed first.
void NewProjectSourceSheet::handleChosenFolder(const QString &folder)
{
    QMetaObject::invokeMethod(
        this, [this, folder] { m_tasks.start([this, folder] { return importChosenFolder(folder); }); }, Qt::QueuedConnection);
}

QCoro::Task<> NewProjectSourceSheet::importChosenFolder(QString folder)
{
    QCoro::Task<QList<QUrl>> collecting =
        DroppedFileCollection::collectChosenInBackground(QUrl::fromLocalFile(folder), m_tasks.token());
    const QList<QUrl> found = co_await std::move(collecting);
    QStringList files;
    for (const QUrl &url : found)
        files.append(url.toLocalFile());
    // A plain string sort: it makes the import order repeatable, but by characters and not by
    // number, so "IMG_10.jpg" comes before "IMG_2.jpg".
    files.sort();
    handleFolderSelection(files);
}

// An empty list ends here without creating a project, so a folder with no supported media leaves
// the sheet as it was.
void NewProjectSourceSheet::handleFolderSelection(QStringList files)
{
    newProjectLog(QStringLiteral("Folder picker returned %1 url(s).").arg(files.size()));
    if (files.isEmpty())
        return;
    // A file whose attributes cannot be read is logged and imported all the same.
    for (const QString &file : files) {
        // The word struct is needed: the function stat has the same name and hides the type.
        struct stat attributes {};
        if (::stat(QFile::encodeName(file).constData(), &attributes) != 0)
            LoggingService::warn(QStringLiteral("NewProject"),
                                 QStringLiteral("attributesOfItem failed: ") +
                                     FileSystemError::fromErrno(file, QStringLiteral("stat")).description());
    }
    runNewProjectAction(
        QStringLiteral("Importing from folder…⏳"), Phase::ingest, 0.0,
        [this](CancellationToken token) { return createProjectFromName(token); },
        [this, files](CancellationToken token) { return importFolderFiles(files, token); });
}

QCoro::Task<> NewProjectSourceSheet::importFolderFiles(QStringList files, CancellationToken cancellation)
{
    // There is no export stage for a folder, so the import has the whole bar, 0.0 to 1.0.
    QCoro::Task<> ingesting = ingestAndSave(
        m_model->importFiles(fileURLs(files), AssetModel::ImportMethod::filePicker, m_activeSessionId, 0.0, 1.0, cancellation));
    co_await std::move(ingesting);
}

// Shared by the close button and Escape. With nothing running it just hides the sheet, and
// hideEvent decides about a project left by a failed try. During an action it first cancels the
// work and takes down its notification.
void NewProjectSourceSheet::closeSheet()
{
    newProjectLog(QStringLiteral("User explicitly cancelled the current action."));
    if (m_isPerformingAction && m_model) {
        if (m_activeAction)
            m_activeAction->cancel();
        m_activeAction.reset();
        m_model->setSkipEditorSync(false);
        m_model->dismissUploadNotification();
        // Makes hideEvent take its branch without a discard. The action is still winding down at
        // this point, and runAction reports its end through cancelled or failed.
        m_didCompleteFlow = true;
    }
    dismiss();
}

void NewProjectSourceSheet::keyPressEvent(QKeyEvent *event)
{
    if (Widgets::isPlainEscape(event)) {
        closeSheet();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The signal goes out before the hide, so a directly connected listener runs before hideEvent
// clears the session or discards a project.
void NewProjectSourceSheet::dismiss()
{
    emit dismissed();
    hide();
}

void NewProjectSourceSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window returns.
    // They are not a new opening of the sheet and must not reset its state.
    if (event->spontaneous() || !m_model)
        return;
    // Noted once per opening: a second show without a hide between keeps the first value, and
    // hideEvent clears it for the next opening.
    if (!m_initialProjectId) {
        const std::optional<Project> current = m_model->currentProject();
        m_initialProjectId = current ? std::optional(current->id) : std::nullopt;
    }
    m_didCompleteFlow = false;
    m_activeSessionId.reset();
    m_hasAppeared = true;
    render();
}

// Ignores hides from the window system and any before the first showing. The decision to discard
// must be made before the fields below are cleared, since it reads the noted project and both
// flags.
void NewProjectSourceSheet::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_hasAppeared || !m_model)
        return;
    if (shouldDiscardCreatedProject()) {
        m_model->setSkipEditorSync(false);
        if (m_activeAction)
            m_activeAction->cancel();
        m_activeAction.reset();
        if (m_activeSessionId)
            m_model->uploadProgress().markSessionFailed(m_activeSessionId, QStringLiteral("Cancelled"));
        m_isPerformingAction = false;
        m_activeSessionId.reset();
        m_errorMessage.reset();
        m_initialProjectId.reset();
        m_didCompleteFlow = false;
        // Only the project the failed action made, and only while it is still the open one.
        if (const std::optional<QUuid> created = std::exchange(m_createdProjectId, std::nullopt))
            m_model->discardProjectIfCurrent(*created);
    } else {
        // Forgets the noted project so that the next opening records whichever one is open then.
        m_initialProjectId.reset();
        m_activeSessionId.reset();
    }
    render();
}

// Redraws the sheet from its state and can be called at any time. It does not write to the name
// field's text, so the textChanged connection cannot call it again in a loop.
void NewProjectSourceSheet::render()
{
    const QString input = m_nameField->text();
    const QString slug = sanitizedProjectName(input);
    // A name that is already its own slug shows no caption. One that leaves nothing usable shows
    // "(invalid)" in red, and the empty slug disables the options below.
    const bool showCaption = !input.isEmpty() && slug != input;
    m_slugCaption->setVisible(showCaption);
    m_slugCaption->setText(QStringLiteral("Slug: ") + (slug.isEmpty() ? QStringLiteral("(invalid)") : slug));
    QPalette caption = m_slugCaption->palette();
    caption.setColor(QPalette::WindowText, slug.isEmpty() ? Widgets::errorRed() : Widgets::secondary());
    m_slugCaption->setPalette(caption);
    m_nameField->setEnabled(!m_isPerformingAction);
    for (QPushButton *option : m_options) {
        option->setEnabled(!m_isPerformingAction && !slug.isEmpty());
        // The rows are dimmed only for a missing name; during an action they are disabled but the
        // effect stays at 1.0.
        static_cast<QGraphicsOpacityEffect *>(option->graphicsEffect())->setOpacity(slug.isEmpty() ? 0.5 : 1.0);
    }
    // "Cancel" in the subheadline style while an action runs; otherwise the close symbol at 16.
    QFont closeFont = m_closeButton->font();
    if (m_isPerformingAction) {
        m_closeButton->setText(QStringLiteral("Cancel"));
        closeFont.setPixelSize(textStylePixelSize(TextStyle::subheadline));
    } else {
        m_closeButton->setText(symbolGlyph(QStringLiteral("xmark.circle.fill")));
        closeFont.setPixelSize(Widgets::closeSymbolPixelSize);
    }
    m_closeButton->setFont(closeFont);
    const std::optional<QString> status = statusMessage();
    // The progress row sits inside this widget, so the bar is hidden along with the status when
    // the tracker is following another session.
    m_status->setVisible(isTrackingActiveSession() && status.has_value());
    m_statusText->setText(status.value_or(QString()));
    const std::optional<double> progress = m_model ? m_model->uploadProgress().progressValue() : std::nullopt;
    m_progressRow->setVisible(progress.has_value());
    // Rounded to the nearest thousandth, so 0.2537 sets 254; without a fraction the bar is put
    // back to 0.
    m_progressBar->setValue(int(std::lround(progress.value_or(0) * 1000)));
    const std::optional<QString> percent = m_model ? m_model->uploadProgress().progressPercentText() : std::nullopt;
    m_progressPercent->setText(percent.value_or(QString()));
    m_errorLine->setVisible(m_errorMessage.has_value());
    m_errorLine->setText(shownErrorText());
}

} // namespace quorvel
