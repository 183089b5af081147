/*
 * Shows one workspace, known by its id and looked up again through summary() whenever the page
 * needs it. The constructor and setWorkspaceID() build the page from that summary, then
 * loadDetail() starts runLoad(), which has the folder read off the main thread, stores the result
 * in m_detail and rebuilds. The sections' open flags live in the view and not in the widgets, so
 * they outlast a rebuild. Deleting goes from requestDelete() through a dialog to
 * deleteWorkspace(), which reports to the services and shows a toast.
 */
#include "Quorvel/companion/screens/WorkspaceDetailView.h"

#include "Quorvel/companion/finalcut/ManagerActions.h"
#include "Quorvel/companion/screens/ScreenText.h"
#include "Quorvel/companion/screens/WorkspaceAccordionHeader.h"
#include "platform/foundation/LocaleDateText.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/EmptyStateView.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Toasts.h"
#include "shared/ui-kit/TooltipModifier.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>

namespace quorvel {

namespace {
// The spaces are part of the separator, so the texts it joins bring none.
const QString dot = QStringLiteral(" · ");
} // namespace

// Fills in the three services that work on files and folders; the rest keep their defaults for the
// caller to set. The view tests a service before calling it, and with no `workspaces` it finds no
// summary and shows the missing-workspace page.
WorkspaceDetailServices WorkspaceDetailServices::standard()
{
    WorkspaceDetailServices services;
    services.deleteDirectory = &deleteWorkspaceDirectory;
    services.reveal = &DesktopWorkspace::revealPath;
    services.openFile = &DesktopWorkspace::openPath;
    return services;
}

namespace WorkspaceDetailText {

// Only the parts that exist are joined, so no separator is left hanging: without a provider, a
// model “m” and one message give “m · 1 message”. Zero takes the plural, “0 messages”.
QString threadMetaLine(const FinalCutWorkspaceThread &thread)
{
    QStringList parts;
    if (thread.provider)
        parts << *thread.provider;
    if (thread.model)
        parts << *thread.model;
    parts << (thread.messageCount == 1 ? QStringLiteral("1 message")
                                       : QString::number(thread.messageCount) + QStringLiteral(" messages"));
    return parts.join(dot);
}

QString assetKindLine(const FinalCutAnalyzedAsset &asset)
{
    return asset.inTimeline ? label(asset.kind) + dot + QStringLiteral("In timeline") : label(asset.kind);
}

// Without a name, “this workspace” takes its place inside the same quotation marks.
QString deleteConfirmation(const std::optional<QString> &workspaceName)
{
    return QStringLiteral("This permanently deletes “") + workspaceName.value_or(QStringLiteral("this workspace")) +
           QStringLiteral("” and everything in it — chats, analyzed clips, and proposals. This can’t be undone.");
}

// Before the detail is read the counts come from the summary, afterwards from the lists
// themselves: a summary with 4 threads shows 4 until a detail listing 5 arrives. An asset count
// the summary does not know shows as 0.
QList<Fact> overviewFacts(const FinalCutWorkspaceSummary &summary, const std::optional<FinalCutWorkspaceDetail> &detail)
{
    const int threads = detail ? int(detail->threads.size()) : summary.threadCount;
    const int assets = detail ? int(detail->assets.size()) : summary.assetCount.value_or(0);
    return {{QStringLiteral("Provider"), summary.backend.value_or(QStringLiteral("—"))},
            {QStringLiteral("Threads"), QString::number(threads)},
            {QStringLiteral("Analyzed assets"), QString::number(assets)}};
}

} // namespace WorkspaceDetailText

namespace {

// One line of text that gives up width to its neighbours when the row is narrow, cut with "…"
// where `elide` says, and asks for its whole text's width when there is room.
class ElidedLine : public QLabel {
public:
    ElidedLine(const QString &text, Qt::TextElideMode elide) : m_fullText(text), m_elide(elide) {}

    // Measured on the full text, not on what the label shows. A line once cut would otherwise ask
    // only for its cut width and never grow back. The 1 leaves a pixel to spare.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return {fontMetrics().horizontalAdvance(m_fullText) + 1 + margins.left() + margins.right() + 2 * margin(),
                QLabel::sizeHint().height()};
    }
    // A minimum width of 0 is what lets the layout squeeze this line before its neighbours.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Cuts the full text anew for the width given, so widening the row brings words back. Setting
    // the text here does not change the preferred width, which rests on m_fullText, so a cut does
    // not lead to a request for another width.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_fullText, m_elide, qMax(0, contentsRect().width() - 2 * margin())));
    }

private:
    // Kept apart from the label's own text, which resizeEvent() replaces with the cut one.
    QString m_fullText;
    Qt::TextElideMode m_elide;
};

// With ElideNone the result is an ordinary label, whose minimum width is its whole text, so it
// holds its place in a narrow row. The other modes give a line that yields.
QLabel *oneLine(const QString &text, const Theme::FontToken &font, QRgb colour, Qt::TextElideMode elide = Qt::ElideNone)
{
    QLabel *label = stylePlainLabel(elide == Qt::ElideNone ? new QLabel : new ElidedLine(text, elide), text, font, colour);
    label->setWordWrap(false);
    return label;
}

// The text for an empty list, with the same 12 pixels above and below as the rows it stands in
// for.
QWidget *paddedText(const QString &text)
{
    auto *label = plainLabel(text, Theme::Fonts::body, Theme::Colors::textTertiary);
    label->setContentsMargins(0, 12, 0, 12);
    return label;
}

QWidget *loadingRow() { return busyRow(QStringLiteral("Loading…"), Theme::Fonts::caption, Theme::Colors::textTertiary, 12); }

QWidget *threadRow(const FinalCutWorkspaceThread &thread)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ThreadRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    layout->addWidget(new IconChip(QStringLiteral("text.bubble"), Theme::color(Theme::Palette::purple), 28));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // The title gives way in a narrow row, while the badge beside it keeps its size.
    titleLine->addWidget(oneLine(thread.title, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary, Qt::ElideRight));
    if (thread.isActive)
        titleLine->addWidget(new Badge(QStringLiteral("Active"), std::nullopt, Theme::color(Theme::Palette::green),
                                       Badge::Style::soft));
    // Takes the spare width, so the badge stays next to the title and does not drift to the row's
    // end.
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    texts->addWidget(oneLine(WorkspaceDetailText::threadMetaLine(thread), Theme::Fonts::footnote,
                             Theme::Colors::textTertiary));
    layout->addLayout(texts, 1);
    // A thread with no time gets no label. The relative text is worked out as the row is built and
    // stands until the next rebuild.
    if (thread.updatedAt)
        layout->addWidget(oneLine(relativeTimeText(*thread.updatedAt), Theme::Fonts::footnote,
                                  Theme::Colors::textTertiary));
    return row;
}

// The row keeps no reference to the asset or the services: its buttons copy the path and the
// function they need, so they do not depend on the lists it was built from.
QWidget *assetRow(const FinalCutAnalyzedAsset &asset, const WorkspaceDetailServices &services)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("AssetRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    layout->addWidget(new IconChip(symbolName(asset.kind), Theme::color(Theme::Palette::cyan), 28));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Cut in the middle, so the start and the end of a long name both stay readable.
    texts->addWidget(oneLine(asset.displayName, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary, Qt::ElideMiddle));
    texts->addWidget(oneLine(WorkspaceDetailText::assetKindLine(asset), Theme::Fonts::footnote,
                             Theme::Colors::textTertiary));
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    const auto playFile = services.playFile;
    const auto openFile = services.openFile;
    auto *open = new AppButton(QStringLiteral("Open"), QStringLiteral("play.fill"), AppButtonKind::soft,
                               AppButtonSize::small, false, [playFile, path = asset.playablePath] {
                                   // The path is missing only while the button is disabled; the
                                   // function may be unset even when there is a path, and calling
                                   // it then would throw.
                                   if (path && playFile)
                                       playFile(*path);
                               });
    open->setEnabled(asset.playablePath.has_value());
    layout->addWidget(open);
    auto *summary = new AppButton(QStringLiteral("Summary"), QStringLiteral("doc.text"), AppButtonKind::secondary,
                                  AppButtonSize::small, false, [openFile, path = asset.summaryPath] {
                                      if (path && openFile)
                                          openFile(*path);
                                  });
    // An asset without a summary keeps its button, disabled, and the tooltip gives the reason.
    summary->setEnabled(asset.summaryPath.has_value());
    summary->setProperty("tooltipTitle", asset.summaryPath ? QStringLiteral("Open Quorvel's summary")
                                                           : QStringLiteral("No summary written yet"));
    // Reads the title back from the property, so the tooltip and the property cannot differ.
    new TooltipModifier(summary, summary->property("tooltipTitle").toString(), std::nullopt, std::nullopt);
    layout->addWidget(summary);
    return row;
}

// A collapsible section: a header button with the chip, title, count and a chevron, and a body
// that slides in while expanded.
QWidget *accordion(const QString &title, const QString &icon, int count, QRgb accent, QWidget *body, bool *expanded)
{
    // Puts the header above the body and ties them together: the header reports a press, the slot
    // shows or hides the body, and *expanded remembers the state for the next rebuild.
    auto *section = new Surface(20, Theme::Radius::lg, Theme::Colors::surface, false);
    section->setObjectName(QStringLiteral("AccordionSection"));
    section->setProperty("sectionTitle", title);
    auto *header = new WorkspaceAccordionHeader(title, icon, count, accent, *expanded);
    section->contentLayout()->addWidget(header);

    // The gap and the divider are wrapped up with the body, so they slide and vanish with it and a
    // closed section is only its header.
    auto *bodyBox = new QWidget;
    auto *bodyColumn = new QVBoxLayout(bodyBox);
    bodyColumn->setContentsMargins(0, 16, 0, 0);
    bodyColumn->setSpacing(0);
    bodyColumn->addWidget(new HairlineDivider(Theme::color(Theme::Colors::border)));
    bodyColumn->addWidget(body);
    // Opening fades the body in while it moves down from the header's edge and the section grows
    // to hold it; closing runs the same way back, and only then hides it. Both follow the page's
    // gentle timing.
    bodyBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *reveal = new SlideFadeSlot({SlideEdge::top, 1, KitTiming::from(Theme::Motion::gentle), true, true});
    reveal->setObjectName(QStringLiteral("AccordionBody"));
    reveal->setContent(bodyBox);
    // Starts from the same flag as the header, so a section that was open before a rebuild is open
    // after it and the chevron agrees.
    reveal->setPresent(*expanded, false);
    section->contentLayout()->addWidget(reveal);
    // `expanded` is kept beyond this call, so it must point to something that outlives the
    // section; rebuild() passes members of the view. With `reveal` as the context, the connection
    // ends when the slot is destroyed.
    QObject::connect(header, &WorkspaceAccordionHeader::toggled, reveal, [reveal, expanded](bool open) {
        *expanded = open;
        reveal->setPresent(open);
    });
    return section;
}

} // namespace

WorkspaceDetailView::WorkspaceDetailView(QString workspaceID, ToastCenter &toasts, WorkspaceDetailServices services,
                                         QWidget *parent)
    : PageScaffold(parent), m_workspaceID(std::move(workspaceID)), m_toasts(toasts), m_services(std::move(services))
{
    // Made first, since rebuild() calls m_tip without checking it.
    m_tip = new TipPopover(this, ManagerTips::configure(), ManagerTip::workspaceAssets(), TipPopover::ArrowEdge::bottom);
    // Gives the page its summary and loading rows at once; the detail replaces them when the read
    // is done.
    rebuild();
    loadDetail();
}

// Asks the service on each call and returns a copy, so a change to the list shows at the next call
// and a result stays good after the list has changed. An id that is not listed and a service that
// is not set both give nullopt.
std::optional<FinalCutWorkspaceSummary> WorkspaceDetailView::summary() const
{
    const auto all = m_services.workspaces ? m_services.workspaces() : QList<FinalCutWorkspaceSummary>{};
    for (const auto &workspace : all)
        if (workspace.id == m_workspaceID)
            return workspace;
    return std::nullopt;
}

void WorkspaceDetailView::setWorkspaceID(const QString &workspaceID)
{
    // The same id again neither rebuilds the page nor reads the folder a second time.
    if (workspaceID == m_workspaceID)
        return;
    m_workspaceID = workspaceID;
    rebuild();
    loadDetail();
}

void WorkspaceDetailView::loadDetail()
{
    const auto found = summary();
    if (!found) {
        // Drops the detail along with the workspace, so that it cannot turn up under a later one.
        m_detail.reset();
        rebuild();
        return;
    }
    m_loading = true;
    // The id travels with the path, so that runLoad() can tell at the end whether the page still
    // shows the workspace it read.
    m_tasks.start([this, id = found->id, path = found->path] { return runLoad(id, path); });
}

namespace {

// An ordinary function, not a coroutine: the reading job and its captures are made here, so no
// coroutine frame shares them (docs/building.md says why).
QCoro::Task<FinalCutWorkspaceDetail> readDetailOffMainThread(const QString &path, CancellationToken token)
{
    // The job owns a copy of the path and touches neither the view nor its members, as it may
    // still be running when the page is gone.
    return BlockingExecutor::shared().runBlocking(
        [path] {
            // The summary handed to the inspector carries only a path; runLoad() puts the listed
            // one in its place afterwards.
            FinalCutWorkspaceSummary bare;
            bare.path = path;
            return FinalCutWorkspaceInspector::detail(bare);
        },
        std::move(token));
}

} // namespace

// Takes its strings by value, so they live in the coroutine across the wait. If the page moves
// from workspace A to B while A is being read, A's result arrives with an id that no longer
// matches and is dropped; B's own load fills the page.
QCoro::Task<void> WorkspaceDetailView::runLoad(QString id, QString path)
{
    // The wait ends with the page; the read, which holds only the path, ends on its own.
    QCoro::Task<FinalCutWorkspaceDetail> reading = readDetailOffMainThread(path, m_tasks.token());
    FinalCutWorkspaceDetail loaded = co_await std::move(reading);
    // Dropped when the page is going (its widgets are being taken down) or shows another workspace.
    if (m_tasks.token().isCancelled() || m_workspaceID != id)
        co_return;
    // Looked up after the wait, since the list may have changed during the read. If the workspace
    // has left it, the rebuild below shows the missing-workspace page.
    if (const auto current = summary())
        loaded.summary = *current;
    m_detail = std::move(loaded);
    m_loading = false;
    rebuild();
    // Sent after the rebuild, so a listener finds the rows already in place.
    emit detailLoaded();
}

// Builds the whole page from the current summary and m_detail. It runs at least twice for a
// workspace that loads: once when it is chosen and once when its detail arrives.
void WorkspaceDetailView::rebuild()
{
    clearContent();
    // The section the tip points at goes with the old content. Clearing the anchor hides the
    // popover, and on the missing-workspace page, which returns early, it stays without one.
    m_tip->setAnchor(nullptr);
    const auto found = summary();
    if (!found) {
        // The sections' views go with the workspace; when it comes back they start collapsed again.
        m_threadsExpanded = false;
        m_assetsExpanded = false;
        addContent(new PageHeader(QStringLiteral("Workspace"), QStringLiteral("A Final Cut workspace")));
        auto *surface = new Surface(40, Theme::Radius::lg, Theme::Colors::surface, false);
        surface->contentLayout()->addWidget(new EmptyStateView(
            QStringLiteral("folder.badge.questionmark"), QStringLiteral("This workspace is no longer available"),
            QStringLiteral("It may have been removed since the sidebar was last refreshed. Reopen Quorvel to refresh "
                           "the list."),
            std::nullopt, {}));
        surface->setObjectName(QStringLiteral("MissingWorkspace"));
        addContent(surface);
        // Nothing below runs without a workspace, so the code from here on can use `found` freely.
        return;
    }

    // Header with its actions.
    auto *actions = new QWidget;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    // The bundle's path comes only with the detail, so the button is disabled until that has been
    // read, and stays so if no bundle was found. The click handler keeps its own copy.
    const std::optional<QString> bundle = m_detail ? m_detail->fcpBundlePath : std::nullopt;
    auto *reveal = new AppButton(QStringLiteral("Reveal in Finder"), QStringLiteral("arrow.up.forward"),
                                 AppButtonKind::secondary, AppButtonSize::medium, false, [this, bundle] {
                                     if (bundle && m_services.reveal)
                                         m_services.reveal(*bundle);
                                 });
    reveal->setEnabled(bundle.has_value());
    reveal->setToolTip(bundle ? QString() : QStringLiteral("FCP bundle not found"));
    actionRow->addWidget(reveal);
    actionRow->addWidget(new AppButton(QStringLiteral("Delete"), QStringLiteral("trash"), AppButtonKind::danger,
                                       AppButtonSize::medium, false, [this] { requestDelete(); }));
    addContent(new PageHeader(FinalCutWorkspaceInspector::displayName(found->id),
                              relativeUpdatedText(found->lastUpdated), actions));

    // Overview.
    QList<QWidget *> factRows;
    for (const auto &fact : WorkspaceDetailText::overviewFacts(*found, m_detail)) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(oneLine(fact.label, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary));
        layout->addStretch(1);
        // Only the value may be cut; its label keeps its full width. A value is named after its
        // fact, as in “fact:Threads”.
        auto *value = oneLine(fact.value, Theme::Fonts::caption, Theme::Colors::textSecondary, Qt::ElideMiddle);
        value->setObjectName(QStringLiteral("fact:") + fact.label);
        layout->addWidget(value);
        factRows << row;
    }
    addContent(new Card(QStringLiteral("Overview"), QStringLiteral("What this workspace contains"),
                        QStringLiteral("rectangle.3.group.fill"), Theme::color(Theme::Palette::purple), 20, true,
                        dividedRows(factRows)));

    // Threads and assets.
    QWidget *threadsBody = nullptr;
    QWidget *assetsBody = nullptr;
    // No detail means it has not been read yet, which is not the same as an empty list: that gets
    // its own text below.
    if (!m_detail) {
        threadsBody = loadingRow();
        assetsBody = loadingRow();
    } else {
        QList<QWidget *> threads;
        for (const auto &thread : m_detail->threads)
            threads << threadRow(thread);
        // The empty text takes the place of the divided rows, so the section has something to show
        // when opened.
        threadsBody = threads.isEmpty() ? paddedText(QStringLiteral("No chats yet in this workspace."))
                                        : dividedRows(threads);
        QList<QWidget *> assets;
        for (const auto &asset : m_detail->assets)
            assets << assetRow(asset, m_services);
        assetsBody = assets.isEmpty() ? paddedText(QStringLiteral("No analyzed assets yet in this workspace."))
                                      : dividedRows(assets);
    }
    // The badge counts the rows listed, so it reads 0 while the loading row stands in. The flag's
    // address lets the section record a press in the view.
    addContent(accordion(QStringLiteral("Threads"), QStringLiteral("bubble.left.and.text.bubble.right.fill"),
                         m_detail ? int(m_detail->threads.size()) : 0, Theme::Palette::purple, threadsBody,
                         &m_threadsExpanded));
    QWidget *assetsSection = accordion(QStringLiteral("Analyzed Assets"), QStringLiteral("photo.stack.fill"),
                                       m_detail ? int(m_detail->assets.size()) : 0, Theme::Palette::cyan, assetsBody,
                                       &m_assetsExpanded);
    addContent(assetsSection);
    // Set last, when the section is in the page: the tip follows its anchor by watching the
    // widgets above it, and it may appear at once if the page is visible.
    m_tip->setAnchor(assetsSection);
}

// Only asks. Nothing is removed here; deleteWorkspace() is handed to the dialog as its action. If
// the workspace has already left the list, the question is still put, with the general wording in
// place of the name.
void WorkspaceDetailView::requestDelete()
{
    const auto found = summary();
    const std::optional<QString> name =
        found ? std::optional(FinalCutWorkspaceInspector::displayName(found->id)) : std::nullopt;
    auto config = std::make_shared<ConfirmationDialogConfig>(
        QStringLiteral("Delete this workspace?"), WorkspaceDetailText::deleteConfirmation(name),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    bool presented = true;
    ConfirmationDialogModifier(config, &presented, [this] { deleteWorkspace(); }).present(this);
}

void WorkspaceDetailView::deleteWorkspace()
{
    // Looked up again and not taken from requestDelete(), since the list may have changed while
    // the question was open. A workspace that is gone ends the matter without a toast.
    const auto found = summary();
    if (!found)
        return;
    // Worked out before the removal, because both toasts below name the workspace.
    const QString name = FinalCutWorkspaceInspector::displayName(found->id);
    // A service that is not set counts as a failed removal, so success is never reported without a
    // call that returned true.
    const bool deleted = m_services.deleteDirectory && m_services.deleteDirectory(found->path);
    if (!deleted) {
        m_toasts.showToast(ToastKind::error, QStringLiteral("Couldn’t delete workspace"),
                           QStringLiteral("“") + name + QStringLiteral("” couldn’t be removed. It may be open or protected."));
        // After a failure neither the list's owner nor the navigation is told, and the page stays
        // as it was.
        return;
    }
    // Told only once the folder is gone, and before the page changes. `found` is a copy, so its id
    // stays good even if the callback takes the workspace off the list.
    if (m_services.workspaceDeleted)
        m_services.workspaceDeleted(found->id);
    // Leads away from a page whose workspace no longer exists.
    if (m_services.selectPage)
        m_services.selectPage(NavItem::of(NavItem::Page::status));
    m_toasts.showToast(ToastKind::success, QStringLiteral("Workspace deleted"),
                       QStringLiteral("“") + name + QStringLiteral("” was permanently removed."));
}

} // namespace quorvel
