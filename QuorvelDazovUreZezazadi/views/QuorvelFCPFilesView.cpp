/*
 * Builds the files pane and ties three things together: the model's listing, the pane's own
 * m_state, and the calls to the agent. User actions and the model's fieldChanged signal change
 * m_state, then render() redraws the header and banner and calls renderContent(), which rebuilds
 * the tree or empty state only when its inputs differ. Opening, revealing, copying, importing and
 * reloading run as coroutines that can finish after the pane is gone, so each holds a QPointer to
 * it and checks that before touching a member. Their failures end in m_state.actionError, the one
 * text the banner shows.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesView.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "platform/desktop/SecurityScopedBookmark.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"
#include "shared/workspace-views/WorkspaceDocumentTextPreview.h"
#include "shared/workspace-views/WorkspaceDocumentTreeView.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

using Field = QuorvelDazovUreZezazadiModel::Field;
namespace Preview = WorkspaceDocumentTextPreviewState;

// The search field's box: a faint rounded fill with an outline of the same white, behind the
// magnifier and a field that draws no box of its own.
class SearchBox : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-pixel outline on whole pixels: in a box 100 wide the
        // path runs from 0.5 to 99.5, so the stroke covers 0 to 1 and 99 to 100 and is neither
        // blurred nor cut off.
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
        painter.fillPath(shape, whiteAt(0.07));
        painter.setPen(QPen(whiteAt(0.07), 1));
        painter.drawPath(shape);
    }
};

// The add menu's round button: a filled circle with a plus, or a turning spinner while importing.
class AddMenuButton : public HoverTrackingButton {
public:
    explicit AddMenuButton(QWidget *parent = nullptr)
        : HoverTrackingButton(parent), m_menu(new QMenu(this)), m_spinner(new FCPMiniSpinner(10, this))
    {
        // The size has to be fixed before the spinner is centred, because the centring reads
        // width() and height().
        setFixedSize(28, 28);
        // A click on the button leaves the keyboard focus where it was, for instance in the search
        // field.
        setFocusPolicy(Qt::NoFocus);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
        m_spinner->hide();
        // The point (0, height()) is the button's lower left corner, so the menu opens directly
        // beneath it. popup() returns at once and does not block the event loop.
        connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
    }
    QMenu *menu() const { return m_menu; }
    // Called from render() with canStartImport() and m_isImporting. During an import canStart is
    // false as well, so the spinner turns on a disabled, greyed button and the menu cannot be
    // opened by a click.
    void setState(bool canStart, bool importing)
    {
        m_canStart = canStart;
        m_importing = importing;
        setEnabled(canStart);
        m_spinner->setVisible(importing);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = panelAccent();
        fill.setAlphaF(0.95f);
        // The accent fill stands for "an import can start"; with no workspace or during an import
        // the circle falls back to a faint white.
        painter.setBrush(m_canStart ? fill : whiteAt(0.1));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(rect()));
        if (m_importing)
            return; // the spinner stands in the plus's place
        QFont font;
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(m_canStart ? QColor(Qt::white) : whiteAt(0.45));
        painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(QStringLiteral("plus")));
    }

private:
    QMenu *m_menu;
    FCPMiniSpinner *m_spinner;
    bool m_canStart = false;
    bool m_importing = false;
};

// The preview's text, read by the agent up to the byte limit; none once the panel's client has gone.
QCoro::Task<WorkspaceDocumentLoadState> readPreview(FCPClientBrokerCalls::Client client, FCPWorkspaceFileRequest request,
                                                    qint64 byteLimit)
{
    // The loader passes the result of a weak pointer's lock(), which is null once the last owner
    // of the client has let go. That case becomes a Failed state with a text to show, not a call
    // on a null client.
    if (!client)
        co_return WorkspaceDocumentLoadState(Preview::Failed{QStringLiteral("The panel has closed.")});
    // The request was made by fileRequest() without a limit, so the limit the preview asks for is
    // filled in here, on this coroutine's own copy.
    request.byteLimit = byteLimit;
    auto call = panelmodel::outcomeOf(FCPClientBrokerCalls::readWorkspaceTextFile(std::move(client), std::move(request)));
    auto outcome = co_await std::move(call);
    if (outcome.failure)
        co_return WorkspaceDocumentLoadState(Preview::Failed{errorText(outcome.failure)});
    // The value is read only after the failure check above; it is moved out because the outcome
    // ends with this frame.
    co_return WorkspaceDocumentLoadState(Preview::Loaded{std::move(*outcome.value)});
}

// Joins the supported extensions into one filter entry in the form QFileDialog expects: the
// extensions "txt" and "md" would give "Documents (*.txt *.md)". The list comes from the import
// service, so a change there reaches the dialog without an edit here.
QStringList nameFilters()
{
    QStringList patterns;
    for (const QString &extension : WorkspaceDocumentImportService::supportedFileExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    return {QStringLiteral("Documents (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

} // namespace

// Creates each widget once; later changes only set their text, visibility or enabled state, except
// for the content under m_contentHolder, which renderContent() replaces. The closing render()
// needs every widget pointer set, so it must stay last. No reload is started here: the first one
// comes from showEvent().
QuorvelFCPFilesView::QuorvelFCPFilesView(QuorvelDazovUreZezazadiModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_previewWindowHost(new SwiftUIWindowHost(this))
    , m_filesService(model->brokerClient())
    , m_client(model->brokerClient())
{
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(10, 0, 10, 8);
    header->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(makePanelLabel(QStringLiteral("Files"), 13, QFont::DemiBold, panelPrimary()));
    m_count = makePanelLabel(QString(), textStylePixelSize(TextStyle::caption), QFont::Normal, panelSecondary());
    titles->addWidget(m_count);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    // The refresh mark, or a turning spinner while a first listing loads.
    auto *refreshFace = new QWidget;
    auto *refreshRow = new QHBoxLayout(refreshFace);
    refreshRow->setContentsMargins(0, 0, 0, 0);
    // The glyph and the spinner share one button face, and render() shows exactly one of them at a
    // time.
    m_refreshGlyph = makePanelLabel(symbolGlyph(QStringLiteral("arrow.clockwise")), 12, QFont::DemiBold, panelPrimary());
    m_refreshGlyph->setAlignment(Qt::AlignCenter);
    refreshRow->addWidget(m_refreshGlyph, 0, Qt::AlignCenter);
    m_refreshSpinner = new FCPMiniSpinner(10);
    m_refreshSpinner->hide();
    refreshRow->addWidget(m_refreshSpinner, 0, Qt::AlignCenter);
    m_refresh = new FCPStyledButton(FCPButtonStyle::icon(28, 8), refreshFace, [this] { reload(true, true); });
    m_refresh->setFixedSize(28, 28);
    m_refresh->setDisabledOpacity(0.45);
    hoverTooltip(m_refresh, QStringLiteral("Refresh files"));
    titleRow->addWidget(m_refresh);
    auto *add = new AddMenuButton;
    m_add = add;
    hoverTooltip(add, QStringLiteral("Add File"));
    connect(add->menu()->addAction(symbolGlyph(QStringLiteral("doc")) + QStringLiteral("  Add Local Files")),
            &QAction::triggered, this, &QuorvelFCPFilesView::chooseFiles);
    connect(add->menu()->addAction(symbolGlyph(QStringLiteral("folder")) + QStringLiteral("  Add Local Folder")),
            &QAction::triggered, this, &QuorvelFCPFilesView::chooseFolder);
    titleRow->addWidget(add);
    header->addLayout(titleRow);
    auto *searchBox = new SearchBox;
    auto *search = new QHBoxLayout(searchBox);
    search->setContentsMargins(8, 6, 8, 6);
    search->setSpacing(6);
    search->addWidget(makePanelLabel(symbolGlyph(QStringLiteral("magnifyingglass")), 11, QFont::Medium, panelSecondary()));
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search files"));
    m_search->setFrame(false);
    QFont searchFont = m_search->font();
    searchFont.setPixelSize(12);
    m_search->setFont(searchFont);
    // A plain field: the box behind it shows through, the words in the panel's colours.
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    searchPalette.setColor(QPalette::Text, panelPrimary());
    searchPalette.setColor(QPalette::PlaceholderText, panelSecondary());
    m_search->setPalette(searchPalette);
    // Typing filters the listing already held by the model, so it goes straight to
    // renderContent(): no request is sent, and the header buttons and banner are left alone.
    connect(m_search, &QLineEdit::textChanged, this, [this] { renderContent(); });
    search->addWidget(m_search, 1);
    header->addWidget(searchBox);
    column->addLayout(header);

    auto *divider = new HairlineDivider(SystemColors::separator(), whiteAt(0.06));
    divider->setObjectName(QStringLiteral("filesDivider"));
    column->addWidget(divider);

    m_banner = new QWidget;
    // A plain QWidget does not paint its palette's Window colour by itself; without this flag the
    // orange tint set below would not appear.
    m_banner->setAutoFillBackground(true);
    QPalette bannerPalette = m_banner->palette();
    bannerPalette.setColor(QPalette::Window, SystemColors::withOpacity(SystemColors::orange(), 0.08));
    m_banner->setPalette(bannerPalette);
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(10, 6, 10, 6);
    banner->setSpacing(8);
    banner->addWidget(makePanelLabel(symbolGlyph(QStringLiteral("exclamationmark.triangle.fill")), 11, QFont::Normal,
                                     SystemColors::orange()));
    m_bannerText = makePanelLabel(QString(), textStylePixelSize(TextStyle::caption), QFont::Normal, panelPrimary());
    m_bannerText->setWordWrap(true);
    // Caps the wrapped text at two lines plus 2 pixels of slack: with a line spacing of 15 the
    // limit is 32. A long error therefore cannot push the tree down the pane.
    m_bannerText->setMaximumHeight(2 * m_bannerText->fontMetrics().lineSpacing() + 2);
    banner->addWidget(m_bannerText, 1);
    auto *dismiss = new FCPStyledButton(FCPButtonStyle::plain(),
                                        makePanelLabel(symbolGlyph(QStringLiteral("xmark")), 10, QFont::DemiBold, panelSecondary()),
                                        [this] { setActionError(std::nullopt); });
    dismiss->setObjectName(QStringLiteral("dismissBanner"));
    hoverTooltip(dismiss, QStringLiteral("Dismiss"));
    banner->addWidget(dismiss);
    column->addWidget(m_banner);

    // A fixed place in the column for content that comes and goes. renderContent() swaps the
    // widget inside it, and the stretch of 1 gives it the height the header and banner leave over.
    m_contentHolder = new QWidget;
    new QVBoxLayout(m_contentHolder);
    m_contentHolder->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentHolder, 1);

    // The listing and its load error share one handler because either of them ends the loading
    // state. Other fields of the model do not concern this pane and are ignored.
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::filesWorkspacePath)
            workspacePathChanged();
        else if (field == Field::filesDocumentRoots || field == Field::filesLoadError)
            listingChanged();
    });
    render();
}

// The host is a child of this widget and is deleted only after this body has run, so the pointer
// is still valid here.
QuorvelFCPFilesView::~QuorvelFCPFilesView() { m_previewWindowHost->closeWindow(); }

// The cast holds because the constructor assigns m_add once, from an AddMenuButton. That type is
// local to this source, which is why the member is declared as a plain QWidget.
QMenu *QuorvelFCPFilesView::addMenu() const { return static_cast<AddMenuButton *>(m_add)->menu(); }

QString QuorvelFCPFilesView::countText() const { return m_count->text(); }

// Works out afresh which empty state applies, if one does, from the load error, the workspace, the
// loading flag and two counts. Passing the total beside the filtered count lets the rule tell an
// empty workspace from a search without matches: 12 files and 0 matches is a different case from 0
// and 0.
std::optional<WorkspaceFilesEmptyState> QuorvelFCPFilesView::emptyState() const
{
    const QString query = Text::trimmingWhitespaceAndNewlines(m_search->text());
    const auto &roots = m_model->filesDocumentRoots();
    return filesEmptyState({m_model->filesLoadError(), m_state.workspacePath, m_state.isLoading, documentFileCount(roots),
                            query, documentFileCount(filteredDocumentRoots(roots, query))});
}

void QuorvelFCPFilesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Only a show made by the application, such as switching to this pane, reloads the listing.
    if (!event->spontaneous())
        reload(true, true);
}

void QuorvelFCPFilesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The same distinction as in showEvent(): minimising the window keeps the preview open, while
    // hiding the pane from the application closes it.
    if (!event->spontaneous())
        m_previewWindowHost->closeWindow();
}

// A search text or an error from the previous workspace would mislead in the new one, so both are
// dropped before the reload. Clearing a non-empty field emits textChanged and so runs
// renderContent() at once; reload() then renders again with the new path.
void QuorvelFCPFilesView::workspacePathChanged()
{
    m_search->clear();
    m_state.actionError.reset();
    reload(true, true);
}

void QuorvelFCPFilesView::listingChanged()
{
    m_state.isLoading = false;
    // Only an empty fold set is filled from the new listing. A set that already holds IDs is kept,
    // so folders the user has folded stay folded across a refresh.
    if (m_state.expandedDirectoryIDs.isEmpty())
        m_state.expandedDirectoryIDs = documentDirectoryIDs(m_model->filesDocumentRoots());
    render();
}

// applyFilesReloadStep() updates m_state and answers whether the model has to be asked again. The
// render comes before the request, so that the loading state is visible while it runs.
void QuorvelFCPFilesView::reload(bool clearError, bool refresh)
{
    if (!m_model)
        return;
    const bool reloads =
        applyFilesReloadStep(m_state, m_model->filesWorkspacePath(), m_model->filesDocumentRoots(), clearError, refresh);
    render();
    if (reloads)
        auto reloading = runReload();
}

// A QCoro task starts when it is called and runs to its end even after the caller drops the
// handle, as reload() does. The frame can therefore outlive both the pane and the caller's scope.
QCoro::Task<> QuorvelFCPFilesView::runReload()
{
    QPointer<QuorvelFCPFilesView> self(this);
    QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    auto reloading = model->reloadView();
    co_await std::move(reloading);
    // An unchanged listing notifies nothing: the finished reload is what ends the loading state.
    if (!self || !m_state.isLoading)
        co_return;
    // Reached only if listingChanged() has not already cleared the flag. Without it the refresh
    // button would stay disabled after a reload that changed nothing.
    m_state.isLoading = false;
    render();
}

// The single step for showing or clearing the banner: std::nullopt hides it, a text replaces the
// one before. It renders at once, so code that must change other state for the same redraw does so
// first.
void QuorvelFCPFilesView::setActionError(std::optional<QString> text)
{
    m_state.actionError = std::move(text);
    render();
}

FCPWorkspaceFileRequest QuorvelFCPFilesView::fileRequest(const WorkspaceDocumentItem &item,
                                                         std::optional<qint64> byteLimit) const
{
    // Dereferences the workspace path without a check, so callers must have made sure that it is
    // set; open(), reveal() and copyPath() each return with noWorkspaceText first.
    return {*m_state.workspacePath, item.relativePath, byteLimit};
}

// Directories are ignored, and a missing workspace or preview kind becomes a banner text. What
// remains goes one of two ways: nativeDefaultApp items are handed to the agent to open, the others
// get a preview window whose text is loaded through readPreview().
void QuorvelFCPFilesView::open(const WorkspaceDocumentItem &item)
{
    if (item.isDirectory)
        return;
    if (!m_state.workspacePath)
        return setActionError(noWorkspaceText);
    if (!item.previewKind)
        return setActionError(QStringLiteral("Unsupported file type."));
    // The request is a value that both preview callbacks copy. A preview left open keeps referring
    // to the workspace and file it was opened for, even if the pane moves on to another workspace.
    const FCPWorkspaceFileRequest request = fileRequest(item);
    if (*item.previewKind == WorkspaceDocumentPreviewKind::nativeDefaultApp) {
        auto opening = runFileAction(FileAction::openInDefaultApp, request);
        return;
    }
    // The preview window may linger after the pane (its deletion waits for the event loop): it
    // holds the client weakly, so that it never keeps the transport, and its calls, alive.
    WorkspaceDocumentTextPreview::Loader loader = [client = std::weak_ptr<const FCPClientBrokerClient>(m_client),
                                                   request](qint64 byteLimit) {
        return readPreview(client.lock(), request, byteLimit);
    };
    const QPointer<QuorvelFCPFilesView> self(this);
    auto *preview = new WorkspaceDocumentTextPreview(item, previewByteLimit, std::move(loader), [self, request] {
        if (self)
            auto opening = self->runFileAction(FileAction::openInDefaultApp, request);
    });
    m_previewWindowHost->present(item.displayName, previewSize, preview);
}

void QuorvelFCPFilesView::reveal(const WorkspaceDocumentItem &item)
{
    if (!m_state.workspacePath)
        return setActionError(noWorkspaceText);
    auto revealing = runFileAction(FileAction::reveal, fileRequest(item));
}

void QuorvelFCPFilesView::copyPath(const WorkspaceDocumentItem &item)
{
    if (!m_state.workspacePath)
        return setActionError(noWorkspaceText);
    auto copying = runFileAction(FileAction::copyPath, fileRequest(item));
}

// Sends one of the three file calls and turns its result into banner state. Success clears an
// earlier error; failure shows the new one and also refreshes the listing, since the file may no
// longer be where the tree shows it.
QCoro::Task<> QuorvelFCPFilesView::runFileAction(FileAction action, FCPWorkspaceFileRequest request)
{
    QPointer<QuorvelFCPFilesView> self(this);
    // The call holds the client only while it is sent: this frame keeps no copy of it.
    QCoro::Task<> call = action == FileAction::reveal     ? FCPClientBrokerCalls::revealInFinder(m_client, std::move(request))
                         : action == FileAction::copyPath ? FCPClientBrokerCalls::copyFilePath(m_client, std::move(request))
                                                          : FCPClientBrokerCalls::openFileInDefaultApp(m_client, std::move(request));
    auto watched = panelmodel::outcomeOf(std::move(call));
    auto outcome = co_await std::move(watched);
    if (!self)
        co_return;
    if (!outcome.failure) {
        setActionError(std::nullopt);
        co_return;
    }
    // The banner keeps the error while the listing reloads.
    m_state.actionError = errorText(outcome.failure);
    // The first argument must be false: with clearError set, the reload step would remove the
    // error stored just above before the user could read it.
    reload(false, true);
}

void QuorvelFCPFilesView::chooseFiles()
{
    auto *dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(nameFilters());
    // open() does not block, so the choice arrives later through this signal. Passing no workspace
    // makes importSources() use the one current at that moment, not the one shown when the dialog
    // was opened.
    connect(dialog, &QFileDialog::urlsSelected, this,
            [this](const QList<QUrl> &urls) { importSources(urls, std::nullopt, std::nullopt); });
    dialog->open();
}

void QuorvelFCPFilesView::chooseFolder()
{
    auto *dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl> &urls) {
        // The folder itself is the one source; what the agent takes from it is its decision.
        if (!urls.isEmpty())
            importSources({urls.first()}, std::nullopt, std::nullopt);
    });
    dialog->open();
}

// Checks and prepares everything before the import is marked as running. An early return at any of
// these checks leaves m_isImporting false and sends nothing to the agent.
void QuorvelFCPFilesView::importSources(const QList<QUrl> &urls, const std::optional<QString> &workspacePath,
                                        const std::optional<QString> &note)
{
    // A drop names the workspace it was made on; the open panels pass none and take the pane's
    // current one.
    const std::optional<QString> target = workspacePath ? workspacePath : m_state.workspacePath;
    if (!target)
        return setActionError(noWorkspaceText);
    if (urls.isEmpty())
        return;
    // The limit is inclusive: exactly maxOpenPanelSelectionCount sources pass and one more refuses
    // the whole selection. Drops come through here too and are held to the same number.
    if (urls.size() > maxOpenPanelSelectionCount)
        return setActionError(selectionLimitText(maxOpenPanelSelectionCount));
    QStringList paths;
    QList<QByteArray> bookmarks;
    for (const QUrl &url : urls) {
        paths.append(url.toLocalFile());
        try {
            bookmarks.append(SecurityScopedBookmark::create(url.toLocalFile()));
        } catch (const SecurityScopedBookmark::Error &error) {
            // One source without a bookmark stops the whole import. Paths and bookmarks are
            // appended in pairs, so entry i of one list belongs to entry i of the other in the
            // request.
            return setActionError(error.description());
        }
    }
    // Set before render() and before the call starts, so that canStartImport() is already false:
    // the add button is disabled and further drags and drops are refused until runImport() clears
    // the flag.
    m_isImporting = true;
    m_state.actionError.reset();
    render();
    auto importing = runImport(*target, std::move(bookmarks), std::move(paths), note);
}

QCoro::Task<> QuorvelFCPFilesView::runImport(QString workspacePath, QList<QByteArray> bookmarks, QStringList paths,
                                             std::optional<QString> note)
{
    QPointer<QuorvelFCPFilesView> self(this);
    auto call = m_filesService.importDocuments(std::move(workspacePath), std::move(bookmarks), std::move(paths));
    FCPImportDocumentsResult result = co_await std::move(call);
    if (!self)
        co_return;
    // Cleared before the branches below, because each of them renders and render() reads the flag
    // to turn the add button back on.
    m_isImporting = false;
    if (const auto *error = std::get_if<QString>(&result)) {
        setActionError(importFailureText(*error, note));
        co_return;
    }
    const auto &reply = std::get<QuorvelFCPImportDocumentsReply>(result);
    m_state.actionError = importResultText(reply, note);
    // A reload is worth its cost only if something arrived. With importedCount at 2 the listing is
    // fetched again and the banner text is kept; with 0 the listing stands and a render is enough
    // to show the text.
    if (reply.importedCount > 0)
        reload(false, true);
    else
        render();
}

// The result says whether the pane accepted the drop, not whether files were imported: a drop that
// collectDrop() answers with an error still returns true, and the banner explains it. False is
// returned only when no import can start.
bool QuorvelFCPFilesView::handleDrop(const QList<FCPDroppedItem> &items)
{
    if (!canStartImport())
        return false;
    const std::optional<QString> workspace = m_state.workspacePath;
    const FCPDropOutcome outcome = collectDrop(items);
    if (outcome.error)
        setActionError(*outcome.error);
    else if (!outcome.urls.isEmpty())
        importSources(outcome.urls, workspace, outcome.note);
    return true;
}

void QuorvelFCPFilesView::dragEnterEvent(QDragEnterEvent *event)
{
    // Ignoring the enter event keeps Qt from sending this widget the moves and the drop that would
    // follow. What is being dragged is not examined yet; dropEvent() sorts that out.
    if (!canStartImport())
        return event->ignore();
    m_isDropTargeted = true;
    update();
    event->acceptProposedAction();
}

void QuorvelFCPFilesView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_isDropTargeted = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void QuorvelFCPFilesView::dropEvent(QDropEvent *event)
{
    // A drag ends with either a leave or a drop, not both, so the highlight has to be cleared here
    // as well as in dragLeaveEvent().
    m_isDropTargeted = false;
    update();
    QList<FCPDroppedItem> items;
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        // Only a file URL offers a file: a web link dropped beside files is an item that does not.
        for (const QUrl &url : data->urls())
            items.append({url.isLocalFile(), QVariant(url), std::nullopt});
    } else if (data->hasText() || !data->formats().isEmpty()) {
        // Content without URLs, such as dragged text, becomes one item marked as offering no file.
        // collectDrop() then has an entry to judge, where an empty list would hide that something
        // was dropped.
        items.append({false, QVariant(), std::nullopt});
    }
    if (handleDrop(items))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QuorvelFCPFilesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FCPPanelPalette::background());
    // canStartImport() is asked again because the state can change while a drag hovers over the
    // pane, for example when the workspace goes away; the outline then disappears at the next
    // paint.
    if (!m_isDropTargeted || !canStartImport())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = panelAccent();
    accent.setAlphaF(0.8f);
    QPen pen(accent, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({3, 2}); // 6 drawn and 4 skipped, in units of the 2-point width
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // With the 3-pixel inset and a pen 2 wide, the stroke covers the band from 2 to 4 pixels
    // inside the edge, so it is not clipped.
    painter.drawPath(roundedRectPath(QRectF(rect()).adjusted(3, 3, -3, -3), 8));
}

// Brings every widget in line with m_state and the model, and can be called at any time and
// repeatedly. Once the model has been destroyed the QPointer is null and the pane keeps its last
// look.
void QuorvelFCPFilesView::render()
{
    if (!m_model)
        return;
    // The spinner replaces the refresh mark only while there is nothing to show yet. During a
    // refresh of a listing that is already there, the mark stays and the button is merely
    // disabled.
    const bool loadingEmpty = m_state.isLoading && m_model->filesDocumentRoots().isEmpty();
    m_refreshGlyph->setVisible(!loadingEmpty);
    m_refreshSpinner->setVisible(loadingEmpty);
    m_refresh->setEnabled(m_state.workspacePath && !m_state.isLoading);
    static_cast<AddMenuButton *>(m_add)->setState(canStartImport(), m_isImporting);
    m_banner->setVisible(m_state.actionError.has_value());
    m_bannerText->setText(m_state.actionError.value_or(QString()));
    renderContent();
    // The drop outline is painted by this widget itself and depends on canStartImport(), so a
    // change of state needs a repaint here too.
    update();
}

namespace {

// Field by field and down the tree: the item's own comparison does not reach through its list of
// children.
bool sameItems(const QList<WorkspaceDocumentItem> &left, const QList<WorkspaceDocumentItem> &right)
{
    // Compares pairwise in order and also fails on different lengths, so a reordered listing
    // counts as changed. The recursion ends at items whose child lists are empty.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const WorkspaceDocumentItem &a, const WorkspaceDocumentItem &b) {
                          return a.id == b.id && a.url == b.url && a.displayName == b.displayName &&
                                 a.relativePath == b.relativePath && a.rootName == b.rootName &&
                                 a.isDirectory == b.isDirectory && a.fileKind == b.fileKind &&
                                 a.previewKind == b.previewKind && a.fileSize == b.fileSize &&
                                 sameItems(a.children, b.children);
                      });
}

} // namespace

bool QuorvelFCPFilesView::ShownContent::operator==(const ShownContent &other) const
{
    return emptyState == other.emptyState && expandedDirectoryIDs == other.expandedDirectoryIDs &&
           sameItems(roots, other.roots);
}

// Applies the search to the model's listing, updates the count and, if needed, replaces the
// content widget. The count is that of the filtered files: 3 matches among 12 files read "3
// items".
void QuorvelFCPFilesView::renderContent()
{
    const QString query = Text::trimmingWhitespaceAndNewlines(m_search->text());
    const QList<WorkspaceDocumentItem> shown = filteredDocumentRoots(m_model->filesDocumentRoots(), query);
    m_count->setText(QString::number(documentFileCount(shown)) + QStringLiteral(" items"));
    // A banner, a finished action or an unchanged listing leaves the tree as the user left it.
    ShownContent next{emptyState(), shown, m_state.expandedDirectoryIDs};
    // Rebuilding would lose the tree's scroll position, so equal inputs return early. The count
    // above is already updated by then.
    if (m_content && m_shownContent && *m_shownContent == next)
        return;
    m_shownContent = std::move(next);
    // The tree's folder click may lead here from inside the old content.
    discardLater(m_content);
    // The old tree goes away with the discarded content, so the pointer is reset first; tree()
    // returns null while an empty state is shown.
    m_tree = nullptr;
    if (const auto state = m_shownContent->emptyState) {
        m_content = new WorkspaceFilesEmptyStateView(*state, panelEmptyStateCopy());
    } else {
        using Tree = WorkspaceDocumentTreeView;
        const QPointer<QuorvelFCPFilesView> self(this);
        m_tree = new Tree(
            shown, m_state.expandedDirectoryIDs,
            [self](QSet<QString> ids) {
                if (!self)
                    return;
                // The tree shows the new folds itself.
                self->m_state.expandedDirectoryIDs = ids;
                // The fold set is part of the comparison above, so the remembered copy must follow
                // the user's click. Otherwise the next render would see a difference and rebuild a
                // tree that already looks right.
                if (self->m_shownContent)
                    self->m_shownContent->expandedDirectoryIDs = std::move(ids);
            },
            0, Tree::guarded(this, &QuorvelFCPFilesView::open), Tree::guarded(this, &QuorvelFCPFilesView::reveal),
            Tree::guarded(this, &QuorvelFCPFilesView::copyPath));
        m_content = Tree::inScrollArea(m_tree);
    }
    m_contentHolder->layout()->addWidget(m_content);
}

} // namespace quorvel
