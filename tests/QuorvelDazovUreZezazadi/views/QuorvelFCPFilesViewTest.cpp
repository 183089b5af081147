#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesView.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/workspace-views/WorkspaceDocumentTextPreview.h"
#include "shared/workspace-views/WorkspaceDocumentTreeView.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "tests/shared/broker-client/RealPanelAgent.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Whether a button shows the kit's turning spinner, and draws something bright in its middle.
bool showsSpinner(QWidget *button)
{
    const auto *spinner = button->findChild<SpinnerView *>();
    return spinner && spinner->isVisibleTo(button);
}

int brightPixelsInMiddle(QWidget *button)
{
    const QImage image = button->grab().toImage();
    int bright = 0;
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
        for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x)
            bright += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    return bright;
}

// The panel model over the real background agent, bound to a workspace the agent may write.
class QuorvelFCPFilesViewTest : public ::testing::Test {
protected:
    QuorvelFCPFilesViewTest()
    {
        writeFile(workspace + QStringLiteral("/docs/briefs/plan.txt"), "Plan\n<b>not markup</b>\n");
        writeFile(workspace + QStringLiteral("/docs/notes.md"), "# Notes\n");
        writeFile(workspace + QStringLiteral("/scripts/take.csv"), "a,b\n");
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + QStringLiteral("/workspace.json"));
        model.setActiveWorkspacePath(workspace);
        // The panel's controller asks for the first view; the pane works from what it brought.
        runTask(model.reloadView());
    }
    ~QuorvelFCPFilesViewTest() override
    {
        pane.reset();
        // A preview window closed by the test is deleted on the event loop's next turn; it goes
        // now, with the reads it still runs, before the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir(workspace).removeRecursively();
    }

    QuorvelFCPFilesView *showPane()
    {
        pane = std::make_unique<QuorvelFCPFilesView>(&model);
        pane->resize(420, 600);
        pane->show();
        EXPECT_TRUE(processEventsUntil([&] { return !pane->isLoading() && model.filesWorkspacePath().has_value(); }));
        return pane.get();
    }

    QString pickedFile(const QString &name, const QByteArray &bytes = "text\n")
    {
        const QString path = picks.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    bool importFinished() { return processEventsUntil([&] { return !pane->isImporting() && !pane->isLoading(); }); }

    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Pane-") +
                              QUuid::createUuid().toString(QUuid::Id128);
    ScratchDir picks;
    RealPanelAgent agent;
    QuorvelDazovUreZezazadiModel model{agent.client};
    std::unique_ptr<QuorvelFCPFilesView> pane;
};

TEST_F(QuorvelFCPFilesViewTest, ListsTheWorkspaceTreeAndFiltersIt)
{
    QuorvelFCPFilesView *view = showPane();
    EXPECT_EQ(view->workspacePath(), workspace);
    EXPECT_FALSE(view->emptyState());
    EXPECT_EQ(view->countText(), QStringLiteral("3 items"));
    ASSERT_NE(view->tree(), nullptr);
    EXPECT_NE(view->tree()->row(QStringLiteral("docs/briefs/plan.txt")), nullptr) << "a new listing opens fully expanded";
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    EXPECT_TRUE(view->canStartImport());

    view->searchField()->setText(QStringLiteral("PLAN"));
    EXPECT_EQ(view->countText(), QStringLiteral("1 items"));
    EXPECT_NE(view->tree()->row(QStringLiteral("docs/briefs/plan.txt")), nullptr);
    EXPECT_EQ(view->tree()->row(QStringLiteral("scripts")), nullptr) << "a folder with no match is dropped";
    view->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(view->emptyState()->kind, WorkspaceFilesEmptyState::Kind::noMatches);
    view->searchField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(view->emptyState());
    EXPECT_TRUE(saveGrab(view, QStringLiteral("files-pane")));

    // The empty field's placeholder reads clearly against the dark field, as drawn.
    view->searchField()->clear();
    const QImage field = view->searchField()->grab().toImage();
    int darkest = 255;
    int brightest = 0;
    for (int y = 0; y < field.height(); ++y)
        for (int x = 0; x < field.width(); ++x) {
            darkest = qMin(darkest, qGray(field.pixel(x, y)));
            brightest = qMax(brightest, qGray(field.pixel(x, y)));
        }
    EXPECT_GE(brightest - darkest, 100) << "placeholder " << brightest << " on " << darkest;

    // A refresh whose listing did not change still ends the loading state when it returns.
    EXPECT_FALSE(showsSpinner(view->refreshButton()));
    view->reload(true, true);
    EXPECT_FALSE(showsSpinner(view->refreshButton())) << "a listing is shown while it refreshes";
    EXPECT_TRUE(processEventsUntil([&] { return !view->isLoading() && view->refreshButton()->isEnabled(); }));

    // With nothing listed, a refresh turns a spinner in the refresh mark's place until it ends.
    QDir(workspace + QStringLiteral("/docs")).removeRecursively();
    QDir(workspace + QStringLiteral("/scripts")).removeRecursively();
    view->reload(true, true);
    ASSERT_TRUE(processEventsUntil([&] { return !view->isLoading() && model.filesDocumentRoots().isEmpty(); }));
    view->reload(true, true);
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(showsSpinner(view->refreshButton()));
    EXPECT_TRUE(processEventsUntil([&] { return !view->isLoading(); }));
    EXPECT_FALSE(showsSpinner(view->refreshButton()));
}

TEST_F(QuorvelFCPFilesViewTest, ImportReportsWhatTheAgentImported)
{
    QuorvelFCPFilesView *view = showPane();
    const QString brief = pickedFile(QStringLiteral("brief.md"));
    const QString movie = pickedFile(QStringLiteral("clip.mov"));

    EXPECT_FALSE(showsSpinner(view->addMenuButton()));
    EXPECT_GT(brightPixelsInMiddle(view->addMenuButton()), 0) << "the white plus";
    view->importSources({QUrl::fromLocalFile(brief), QUrl::fromLocalFile(movie)}, std::nullopt, std::nullopt);
    EXPECT_TRUE(view->isImporting());
    EXPECT_FALSE(view->canStartImport()) << "no second import while one runs";
    // While it runs the add menu turns a spinner in place of its plus.
    EXPECT_TRUE(showsSpinner(view->addMenuButton()));
    EXPECT_EQ(brightPixelsInMiddle(view->addMenuButton()), 0) << "no plus under the spinner";
    ASSERT_TRUE(importFinished());
    EXPECT_FALSE(showsSpinner(view->addMenuButton()));
    EXPECT_EQ(view->actionError(),
              QStringLiteral("Imported 1 of 2 selected documents. 1 unsupported. clip.mov: Unsupported document extension .mov. "
                             "Supported extensions: csv, docx, md, pdf, pptx, txt."));
    EXPECT_TRUE(QFile::exists(workspace + QStringLiteral("/docs/brief.md")));
    ASSERT_TRUE(processEventsUntil([&] { return view->tree() && view->tree()->row(QStringLiteral("docs/brief.md")); }))
        << "the listing reloads after an import";

    // Nothing supported: the agent refuses the import with its summary, and nothing reloads.
    view->importSources({QUrl::fromLocalFile(movie)}, std::nullopt, QStringLiteral("1 dropped item could not be read."));
    ASSERT_TRUE(importFinished());
    EXPECT_EQ(view->actionError(),
              QStringLiteral("1 dropped item could not be read. Import failed: No supported documents were imported."));
}

TEST_F(QuorvelFCPFilesViewTest, LimitsAndDropsNeverReachTheAgentWhenRefused)
{
    QuorvelFCPFilesView *view = showPane();
    QList<QUrl> tooMany;
    for (int i = 0; i < 51; ++i)
        tooMany.append(QUrl::fromLocalFile(pickedFile(QStringLiteral("n%1.txt").arg(i))));
    view->importSources(tooMany, std::nullopt, std::nullopt);
    EXPECT_EQ(view->actionError(), QStringLiteral("Select 50 files or fewer at a time."));
    EXPECT_FALSE(view->isImporting());

    view->importSources({QUrl::fromLocalFile(picks.filePath("gone.md"))}, std::nullopt, std::nullopt);
    EXPECT_FALSE(view->isImporting()) << "a bookmark that cannot be made sends nothing";
    EXPECT_TRUE(view->actionError().has_value());

    // The same file twice, plus an item that offers no file URL.
    const QString once = pickedFile(QStringLiteral("once.txt"));
    const FCPDroppedItem dropped{true, QVariant(QUrl::fromLocalFile(once)), std::nullopt};
    EXPECT_TRUE(view->handleDrop({dropped, dropped, FCPDroppedItem{}}));
    ASSERT_TRUE(importFinished());
    EXPECT_EQ(view->actionError(), QStringLiteral("1 dropped item could not be read. Imported 1 document."));
    EXPECT_TRUE(QFile::exists(workspace + QStringLiteral("/docs/once.txt")));
    EXPECT_FALSE(QFile::exists(workspace + QStringLiteral("/docs/once_1.txt"))) << "sent once";

    // Only items that offer no file URL.
    EXPECT_TRUE(view->handleDrop({FCPDroppedItem{}, FCPDroppedItem{}}));
    EXPECT_EQ(view->actionError(), QStringLiteral("Drop files or folders from Finder."));

    // A web link dragged from a browser is no file: the same words, nothing read.
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.com/brief.pdf"))});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_FALSE(view->isImporting());
    EXPECT_EQ(view->actionError(), QStringLiteral("Drop files or folders from Finder."));
}

TEST_F(QuorvelFCPFilesViewTest, FileActionsGoToTheAgent)
{
    QuorvelFCPFilesView *view = showPane();
    WorkspaceDocumentItem plan;
    for (const auto &root : model.filesDocumentRoots())
        for (const auto &child : root.children)
            for (const auto &leaf : child.children)
                if (leaf.relativePath == QStringLiteral("docs/briefs/plan.txt"))
                    plan = leaf;
    ASSERT_EQ(plan.previewKind, WorkspaceDocumentPreviewKind::quorvelTextPreview);

    view->open(plan);
    QWidget *window = view->previewWindowHost()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("plan.txt"));
    EXPECT_EQ(window->size(), QSize(780, 620));
    auto *preview = window->findChild<WorkspaceDocumentTextPreview *>();
    ASSERT_TRUE(processEventsUntil([&] {
        return std::holds_alternative<WorkspaceDocumentTextPreviewState::Loaded>(preview->loadState());
    }));
    EXPECT_EQ(preview->shownText(), QStringLiteral("Plan\n<b>not markup</b>\n"));

    // A second document reuses the window; closing it by hand forgets it.
    WorkspaceDocumentItem csv = plan;
    csv.displayName = QStringLiteral("take.csv");
    csv.relativePath = QStringLiteral("scripts/take.csv");
    view->open(csv);
    EXPECT_EQ(view->previewWindowHost()->window(), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("take.csv"));
    // Another window that the host watches closing leaves the preview's window in place.
    QWidget other;
    view->previewWindowHost()->observe(&other);
    other.show();
    other.close();
    EXPECT_EQ(view->previewWindowHost()->window(), window);
    window->close();
    EXPECT_EQ(view->previewWindowHost()->window(), nullptr);

    // A refused action shows the agent's text and reloads the listing.
    WorkspaceDocumentItem outside = plan;
    outside.relativePath = QStringLiteral("../escape.txt");
    view->reveal(outside);
    ASSERT_TRUE(processEventsUntil([&] { return view->actionError().has_value(); }));
    EXPECT_FALSE(view->actionError()->isEmpty());

    WorkspaceDocumentItem unknown = plan;
    unknown.previewKind.reset();
    view->open(unknown);
    EXPECT_EQ(view->actionError(), QStringLiteral("Unsupported file type."));

    view->open(plan);
    ASSERT_NE(view->previewWindowHost()->window(), nullptr);
    view->hide();
    EXPECT_EQ(view->previewWindowHost()->window(), nullptr) << "leaving the pane closes the preview";
}

TEST_F(QuorvelFCPFilesViewTest, TheSearchFieldSitsInItsFaintRoundedBoxWithItsPlaceholderShown)
{
    QuorvelFCPFilesView *view = showPane();
    QLineEdit *field = view->searchField();
    QApplication::processEvents();
    const QImage drawn = view->grab().toImage();
    const QRect onPane(field->mapTo(view, QPoint(0, 0)), field->size());
    const int middle = onPane.center().y();
    // Beyond the box (8 right of the field, then a few more) the pane's own colour shows.
    const QColor beneath = drawn.pixelColor(onPane.right() + 8 + 5, middle);
    // In the field's right part and in the 8 of padding beside it: white at 7 % over the pane.
    for (const int x : {onPane.right() - 12, onPane.right() + 4}) {
        SCOPED_TRACE(x - onPane.right());
        EXPECT_NEAR(drawn.pixelColor(x, middle).red(), beneath.red() + (255 - beneath.red()) * 0.07, 3);
    }
    // 6 of padding above the field are still inside the box.
    EXPECT_NEAR(drawn.pixelColor(onPane.center().x(), onPane.top() - 3).red(), beneath.red() + (255 - beneath.red()) * 0.07, 3);
    const QColor inside = drawn.pixelColor(onPane.right() - 12, middle);
    // The placeholder's words are drawn: lighter pixels in the field's left part.
    const QRect words(field->mapTo(view, QPoint(0, 0)), QSize(80, field->height()));
    int light = 0;
    for (int y = words.top(); y <= words.bottom(); ++y)
        for (int x = words.left(); x <= words.right(); ++x)
            light += drawn.pixelColor(x, y).lightness() > inside.lightness() + 40 ? 1 : 0;
    EXPECT_GT(light, 20) << "\"Search files\" shows";
}

// The count and the banner's words in the caption font, the banner's dismiss mark drawn plain,
// and under the header the system's divider with the faint white laid over it.
TEST_F(QuorvelFCPFilesViewTest, TheCountBannerAndDividerWearTheirStyles)
{
    QuorvelFCPFilesView *view = showPane();
    const auto labelShowing = [view](const QString &text) -> QLabel * {
        for (QLabel *label : view->findChildren<QLabel *>())
            if (label->text() == text && label->isVisible())
                return label;
        return nullptr;
    };
    QApplication::processEvents();
    expectDividerWithFaintOverlay(view, view->findChild<HairlineDivider *>(QStringLiteral("filesDivider")));

    WorkspaceDocumentItem unknown;
    unknown.relativePath = QStringLiteral("docs/notes.md");
    view->open(unknown);
    QApplication::processEvents();
    const int caption = textStylePixelSize(TextStyle::caption);
    for (const QString &text : {QStringLiteral("3 items"), QStringLiteral("Unsupported file type.")}) {
        SCOPED_TRACE(text.toStdString());
        QLabel *label = labelShowing(text);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font().pixelSize(), caption);
    }
    auto *dismiss = view->findChild<FCPStyledButton *>(QStringLiteral("dismissBanner"));
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->buttonStyle().kind, FCPButtonStyleKind::plain);
}

TEST_F(QuorvelFCPFilesViewTest, ABannerOrAnUnchangedListingKeepsTheTreeWhereTheUserScrolledIt)
{
    for (int i = 0; i < 60; ++i)
        writeFile(workspace + QStringLiteral("/docs/take-%1.txt").arg(i, 2, 10, QLatin1Char('0')), "take\n");
    QuorvelFCPFilesView *view = showPane();
    ASSERT_TRUE(processEventsUntil([&] { return view->countText() == QStringLiteral("63 items"); }));
    // The scroll bar of the tree shown now.
    const auto treeBar = [view]() -> QScrollBar * {
        for (QWidget *above = view->tree(); above; above = above->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(above))
                return area->verticalScrollBar();
        return nullptr;
    };
    ASSERT_NE(treeBar(), nullptr);
    QApplication::processEvents();
    ASSERT_GT(treeBar()->maximum(), 0) << "the tree is taller than the pane";
    treeBar()->setValue(treeBar()->maximum() / 2);
    const int scrolled = treeBar()->value();
    const QPointer<WorkspaceDocumentTreeView> tree = view->tree();

    // A file the panel cannot show puts up the banner; dismissing it takes it down again.
    WorkspaceDocumentItem unknown;
    unknown.relativePath = QStringLiteral("docs/take-30.txt");
    view->open(unknown);
    EXPECT_EQ(view->actionError(), QStringLiteral("Unsupported file type."));
    auto *dismiss = view->findChild<FCPStyledButton *>(QStringLiteral("dismissBanner"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_EQ(view->actionError(), std::nullopt);
    // A reload that brings the same listing.
    view->reload(true, true);
    ASSERT_TRUE(processEventsUntil([&] { return !view->isLoading(); }));
    QApplication::processEvents();
    EXPECT_EQ(view->tree(), tree.data()) << "the same tree is shown";
    EXPECT_EQ(treeBar()->value(), scrolled) << "where the user left it";

    // A search does change what is listed.
    view->searchField()->setText(QStringLiteral("take-59"));
    EXPECT_NE(view->tree(), tree.data());
    EXPECT_EQ(view->countText(), QStringLiteral("1 items"));
}

TEST_F(QuorvelFCPFilesViewTest, WithoutAWorkspaceEverythingRefuses)
{
    // A model that has had no view yet knows no workspace.
    QuorvelDazovUreZezazadiModel bare(agent.client);
    pane = std::make_unique<QuorvelFCPFilesView>(&bare);
    pane->show();

    EXPECT_EQ(pane->emptyState()->kind, WorkspaceFilesEmptyState::Kind::noProject);
    EXPECT_FALSE(pane->refreshButton()->isEnabled());
    EXPECT_FALSE(pane->canStartImport());
    pane->reveal(WorkspaceDocumentItem{});
    EXPECT_EQ(pane->actionError(), QStringLiteral("No Final Cut workspace is available."));
    EXPECT_FALSE(pane->handleDrop({FCPDroppedItem{}})) << "the drop is refused";
    pane.reset();
}

} // namespace
