/*
 * Shows a workspace's documents as a searchable tree and acts on the one a user picks. refresh()
 * starts a scan, runScan() takes its result into the fields, and render() rebuilds the count,
 * banner and content from those fields. Opening, revealing and copying a path go through
 * validatedURL() first, which looks at the disk again. Since refresh() clears the action error, a
 * message that should stay visible has to be set after it.
 */
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesView.h"

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "Quorvel/editor/ui/workspace-files/AddFilesButton.h"
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesHost.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/timeline-model/TimelineModel.h"
#include "shared/ui-kit/ContinuousPlate.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/workspace-views/WorkspaceDocumentMatching.h"
#include "shared/workspace-views/WorkspaceDocumentTreeView.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The entry itself (the path is already resolved): a pipe or socket is no document.
bool isRegularFile(const QString &path)
{
    try {
        return FileOps::itemKind(path) == FileOps::ItemKind::regularFile;
    } catch (const FileSystemError &) {
        // A failed look counts as "not regular", so an entry that vanishes between two checks is
        // refused instead of throwing out of a click handler.
        return false;
    }
}

namespace Preview = WorkspaceDocumentTextPreviewState;

const QString filesNoWorkspaceText = QStringLiteral("No project workspace is available.");

// A colour as a style sheet writes it, its opacity kept.
QString styleColour(const QColor &colour)
{
    // The alpha is a whole number from 0 to 255 and not a fraction: a colour at half opacity ends
    // in 128.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

QString secondaryGlyphColour() { return styleColour(SystemColors::secondaryText()); }

void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel *filesLabel(const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text);
    // Without this, QLabel guesses the format, and a text containing markup could be shown as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setLabelColour(label, colour);
    return label;
}

QFont styleFont(TextStyle style) { return textStyleFont(QFont(), style); }

// Sized in pixels and not points, so the symbols keep their size beside fixed-size buttons when
// the default font's size differs. The family stays the default one.
QFont symbolFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The arguments are taken by value because the coroutine's frame must hold them across the wait; a
// reference could outlive the caller's string. The worker's lambda has its own copy of the path
// for the same reason.
QCoro::Task<QList<WorkspaceDocumentItem>> scanWorkspaceDocuments(QString workspace, CancellationToken token)
{
    QCoro::Task<QList<WorkspaceDocumentItem>> scanning = BlockingExecutor::shared().runBlocking(
        [workspace] {
            return WorkspaceDocumentImportService::documentRoots(workspace, WorkspaceDocumentImportService::documentRootNames());
        },
        std::move(token));
    QList<WorkspaceDocumentItem> roots = co_await std::move(scanning);
    co_return roots;
}

// The preview's read, holding what it reads in its own frame.
QCoro::Task<WorkspaceDocumentLoadState> readPreviewText(QString path, qint64 expectedSize, qint64 byteLimit)
{
    // No cancellation token goes along here, unlike in the scan above.
    QCoro::Task<WorkspaceDocumentLoadState> reading = BlockingExecutor::shared().runBlocking(
        [path, expectedSize, byteLimit] { return WorkspaceDocumentTextPreview::loadText(path, expectedSize, byteLimit); });
    WorkspaceDocumentLoadState state = co_await std::move(reading);
    co_return state;
}

void copyToPasteboard(const QString &text) { DesktopWorkspace::copyToClipboard(text); }

// Opening and revealing are posted without waiting, so their outcome does not come back to the
// view. Copying runs on the calling thread.
WorkspaceFilesView::DesktopActions desktopFileActions()
{
    // Opening and revealing wait on a child process for a few seconds: never on this thread.
    return {[](const QString &path) { BlockingExecutor::shared().post([path] { DesktopWorkspace::openPath(path); }); },
            [](const QString &path) { BlockingExecutor::shared().post([path] { DesktopWorkspace::revealPath(path); }); },
            [](const QString &text) { copyToPasteboard(text); }};
}

} // namespace

// The testing hook is a raw pointer that is still written to in the destructor, so it must outlive
// the view. The host is held in a QPointer and may be gone earlier, which is why later uses check
// it.
WorkspaceFilesView::WorkspaceFilesView(WorkspaceFilesHost *host, TestingHook *testingHook, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_testingHook(testingHook)
    , m_scanner(scanWorkspaceDocuments)
    , m_desktop(desktopFileActions())
    , m_previewWindowHost(new SwiftUIWindowHost(this))
{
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
    titles->addWidget(filesLabel(QStringLiteral("Files"), styleFont(TextStyle::headline), SystemColors::primaryText()));
    m_count = filesLabel(QString(), styleFont(TextStyle::caption), SystemColors::secondaryText());
    m_count->setObjectName(QStringLiteral("filesCount"));
    titles->addWidget(m_count);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    auto *refreshButton = new QToolButton;
    refreshButton->setObjectName(QStringLiteral("refreshFiles"));
    refreshButton->setText(symbolGlyph(QStringLiteral("arrow.clockwise")));
    refreshButton->setFixedSize(28, 28);
    refreshButton->setAutoRaise(true);
    refreshButton->setFont(symbolFont(12, QFont::DemiBold));
    refreshButton->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; color: %1; }")
                                     .arg(secondaryGlyphColour()));
    ContinuousPlate::under(refreshButton, SystemColors::withOpacity(SystemColors::gray(), 0.12), 6);
    hoverTooltip(refreshButton, QStringLiteral("Refresh files"));
    connect(refreshButton, &QToolButton::clicked, this, &WorkspaceFilesView::refresh);
    titleRow->addWidget(refreshButton);
    // An import finishes some time after the click, so its callback checks that the view still
    // exists.
    const QPointer<WorkspaceFilesView> self(this);
    m_addFiles = new AddFilesButton(host, 32, 14, QStringLiteral("Add Files"), [self](const AddFilesButton::ImportResult &result) {
        if (self)
            self->handleImportResult(result.count, result.error);
    });
    titleRow->addWidget(m_addFiles);
    header->addLayout(titleRow);

    auto *searchRow = new QWidget;
    searchRow->setObjectName(QStringLiteral("searchRow"));
    ContinuousPlate::under(searchRow, QColor(36, 38, 46), 6);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 6, 8, 6);
    searchLayout->setSpacing(6);
    searchLayout->addWidget(filesLabel(symbolGlyph(QStringLiteral("magnifyingglass")), symbolFont(11, QFont::Medium), SystemColors::secondaryText()));
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search files"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 12px; }"));
    // Typing filters the roots already loaded and starts no scan.
    connect(m_search, &QLineEdit::textChanged, this, &WorkspaceFilesView::render);
    searchLayout->addWidget(m_search, 1);
    header->addWidget(searchRow);
    column->addLayout(header);

    column->addWidget(new HairlineDivider(QColor(255, 255, 255, 26)));

    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("actionBanner"));
    // The name selector keeps the tint on the banner itself; a bare background rule would be
    // inherited by the labels and the button inside it.
    m_banner->setStyleSheet(QStringLiteral("#actionBanner { background: %1; }").arg(styleColour(SystemColors::withOpacity(SystemColors::orange(), 0.08))));
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(10, 6, 10, 6);
    banner->setSpacing(8);
    banner->addWidget(filesLabel(symbolGlyph(QStringLiteral("exclamationmark.triangle.fill")), symbolFont(11, QFont::Normal), SystemColors::orange()));
    // At most two lines, the second ending in "…": a long failure keeps the tree below in view.
    m_bannerText = new LineCappedLabel(QString(), 2);
    m_bannerText->setFont(styleFont(TextStyle::caption));
    setLabelColour(m_bannerText, SystemColors::primaryText());
    m_bannerText->setObjectName(QStringLiteral("actionBannerText"));
    m_bannerText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    banner->addWidget(m_bannerText, 1);
    // The message and the dismiss button keep at least 8 between them beside the row's spacing.
    banner->addSpacing(8 + 8);
    auto *dismiss = new QToolButton;
    dismiss->setText(symbolGlyph(QStringLiteral("xmark")));
    dismiss->setAutoRaise(true);
    dismiss->setObjectName(QStringLiteral("dismissActionBanner"));
    dismiss->setFont(symbolFont(10, QFont::DemiBold));
    dismiss->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }").arg(secondaryGlyphColour()));
    hoverTooltip(dismiss, QStringLiteral("Dismiss"));
    connect(dismiss, &QToolButton::clicked, this, [this] { setActionError(std::nullopt); });
    banner->addWidget(dismiss);
    column->addWidget(m_banner);

    // Holds the one content widget that render() swaps, either the tree's scroll area or the empty
    // state, and takes the spare height.
    m_contentHolder = new QVBoxLayout;
    m_contentHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentHolder, 1);

    if (m_host) {
        // Remembered so that projectChanged() can tell a real change of project from a repeated
        // signal.
        m_observedProjectID = m_host->currentProjectID();
        connect(m_host, &WorkspaceFilesHost::currentProjectChanged, this, &WorkspaceFilesView::projectChanged);
    }
    // Comes last because it touches the widgets made above. No workspace has been asked for yet,
    // so the add button starts disabled until the first show calls refresh().
    render();
}

// Repeats the clean-up of hideEvent(): once QWidget's own destructor runs, that override can no
// longer be reached.
WorkspaceFilesView::~WorkspaceFilesView()
{
    m_previewWindowHost->closeWindow();
    if (m_testingHook)
        m_testingHook->clear();
}

QString WorkspaceFilesView::workspaceFailureText(const QString &raw)
{
    return userFacingMessage(raw, UserFacingErrorCategory::workspace, LaunchEnvironment::arguments());
}

void WorkspaceFilesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program fills the hook and rescans.
    if (event->spontaneous())
        return;
    installTestingHook();
    refresh();
}

void WorkspaceFilesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window therefore leaves the preview window open and the hook filled.
    if (event->spontaneous())
        return;
    m_previewWindowHost->closeWindow();
    if (m_testingHook)
        m_testingHook->clear();
}

// Fills the hook with closures that hold a guarded pointer. If a test kept a copy past the view's
// end, the triggers would do nothing and the queries would give an empty list or no state.
void WorkspaceFilesView::installTestingHook()
{
    if (!m_testingHook)
        return;
    const QPointer<WorkspaceFilesView> self(this);
    const auto names = [self](bool paths) {
        QStringList shown;
        if (self)
            for (const WorkspaceDocumentItem &item : self->visibleFiles())
                shown.append(paths ? item.relativePath : item.displayName);
        return shown;
    };
    m_testingHook->triggerRefresh = [self] {
        if (self)
            self->refresh();
    };
    m_testingHook->triggerSearch = [self](const QString &query) {
        if (self)
            self->applySearchForTesting(query);
    };
    m_testingHook->currentEmptyState = [self] { return self ? self->emptyState() : std::nullopt; };
    m_testingHook->currentVisibleDocumentNames = [names] { return names(false); };
    m_testingHook->currentVisibleDocumentRelativePaths = [names] { return names(true); };
    // The token is copied into the closure, so this one does not need the view at all.
    m_testingHook->currentMountToken = [token = m_mountToken] { return token; };
}

void WorkspaceFilesView::projectChanged()
{
    const std::optional<QUuid> id = m_host ? m_host->currentProjectID() : std::nullopt;
    // The signal may arrive with the same project still open; the search text, banner and tree
    // then stay as they are. A workspace that moved under the same id is picked up by the next
    // refresh().
    if (id == m_observedProjectID)
        return;
    m_observedProjectID = id;
    {
        // clear() would otherwise emit textChanged and render the previous project's roots without
        // a filter, just before refresh() renders anyway.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    m_actionError.reset();
    refresh();
}

// Reads the workspace from the host again and starts a scan of it. It runs on each show, on a
// project change, from the refresh button, after an import that copied something, and when
// validatedURL() finds a document gone or outside.
void WorkspaceFilesView::refresh()
{
    m_errorMessage.reset();
    m_actionError.reset();
    const std::optional<QString> url = m_host ? m_host->currentProjectWorkspaceURL() : std::nullopt;
    // Another workspace's documents are dropped at once, so they are not shown under the new
    // project. With the same workspace they stay on screen until the scan replaces them.
    if (url != m_workspaceURL) {
        m_documentRoots.clear();
        m_expandedDirectoryIDs.clear();
    }
    m_workspaceURL = url;
    if (!url) {
        // The generation is not raised on this path. A scan still running is dropped by runScan()
        // because its workspace no longer matches the empty field.
        m_isLoading = false;
        render();
        return;
    }
    // Unsigned: the value after the largest is 0.
    const quint64 generation = ++m_scanGeneration;
    // Set only when there is nothing to show yet, so a rescan does not swap a loaded tree for the
    // loading state.
    m_isLoading = m_documentRoots.isEmpty();
    render();
    m_tasks.start([this, generation, workspace = *url] { return runScan(generation, workspace); });
}

// Several scans can overlap, and only the latest may change the view. With scans 4 and 5 under way
// the field holds 5, so result 4 is dropped whether it arrives first or last. The workspace is
// compared as well, for a project closed in the meantime.
QCoro::Task<> WorkspaceFilesView::runScan(quint64 generation, QString workspace)
{
    // Past the try block exactly one of these two is set, which is what lets the failure branch
    // below read *failure without a check.
    std::optional<QList<WorkspaceDocumentItem>> items;
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<WorkspaceDocumentItem>> scanning = m_scanner(workspace, m_tasks.token());
        items = co_await std::move(scanning);
    } catch (const CancelledError &) {
        // Cancelling is not a failure: no message is shown and nothing is logged.
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A scan may return normally although the scope was cancelled while it ran; its result is not
    // used then.
    if (m_tasks.token().isCancelled())
        co_return;
    // A newer refresh, or another workspace, has taken over: this result is stale.
    if (generation != m_scanGeneration || m_workspaceURL != workspace)
        co_return;
    // Reached only by the current scan. A stale one leaves the flag alone, since the newer scan
    // still needs it.
    m_isLoading = false;
    if (items) {
        m_documentRoots = std::move(*items);
        // Replaces the set that folder clicks had built up, so the folders of the new roots start
        // out expanded after each successful scan.
        m_expandedDirectoryIDs = documentDirectoryIDs(m_documentRoots);
    } else {
        // The roots of the last good scan are kept; emptyState() is given both the error and their
        // file count.
        m_errorMessage = failure;
        LoggingService::error(QStringLiteral("WorkspaceFiles"), QStringLiteral("Failed to scan workspace documents: ") + *failure);
    }
    render();
}

std::optional<WorkspaceFilesEmptyState> WorkspaceFilesView::emptyState() const
{
    const QString query = Text::trimmingWhitespaceAndNewlines(m_search->text());
    // Both the total and the number passing the search go in, so an empty workspace can be told
    // from a search without matches: 0 and 0 for the first, 12 and 0 for a query that none of 12
    // files meets.
    return workspaceFilesEmptyState({m_errorMessage, m_workspaceURL, m_isLoading, documentFileCount(m_documentRoots), query,
                                     int(visibleFiles().size())});
}

// Files inside collapsed folders are included, as the expanded ids play no part here.
QList<WorkspaceDocumentItem> WorkspaceFilesView::visibleFiles() const
{
    return flattenedDocumentFiles(filteredDocumentRoots(m_documentRoots, m_search->text()));
}

QString WorkspaceFilesView::countText() const { return m_count->text(); }

void WorkspaceFilesView::applySearchForTesting(const QString &query)
{
    const QList<WorkspaceDocumentItem> kept = query.isEmpty() ? m_documentRoots : filteredDocumentRoots(m_documentRoots, query);
    // Must come before setText(), whose textChanged signal renders at once and builds the tree
    // with these ids.
    m_expandedDirectoryIDs = documentDirectoryIDs(kept);
    m_search->setText(query);
    // Setting the text the field already holds emits no signal, so the new ids would not show
    // without this call.
    render();
}

// Checks in the order existence, place, existence of the resolved path, then kind, so that the
// message fits the first thing found wrong. After a refresh() the item is not read again, since
// the roots it came from may have been cleared.
std::optional<QString> WorkspaceFilesView::validatedURL(const WorkspaceDocumentItem &item)
{
    if (!m_workspaceURL) {
        setActionError(filesNoWorkspaceText);
        return std::nullopt;
    }
    // A document gone since the scan is told as such, before its place is checked.
    if (!QFileInfo::exists(item.url)) {
        // The rescan goes first in each of these branches: refresh() resets the action error and
        // would wipe a message set before it.
        refresh();
        setActionError(missingFileText);
        return std::nullopt;
    }
    // The root's name goes along because documents under "user" are held to the shared folder it
    // links to and not to the workspace itself.
    const std::optional<QString> resolved =
        WorkspaceDocumentImportService::resolvedDocumentURL(item.url, *m_workspaceURL, item.rootName);
    if (!resolved) {
        refresh();
        setActionError(outsideWorkspaceText);
        return std::nullopt;
    }
    // The resolved path can differ from the item's own, so its existence is checked separately.
    if (!QFileInfo::exists(*resolved)) {
        refresh();
        setActionError(missingFileText);
        return std::nullopt;
    }
    // What took a document's place since the scan (a pipe, a socket) is never handed on.
    if (!item.isDirectory && !isRegularFile(*resolved)) {
        refresh();
        setActionError(missingFileText);
        return std::nullopt;
    }
    return resolved;
}

void WorkspaceFilesView::open(const WorkspaceDocumentItem &item)
{
    if (item.isDirectory)
        return;
    const std::optional<QString> path = validatedURL(item);
    if (!path)
        return;
    // Tested only after validation, so a document that is both gone and unsupported is reported as
    // gone.
    if (!item.previewKind) {
        setActionError(QStringLiteral("Unsupported file type."));
        return;
    }
    // Every other preview kind goes to the text preview window.
    if (*item.previewKind == WorkspaceDocumentPreviewKind::nativeDefaultApp)
        m_desktop.openInDefaultApp(*path);
    else
        showPreview(item, *path);
}

void WorkspaceFilesView::showPreview(const WorkspaceDocumentItem &item, const QString &path)
{
    const qint64 expectedSize = item.fileSize;
    // The path and size are copied into the loader because it runs later, when the item passed by
    // reference may no longer exist. The size is the one the scan recorded.
    WorkspaceDocumentTextPreview::Loader loader = [path, expectedSize](qint64 byteLimit) {
        return readPreviewText(path, expectedSize, byteLimit);
    };
    WorkspaceDocumentPreviewPresentation presentation;
    presentation.failureText = &WorkspaceFilesView::workspaceFailureText;
    presentation.markdownView = [](const QString &markdown) -> QWidget * {
        return new MarkdownContentView(markdown, {}, nullptr, copyToPasteboard);
    };
    // The limit of 524288 bytes is 512 KiB (512 × 1024). The open action is copied too, so a later
    // setDesktopActions() does not affect a preview already made.
    auto *preview = new WorkspaceDocumentTextPreview(item, previewByteLimit, std::move(loader),
                                                     [open = m_desktop.openInDefaultApp, path] { open(path); },
                                                     std::move(presentation));
    m_previewWindowHost->present(item.displayName, previewSize, preview);
}

// Works for folders as well as files: validatedURL() asks for a regular file only when the item is
// not a directory.
void WorkspaceFilesView::reveal(const WorkspaceDocumentItem &item)
{
    if (const std::optional<QString> path = validatedURL(item))
        m_desktop.reveal(*path);
}

void WorkspaceFilesView::copyPath(const WorkspaceDocumentItem &item)
{
    // The resolved path is copied, which can differ from item.url where a link lies on the way.
    if (const std::optional<QString> path = validatedURL(item))
        m_desktop.copyText(*path);
}

// An error wins over the count. Only an import that copied something tells the mention listeners
// and rescans.
void WorkspaceFilesView::handleImportResult(int count, const std::optional<QString> &error)
{
    if (error) {
        setActionError(workspaceFailureText(*error));
        return;
    }
    // Nothing was copied, so the tree on screen still holds and no rescan is needed.
    if (count == 0) {
        setActionError(QStringLiteral("No supported document files were selected."));
        return;
    }
    m_actionError.reset();
    postMentionInventoryChange();
    refresh();
}

void WorkspaceFilesView::postMentionInventoryChange()
{
    if (!m_host)
        return;
    const std::optional<QUuid> project = m_host->currentProjectID();
    // The workspace is asked for only when a project is open, so once the check below has passed,
    // *project holds a value too.
    const std::optional<QString> workspace = project ? m_host->currentProjectWorkspaceURL() : std::nullopt;
    if (!workspace)
        return;
    namespace Key = WorkspaceDocumentMentionNotificationUserInfoKey;
    // The host's sender travels in the payload under "object" for listeners to compare with their
    // own. The workspace goes out as a file URL of its standardized path, not as the plain string.
    NotificationCenter::defaultCenter().post(
        Key::notificationName(), {{QStringLiteral("object"), QVariant::fromValue<QObject *>(m_host->notificationSender())},
                                  {Key::projectId(), QVariant::fromValue(*project)},
                                  {Key::workspaceURL(), QUrl::fromLocalFile(Paths::standardized(*workspace))}});
}

// None hides the banner. As render() also replaces the tree, a handler called from the old tree
// should not expect its widgets to be on screen afterwards.
void WorkspaceFilesView::setActionError(std::optional<QString> text)
{
    m_actionError = std::move(text);
    render();
}

void WorkspaceFilesView::render()
{
    // The stored roots stay whole and only this copy is filtered, so clearing the search brings
    // everything back without a scan.
    const QList<WorkspaceDocumentItem> shown = filteredDocumentRoots(m_documentRoots, m_search->text());
    // Plain decimal digits in every locale ("1200 items").
    m_count->setText(QString::number(flattenedDocumentFiles(shown).size()) + QStringLiteral(" items"));
    // An import needs a folder to copy into, so the button follows the workspace that the last
    // refresh() found.
    m_addFiles->setImportEnabled(m_workspaceURL.has_value());
    m_banner->setVisible(m_actionError.has_value());
    m_bannerText->setFullText(m_actionError.value_or(QString()));
    if (m_content) {
        // A folder click may lead here from inside the old content.
        m_content->hide();
        // Losing its parent takes the old widget out of the layout at once, while deleteLater()
        // waits for the event loop, so a handler of that widget still on the stack can finish.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    // The old tree goes with the content just put aside; tree() gives null while an empty state is
    // shown.
    m_tree = nullptr;
    if (const std::optional<WorkspaceFilesEmptyState> state = emptyState()) {
        m_content = new WorkspaceFilesEmptyStateView(*state, {noProjectTitle, noSupportedFilesTitle}, &workspaceFailureText);
    } else {
        using Tree = WorkspaceDocumentTreeView;
        const QPointer<WorkspaceFilesView> self(this);
        m_tree = new Tree(
            shown, m_expandedDirectoryIDs,
            [self](QSet<QString> ids) {
                // Only stored, with no render, so that the next rebuild opens the same folders.
                if (self)
                    self->m_expandedDirectoryIDs = std::move(ids);
            },
            0, Tree::guarded(this, &WorkspaceFilesView::open), Tree::guarded(this, &WorkspaceFilesView::reveal),
            Tree::guarded(this, &WorkspaceFilesView::copyPath));
        // The content is the scroll area around the tree, so the next render() removes both
        // through this one pointer.
        m_content = Tree::inScrollArea(m_tree);
    }
    m_contentHolder->addWidget(m_content);
}

} // namespace quorvel
