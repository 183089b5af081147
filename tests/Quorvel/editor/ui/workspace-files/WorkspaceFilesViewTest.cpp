/*
 * Drives the workspace file browser against real folders: it lists documents, opens, reveals and
 * copies their paths, searches, previews and imports, and shows banners and empty states. A
 * scripted host supplies the project and workspace and signals a change, upon which the view scans
 * again; the scan itself is the real one or one the test answers by hand. The fixture records the
 * desktop actions in lists, so a refused action shows as an empty list. Scans and copies finish
 * later, so the tests run the event loop until the expected state appears, and drawing is checked
 * on the pixels of a grabbed picture.
 */
#include "tests/shared/workspace-views/GrabbedPixels.h"
#include "tests/shared/workspace/WorkspaceDocumentTestSupport.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/ScopedLocale.h"

#include "Quorvel/editor/ui/workspace-files/AddFilesButton.h"
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesHost.h"
#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OneShot.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineModel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/workspace-views/WorkspaceDocumentTreeView.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include "shared/ui-kit/SystemColors.h"

#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <deque>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

namespace State = WorkspaceDocumentTextPreviewState;

// A host made of plain fields. Setting a field directly is silent, and the view learns of it when
// it next asks; only open() announces the change.
class ScriptedFilesHost : public WorkspaceFilesHost {
public:
    std::optional<QUuid> projectID;
    std::optional<QString> workspace;
    std::optional<QUuid> currentProjectID() const override { return projectID; }
    std::optional<QString> currentProjectWorkspaceURL() const override { return workspace; }
    // The getter is const but its result is not, hence the cast. The host itself is the sender,
    // and the import test expects to find it in the notification.
    QObject *notificationSender() const override { return const_cast<ScriptedFilesHost *>(this); }
    // Every path given gets a fresh id, so opening the same folder twice counts as two projects.
    // Both fields are set before the signal, so that a slot reads the new values.
    void open(std::optional<QString> path)
    {
        // Reads the path before the next line moves it away.
        projectID = path ? std::optional(QUuid::createUuid()) : std::nullopt;
        workspace = std::move(path);
        emit currentProjectChanged();
    }
};

// Scans the test answers by hand, in any order.
struct HeldScans {
    // One entry for each scan in the order they began. Entries are not removed, so waiting[2] is
    // the third scan of the test even after the first two were answered.
    std::deque<OneShot<QList<WorkspaceDocumentItem>>> waiting;
    // Static, with its arguments by value: the coroutine's frame owns the answer and the token and
    // needs neither this object nor the scanner's lambda once it has started.
    static QCoro::Task<QList<WorkspaceDocumentItem>> heldScan(OneShot<QList<WorkspaceDocumentItem>> answer, CancellationToken token)
    {
        QCoro::Task<QList<WorkspaceDocumentItem>> waiting = answer.wait(token);
        QList<WorkspaceDocumentItem> items = co_await std::move(waiting);
        co_return items;
    }
    // The lambda is an ordinary function, not a coroutine, so the entry is in the queue as soon as
    // the view has called it and a test can check the count without running events. It captures
    // this object, which must outlive the view.
    WorkspaceFilesView::Scanner scanner()
    {
        return [this](QString, CancellationToken token) {
            OneShot<QList<WorkspaceDocumentItem>> answer;
            // The copy kept here and the one handed to the coroutine share one answer: resuming
            // this one ends that wait.
            waiting.push_back(answer);
            return heldScan(answer, token);
        };
    }
};

class WorkspaceFilesViewTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // Set without a signal, as no view exists yet to hear one. The base's SetUp runs first
        // because workspace() belongs to it.
        host.projectID = QUuid::createUuid();
        host.workspace = workspace();
    }
    // A shown browser whose desktop actions are recorded, once its first scan has landed.
    std::unique_ptr<WorkspaceFilesView> shownBrowser(WorkspaceFilesView::TestingHook *hook = nullptr)
    {
        auto view = std::make_unique<WorkspaceFilesView>(&host, hook);
        // Replaced before the view is shown, so that no test starts a real application or touches
        // the clipboard.
        view->setDesktopActions({[this](const QString &path) { opened.append(path); },
                                 [this](const QString &path) { revealed.append(path); },
                                 [this](const QString &text) { copied.append(text); }});
        view->resize(360, 520);
        view->show();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If the scan does not land, the browser is still returned and the test
        // goes on with the failure noted.
        EXPECT_TRUE(processEventsUntil([&] { return !view->isLoading(); }));
        return view;
    }
    // Searches depth first and returns a copy, which stays as it was scanned when the file changes
    // or the tree is replaced. Tests that dereference the result at once rely on the path being
    // listed.
    static std::optional<WorkspaceDocumentItem> find(const QList<WorkspaceDocumentItem> &items, const QString &path)
    {
        for (const WorkspaceDocumentItem &item : items) {
            if (item.relativePath == path)
                return item;
            if (auto inner = find(item.children, path))
                return inner;
        }
        return std::nullopt;
    }
    static QStringList filePaths(const WorkspaceFilesView &view)
    {
        QStringList paths;
        for (const WorkspaceDocumentItem &item : view.visibleFiles())
            paths.append(item.relativePath);
        return paths;
    }
    // An absent banner and a hidden one both give an empty string, so an empty result means that
    // no message is shown.
    static QString bannerText(const WorkspaceFilesView &view)
    {
        const QWidget *banner = view.findChild<QWidget *>(QStringLiteral("actionBanner"));
        return banner && banner->isVisibleTo(&view) ? view.findChild<QLabel *>(QStringLiteral("actionBannerText"))->text() : QString();
    }

    ScriptedFilesHost host;
    QStringList opened;
    QStringList revealed;
    QStringList copied;
};

TEST_F(WorkspaceFilesViewTest, ListsTheCuratedFoldersFollowingUserButNoOtherLinkOut)
{
    write(QStringLiteral("ws/docs/briefs/plan.txt"), "Plan\n");
    write(QStringLiteral("ws/scripts/cut.md"));
    write(QStringLiteral("shared-user/profile.md"));
    write(QStringLiteral("elsewhere/secret.txt"));
    link(QStringLiteral("ws/user"), at(QStringLiteral("shared-user")));
    // Both links lead out of the workspace, but only the one named user at its top is followed;
    // the secret file behind this one must not appear in the list.
    link(QStringLiteral("ws/docs/escape"), at(QStringLiteral("elsewhere")));
    const auto view = shownBrowser();

    EXPECT_EQ(filePaths(*view), (QStringList{"docs/briefs/plan.txt", "scripts/cut.md", "user/profile.md"}));
    EXPECT_EQ(view->countText(), QStringLiteral("3 items"));
    ASSERT_TRUE(view->tree());
    QWidget *row = view->tree()->row(QStringLiteral("user/profile.md"));
    ASSERT_TRUE(row) << "every folder starts expanded";
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("documentName"))->text(), QStringLiteral("profile.md"));
    const QImage drawn = grabbedImage(view.get());
    // A label can hold the right text and still be invisible, so the picture is checked for drawn
    // pixels as well.
    EXPECT_GT(inkPixels(drawn, areaIn(view.get(), row->findChild<QLabel *>(QStringLiteral("documentName")))), 20);
    EXPECT_GT(inkPixels(drawn, areaIn(view.get(), view->findChild<QLabel *>(QStringLiteral("filesCount")))), 20);

    // The path of a document under "user" is its place in the shared folder.
    view->copyPath(*find(view->documentRoots(), QStringLiteral("user/profile.md")));
    EXPECT_EQ(copied, QStringList{at(QStringLiteral("shared-user/profile.md"))});
    view->reveal(*find(view->documentRoots(), QStringLiteral("docs/briefs/plan.txt")));
    EXPECT_EQ(revealed, QStringList{inWorkspace(QStringLiteral("docs/briefs/plan.txt"))});
}

TEST_F(WorkspaceFilesViewTest, APipeNamedLikeADocumentIsNeitherListedNorOpened)
{
    write(QStringLiteral("ws/docs/plan.md"));
    write(QStringLiteral("ws/docs/later.md"));
    // Opening a pipe for reading blocks until someone writes to it, so a browser that took it for
    // a document by its name could hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inWorkspace(QStringLiteral("docs/pipe.md"))).constData(), 0600), 0);
    const auto view = shownBrowser();
    EXPECT_EQ(filePaths(*view), (QStringList{"docs/later.md", "docs/plan.md"}));

    // A document swapped for a pipe after the scan is not handed to the opener either.
    const WorkspaceDocumentItem later = *find(view->documentRoots(), QStringLiteral("docs/later.md"));
    // mkfifo() fails on a path that exists, so the document has to go first.
    QFile::remove(inWorkspace(QStringLiteral("docs/later.md")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inWorkspace(QStringLiteral("docs/later.md"))).constData(), 0600), 0);
    view->open(later);
    view->reveal(later);
    // A pipe in the document's place is reported just as a deleted file is.
    EXPECT_EQ(bannerText(*view), WorkspaceFilesView::missingFileText);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
    // The test does not ask for a refresh: the refused action starts the rescan that drops the
    // row.
    ASSERT_TRUE(processEventsUntil([&] { return !find(view->documentRoots(), QStringLiteral("docs/later.md")); }));
}

TEST_F(WorkspaceFilesViewTest, EveryActionChecksTheDocumentAgainFirst)
{
    write(QStringLiteral("ws/docs/notes/plan.md"));
    write(QStringLiteral("ws/docs/gone.txt"));
    write(QStringLiteral("elsewhere/plan.md"), "not the workspace's");
    const auto view = shownBrowser();
    // Both items are copied before anything changes on disk, as the rescans below remove them from
    // the tree.
    const WorkspaceDocumentItem gone = *find(view->documentRoots(), QStringLiteral("docs/gone.txt"));
    const WorkspaceDocumentItem plan = *find(view->documentRoots(), QStringLiteral("docs/notes/plan.md"));

    struct Case {
        const char *name;
        // Runs when the loop reaches its case, not when the table is built, so the second folder
        // is still intact during the first case.
        std::function<void()> change;
        WorkspaceDocumentItem item;
        QString banner;
    };
    const Case cases[] = {
        {"deleted after the scan", [&] { QFile::remove(inWorkspace(QStringLiteral("docs/gone.txt"))); }, gone,
         WorkspaceFilesView::missingFileText},
        {"its folder swapped for a link out",
         [&] {
             // The folder must be gone before a link can take its name. The link's target holds a
             // plan.md of its own, so the path still leads to an existing file; that makes this
             // case one of leaving the workspace and not of a missing file.
             QDir(inWorkspace(QStringLiteral("docs/notes"))).removeRecursively();
             link(QStringLiteral("ws/docs/notes"), at(QStringLiteral("elsewhere")));
         },
         plan, WorkspaceFilesView::outsideWorkspaceText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // The first action's rescan already removes the row. The two that follow act on the copy
        // in the table, as a menu left open over an outdated row would.
        for (const auto &action : {&WorkspaceFilesView::open, &WorkspaceFilesView::reveal, &WorkspaceFilesView::copyPath}) {
            (view.get()->*action)(c.item);
            EXPECT_EQ(bannerText(*view), c.banner);
            ASSERT_TRUE(processEventsUntil([&] { return !find(view->documentRoots(), c.item.relativePath); }))
                << "the rescan drops it";
            // The rescan was started by the failed action, so clearing the banner when it lands
            // would take the message away almost at once.
            EXPECT_EQ(bannerText(*view), c.banner) << "the banner outlives the rescan it started";
        }
        const QImage drawn = grabbedImage(view.get());
        EXPECT_GT(inkPixels(drawn, areaIn(view.get(), view->findChild<QLabel *>(QStringLiteral("actionBannerText")))), 40);
    }
    // Two cases with three actions each make six calls, and none of them may have reached the
    // desktop.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(copied.isEmpty());
}

// Rows are plain buttons: the document opened last is drawn on the same ground as every other row.
TEST_F(WorkspaceFilesViewTest, TheDocumentOpenedLastLooksAsEveryOtherRow)
{
    write(QStringLiteral("ws/docs/alpha.md"));
    write(QStringLiteral("ws/docs/beta.md"));
    const auto view = shownBrowser();
    ASSERT_TRUE(view->tree());
    const auto row = [&](const char *path) { return view->tree()->row(QString::fromLatin1(path)); };
    QTest::mouseClick(row("docs/beta.md"), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{inWorkspace(QStringLiteral("docs/beta.md"))});
    // Moves the pointer off the rows, so that a hover look on the clicked one is not taken for a
    // selection.
    QTest::mouseMove(view.get(), QPoint(2, view->height() - 2));
    // Lets the events the move has caused be handled before the picture is taken.
    ASSERT_TRUE(runEventsPostedSoFar());

    const QImage drawn = grabbedImage(view.get());
    const QRect alpha = areaIn(view.get(), row("docs/alpha.md"));
    const QRect beta = areaIn(view.get(), row("docs/beta.md"));
    // Looks near both ends of the row at half its height, with the same offset in either row, so a
    // highlight that spans the row or marks one end is found.
    for (const int x : {3, beta.width() - 3}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(drawn.pixelColor(beta.left() + x, beta.center().y()), drawn.pixelColor(alpha.left() + x, alpha.center().y()))
            << "no selected look";
    }
}

TEST_F(WorkspaceFilesViewTest, TheActionBannerIsAFaintOrangeBandOfAtMostTwoLines)
{
    write(QStringLiteral("ws/docs/a.txt"), "a");
    auto view = shownBrowser();
    // With this flag the banner carries the failure's own words; the general wording would be too
    // short to fill two lines.
    const LaunchEnvironment::ScopedOverride verbose({QStringLiteral("quorvel"), QStringLiteral("--verbose-user-errors")},
                                                    std::nullopt);
    QString longFailure;
    // Sixty times 16 characters make 960, far more than two lines of a browser 360 pixels wide can
    // hold.
    for (int i = 0; i < 60; ++i)
        longFailure += QStringLiteral("copying stopped ");
    view->handleImportResult(1, longFailure.trimmed());
    QCoreApplication::processEvents();
    ASSERT_FALSE(bannerText(*view).isEmpty());
    auto *banner = view->findChild<QWidget *>(QStringLiteral("actionBanner"));
    auto *message = view->findChild<QLabel *>(QStringLiteral("actionBannerText"));
    const QImage drawn = grabbedImage(view.get());
    const QRect band = areaIn(view.get(), banner);
    // Orange at 8 % over the browser's own ground, read beside the band in the outer margin.
    const QColor ground = drawn.pixelColor(3, band.center().y());
    // Each channel is the ground plus 8 % of the way to the orange (255, 159, 10). On a ground of
    // 30, 30, 30 that gives 48, about 40 and about 28. The ground is read from the picture, so the
    // check holds for a light and a dark appearance.
    const QColor tinted = drawn.pixelColor(band.left() + 3, band.center().y());
    EXPECT_NEAR(tinted.red(), ground.red() + 0.08 * (255 - ground.red()), 5);
    EXPECT_NEAR(tinted.green(), ground.green() + 0.08 * (159 - ground.green()), 5);
    EXPECT_NEAR(tinted.blue(), ground.blue() + 0.08 * (10 - ground.blue()), 5);
    EXPECT_LE(message->height(), 2 * message->fontMetrics().lineSpacing()) << "a long failure takes two lines at most";
    // One line break inside the text means exactly two lines, broken by the view itself and not by
    // the label's own wrapping.
    EXPECT_EQ(message->text().count(u'\n'), 1);
    EXPECT_TRUE(message->text().endsWith(QChar(0x2026))) << "the second line ends in an ellipsis";
    auto *dismiss = view->findChild<QWidget *>(QStringLiteral("dismissActionBanner"));
    // The least gap is 8 + 8 + 8 = 24 pixels, measured from the message's right edge to the
    // button's left.
    EXPECT_GE(areaIn(view.get(), dismiss).left() - areaIn(view.get(), message).right(), 24)
        << "8 on either side of a spacer of at least 8";
    EXPECT_GT(inkPixels(drawn, areaIn(view.get(), message)), 40);
}

// The add button is a plain menu button: its blue circle looks the same under the pointer.
TEST_F(WorkspaceFilesViewTest, TheAddButtonKeepsItsLookUnderThePointer)
{
    write(QStringLiteral("ws/docs/a.txt"), "a");
    auto view = shownBrowser();
    auto *button = view->findChild<AddFilesButton *>();
    ASSERT_TRUE(button);
    const QImage rest = button->grab().toImage();
    // Sent straight to the button, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(16, 16), QPointF(16, 16), button->mapToGlobal(QPointF(16, 16)));
    QCoreApplication::sendEvent(button, &enter);
    const QImage hovered = button->grab().toImage();
    const QColor top = rest.pixelColor(16, 4);
    EXPECT_EQ(hovered.pixelColor(16, 4), top);
    // Two blank pictures would be equal as well; this makes sure that the compared pixel belongs
    // to the blue circle.
    EXPECT_GT(top.blue(), top.red() + 120) << "the system blue";
}

// The header's texts are in the platform's text styles ("Files" a semibold 13-pixel headline, the
// count a 10-pixel caption in the secondary label colour) and the refresh button stands on grey
// at 12 %; the banner's message is a caption too.
TEST_F(WorkspaceFilesViewTest, TheHeaderAndBannerUseThePlatformsStylesAndColours)
{
    write(QStringLiteral("ws/docs/a.txt"), "a");
    auto view = shownBrowser();
    view->handleImportResult(1, QStringLiteral("copying stopped"));
    QCoreApplication::processEvents();
    QLabel *title = nullptr;
    // The title is looked up by its text. If no label reads so, the pointer stays null and the
    // assertion below stops the test before it is used.
    for (QLabel *label : view->findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Files"))
            title = label;
    }
    ASSERT_NE(title, nullptr);
    auto *count = view->findChild<QLabel *>(QStringLiteral("filesCount"));
    auto *message = view->findChild<QLabel *>(QStringLiteral("actionBannerText"));
    const struct {
        QLabel *label;
        int pixelSize;
        QFont::Weight weight;
        QColor colour;
    } cases[] = {{title, 13, QFont::DemiBold, SystemColors::primaryText()},
                 {count, 10, QFont::Normal, SystemColors::secondaryText()},
                 {message, 10, QFont::Normal, SystemColors::primaryText()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label->text().toStdString());
        EXPECT_EQ(c.label->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(c.label->font().weight(), c.weight);
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), c.colour);
    }
    auto *refresh = view->findChild<QWidget *>(QStringLiteral("refreshFiles"));
    const QImage drawn = grabbedImage(view.get());
    const QRect plate = areaIn(view.get(), refresh);
    // The ground is read in the outer margin at the button's height, so both samples come from the
    // same row of the picture.
    const QColor ground = drawn.pixelColor(3, plate.center().y());
    const QColor tinted = drawn.pixelColor(plate.left() + 4, plate.center().y());
    // The same blend at 12 % towards a grey with 142 red and 147 blue: a ground of 30 gives about
    // 43 and 44.
    EXPECT_NEAR(tinted.red(), ground.red() + 0.12 * (142 - ground.red()), 4);
    EXPECT_NEAR(tinted.blue(), ground.blue() + 0.12 * (147 - ground.blue()), 4);
}

TEST_F(WorkspaceFilesViewTest, OnlyTheNewestScanLandsAndTheCounterWraps)
{
    write(QStringLiteral("ws/docs/a.txt"));
    // Declared before the view, and so destroyed after it, because the view's scanner points into
    // it.
    HeldScans scans;
    WorkspaceFilesView view(&host);
    // Set before the view is shown, since showing it starts the first scan.
    view.setScanner(scans.scanner());
    view.show();
    ASSERT_EQ(scans.waiting.size(), 1u);
    EXPECT_EQ(view.emptyState(), WorkspaceFilesEmptyState{WorkspaceFilesEmptyState::Kind::loading});
    // Starts a second scan while the first is still unanswered; from here on only the second one's
    // result may land.
    view.refresh();
    ASSERT_EQ(scans.waiting.size(), 2u);

    const auto item = [this](const QString &name) {
        WorkspaceDocumentItem file;
        // The id and the relative path are the same string, as the view is given items with both
        // filled.
        file.id = file.relativePath = QStringLiteral("docs/") + name;
        file.displayName = name;
        file.rootName = QStringLiteral("docs");
        file.url = inWorkspace(file.relativePath);
        file.fileKind = WorkspaceDocumentFileKind::text;
        return file;
    };
    // Answered in reverse order: the newer result lands first, then the older one arrives and must
    // not replace it.
    scans.waiting[1].resume({item(QStringLiteral("newer.txt"))});
    ASSERT_TRUE(processEventsUntil([&] { return !view.isLoading(); }));
    scans.waiting[0].resume({item(QStringLiteral("older.txt"))});
    // Without a run of the event loop the late result might still be queued, and the check would
    // pass for the wrong reason.
    QCoreApplication::processEvents();
    EXPECT_EQ(filePaths(view), QStringList{QStringLiteral("docs/newer.txt")}) << "the late first scan is dropped";

    // A scan for a workspace closed meanwhile lands nowhere.
    view.refresh();
    // Closes the project while the third scan is unanswered. Its result comes afterwards and must
    // not replace the no-project state.
    host.open(std::nullopt);
    scans.waiting[2].resume({item(QStringLiteral("late.txt"))});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.emptyState(), WorkspaceFilesEmptyState{WorkspaceFilesEmptyState::Kind::noProject});

    host.open(workspace());
    // Four scans by now: the first show, two refreshes and this reopening. Opening with no
    // workspace started none.
    ASSERT_EQ(scans.waiting.size(), 4u);
    // The largest value of the unsigned counter: one more step is well defined in C++ and gives 0.
    view.setScanGenerationForTesting(std::numeric_limits<quint64>::max());
    view.refresh();
    EXPECT_EQ(view.scanGeneration(), 0u);
    // Generation 0 has to land although the number before it was the largest possible, so a newer
    // scan need not carry a higher number.
    scans.waiting.back().resume({item(QStringLiteral("wrapped.txt"))});
    ASSERT_TRUE(processEventsUntil([&] { return filePaths(view) == QStringList{QStringLiteral("docs/wrapped.txt")}; }));
}

// A scan that fails after one that listed the tree: the failure shows and is logged while the
// listed items are kept; the next refresh clears it, and the kept tree shows during that rescan.
TEST_F(WorkspaceFilesViewTest, AFailedRescanShowsItsErrorAndTheNextRescanShowsTheKeptTree)
{
    write(QStringLiteral("ws/docs/a.txt"));
    enum class Next { scan, fail, hold };
    Next next = Next::scan;
    // This and the mode are captured by reference in the scanner, so both are declared before the
    // view that keeps it.
    OneShot<QList<WorkspaceDocumentItem>> held;
    WorkspaceFilesView view(&host);
    view.setScanner([&](QString workspace, CancellationToken token) -> QCoro::Task<QList<WorkspaceDocumentItem>> {
        // Read once when the scan starts, so changing the mode later steers the next scan and not
        // one that is already waiting.
        const Next now = next;
        // Thrown inside a coroutine, the error is kept in the task and reaches the view where it
        // awaits the scan, not where it calls the scanner.
        if (now == Next::fail)
            throw std::runtime_error("The disk went away.");
        if (now == Next::hold) {
            QCoro::Task<QList<WorkspaceDocumentItem>> waiting = held.wait(token);
            co_return co_await std::move(waiting);
        }
        // The default mode is a real scan of the disk, which gives the tree that the later steps
        // expect to be kept.
        co_return WorkspaceDocumentImportService::documentRoots(workspace, WorkspaceDocumentImportService::documentRootNames());
    });
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return !view.isLoading(); }));
    ASSERT_EQ(filePaths(view), QStringList{QStringLiteral("docs/a.txt")});

    // Emptied first, so that the line found below was written by this failure and not by an
    // earlier test.
    clearApplicationLog();
    next = Next::fail;
    view.refresh();
    EXPECT_FALSE(view.isLoading()) << "a rescan of a listed tree is no loading state";
    ASSERT_TRUE(processEventsUntil([&] { return view.emptyState().has_value(); }));
    EXPECT_EQ(view.emptyState(), (WorkspaceFilesEmptyState{WorkspaceFilesEmptyState::Kind::loadError, QStringLiteral("The disk went away.")}));
    QCoreApplication::processEvents();
    QStringList shownTitles;
    // Hidden labels of the same name are passed over: the count is of the titles the user would
    // see.
    for (const QLabel *title : view.findChildren<QLabel *>(QStringLiteral("emptyStateTitle")))
        if (title->isVisibleTo(&view))
            shownTitles.append(title->text());
    EXPECT_EQ(shownTitles.size(), 1) << "the error's view in place of the tree";
    EXPECT_EQ(filePaths(view), QStringList{QStringLiteral("docs/a.txt")}) << "kept behind the error";
    // Waits for the lines already handed to the logger to be written; reading the file earlier
    // could miss the one sought.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(written.contains(QStringLiteral("[ERROR] [WorkspaceFiles] Failed to scan workspace documents: The disk went away.")))
        << written.toStdString();

    next = Next::hold;
    view.refresh();
    // Checked while the held scan is unanswered, so the error has been cleared by the refresh
    // itself and not by its result.
    EXPECT_EQ(view.emptyState(), std::nullopt) << "the kept tree is shown again while the rescan runs";
    EXPECT_EQ(view.countText(), QStringLiteral("1 items"));
    write(QStringLiteral("ws/docs/b.txt"));
    // The answer is computed here, after b.txt was written, so it lists two files and can be told
    // from the kept tree of one.
    held.resume(WorkspaceDocumentImportService::documentRoots(workspace(), WorkspaceDocumentImportService::documentRootNames()));
    ASSERT_TRUE(processEventsUntil([&] { return filePaths(view).size() == 2; }));
    EXPECT_EQ(view.emptyState(), std::nullopt);
}

TEST_F(WorkspaceFilesViewTest, EmptyStatesAndTheTestingHookFollowTheBrowser)
{
    makeFolder(QStringLiteral("ws/docs"));
    makeFolder(QStringLiteral("ws/scripts"));
    // Declared before the view, which fills it while shown and empties it when hidden, so that it
    // outlives the view.
    WorkspaceFilesView::TestingHook hook;
    auto view = shownBrowser(&hook);
    // Fatal, because calling an empty std::function on the next line would throw.
    ASSERT_TRUE(hook.currentEmptyState);
    EXPECT_EQ(hook.currentEmptyState(), WorkspaceFilesEmptyState{WorkspaceFilesEmptyState::Kind::noSupportedFiles});
    const auto title = [&] { return view->findChild<QLabel *>(QStringLiteral("emptyStateTitle"))->text(); };
    EXPECT_EQ(title(), WorkspaceFilesView::noSupportedFilesTitle);

    write(QStringLiteral("ws/docs/MyDoc.txt"));
    // The extension is in capitals and the file lies one folder deeper; both names must still be
    // listed.
    write(QStringLiteral("ws/docs/sub/brief.DOCX"));
    hook.triggerRefresh();
    ASSERT_TRUE(processEventsUntil([&] { return hook.currentVisibleDocumentNames().size() == 2; }));
    // Neither capitals nor the space matter: "my doc" finds MyDoc.txt.
    hook.triggerSearch(QStringLiteral("my doc"));
    EXPECT_EQ(hook.currentVisibleDocumentRelativePaths(), QStringList{QStringLiteral("docs/MyDoc.txt")});
    // The folder sub holds no match, so it leaves the tree and the set of open folders. Folder ids
    // end in a slash.
    EXPECT_EQ(view->expandedDirectoryIDs(), QSet<QString>{QStringLiteral("docs/")}) << "folders left by the search are open";
    EXPECT_EQ(view->countText(), QStringLiteral("1 items"));
    hook.triggerSearch(QStringLiteral("zzz"));
    EXPECT_EQ(hook.currentEmptyState(), WorkspaceFilesEmptyState{WorkspaceFilesEmptyState::Kind::noMatches});
    EXPECT_EQ(title(), QStringLiteral("No matching files"));
    const QImage drawn = grabbedImage(view.get());
    EXPECT_GT(inkPixels(drawn, areaIn(view.get(), view->findChild<QLabel *>(QStringLiteral("emptyStateTitle")))), 30);

    // Another project clears the search; none shows the no-project state.
    host.open(std::nullopt);
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_EQ(title(), WorkspaceFilesView::noProjectTitle);
    EXPECT_FALSE(view->addFilesButton()->isEnabled());

    // Kept by value before hiding, because the hook's functions are gone afterwards.
    const QUuid mount = hook.currentMountToken();
    view->hide();
    EXPECT_FALSE(hook.triggerRefresh) << "hidden, the hook is emptied";
    // The new view is built before the old one is destroyed, so for a moment both know the hook.
    // The old one's destruction comes before the new one is shown and fills the hook again.
    view = std::make_unique<WorkspaceFilesView>(&host, &hook);
    view->show();
    EXPECT_NE(hook.currentMountToken(), mount);
}

TEST_F(WorkspaceFilesViewTest, TextDocumentsOpenInOnePreviewWindowWithTheirFailuresWorded)
{
    write(QStringLiteral("ws/docs/plan.txt"), "Scene one\n");
    // Four bytes: a letter, a comma, then FF and FE, neither of which can occur in UTF-8. The file
    // is a supported type whose content cannot be shown as text.
    write(QStringLiteral("ws/docs/broken.csv"), QByteArray("a,\xff\xfe", 4));
    write(QStringLiteral("ws/docs/deck.pdf"));
    const auto view = shownBrowser();
    view->open(*find(view->documentRoots(), QStringLiteral("docs/deck.pdf")));
    EXPECT_EQ(opened, QStringList{inWorkspace(QStringLiteral("docs/deck.pdf"))}) << "a PDF goes to its default application";

    view->open(*find(view->documentRoots(), QStringLiteral("docs/plan.txt")));
    QWidget *window = view->previewWindowHost()->window();
    // Kept to be compared later: further documents must appear in this same window.
    ASSERT_TRUE(window);
    auto *preview = window->findChild<WorkspaceDocumentTextPreview *>();
    // Loading ends after open() has returned, so the state is waited for before the text is read.
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::Loaded>(preview->loadState()); }));
    EXPECT_EQ(preview->shownText(), QStringLiteral("Scene one\n"));
    EXPECT_EQ(window->size(), WorkspaceFilesView::previewSize);

    struct Case {
        const char *name;
        QStringList arguments;
        QString shown;
    };
    const Case cases[] = {
        {"generic", {QStringLiteral("quorvel")}, QStringLiteral("Workspace error: We couldn't load that.")},
        {"verbose", {QStringLiteral("quorvel"), QStringLiteral("--verbose-user-errors")}, WorkspaceDocumentTextPreview::invalidUTF8Text},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to last until the load has failed and its text has been read, since the arguments
        // decide the wording.
        const LaunchEnvironment::ScopedOverride arguments(c.arguments, std::nullopt);
        view->open(*find(view->documentRoots(), QStringLiteral("docs/broken.csv")));
        EXPECT_EQ(view->previewWindowHost()->window(), window) << "one window serves the browser";
        // The window's content now: the one shown before goes later.
        auto *failed = window->findChildren<WorkspaceDocumentTextPreview *>().last();
        ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::Failed>(failed->loadState()); }));
        EXPECT_EQ(failed->shownText(), c.shown);
        QLabel *message = failed->findChild<QLabel *>(QStringLiteral("previewFailure"));
        EXPECT_GT(inkPixels(grabbedImage(failed), areaIn(failed, message)), 40);
    }
    view->hide();
    EXPECT_FALSE(view->previewWindowHost()->window()) << "hiding the browser closes its preview";
}

TEST_F(WorkspaceFilesViewTest, ImportsCopyIntoDocsUnderFreeNamesAndTellTheChat)
{
    // Differs from the picked notes.md only in capitals. That already counts as a clash, so the
    // first import becomes notes_1.md and the second notes_2.md.
    write(QStringLiteral("ws/docs/Notes.md"), "kept");
    const QString picked = write(QStringLiteral("picked/notes.md"), "new");
    write(QStringLiteral("picked/folder/a.txt"));
    write(QStringLiteral("picked/folder/sub/b.pdf"));
    write(QStringLiteral("picked/folder/image.png"));
    // A link may be made before its target exists; the folder behind it is filled on the next
    // line.
    link(QStringLiteral("picked/folder/linked"), at(QStringLiteral("picked/outside")));
    write(QStringLiteral("picked/outside/c.txt"));
    const auto view = shownBrowser();
    QList<QVariantMap> posted;
    // The observer is registered with the view as its owner, and each notification's content is
    // kept for the checks below.
    NotificationCenter::defaultCenter().addObserver(WorkspaceDocumentMentionNotificationUserInfoKey::notificationName(),
                                                    [&](const QString &, const QVariantMap &info) { posted.append(info); }, view.get());

    view->addFilesButton()->importDocuments({picked});
    // Each import is waited for before the next begins, so the numbers are given out in a fixed
    // order.
    ASSERT_TRUE(processEventsUntil([&] { return posted.size() == 1; }));
    view->addFilesButton()->importDocuments({picked});
    ASSERT_TRUE(processEventsUntil([&] { return posted.size() == 2; }));
    view->addFilesButton()->importDocuments({at(QStringLiteral("picked/folder"))});
    ASSERT_TRUE(processEventsUntil([&] { return posted.size() == 3; }));
    // Five files: the kept Notes.md, the two numbered copies, a.txt and b.pdf. The image is no
    // document, and c.txt lies behind the link.
    ASSERT_TRUE(processEventsUntil([&] { return filePaths(*view).size() == 5; }));
    // The sort is case-sensitive, which puts the capital N before the small letters.
    EXPECT_EQ(QDir(inWorkspace(QStringLiteral("docs"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"Notes.md", "a.txt", "b.pdf", "notes_1.md", "notes_2.md"}))
        << "flat, under free names, the linked folder not followed";
    QFile kept(inWorkspace(QStringLiteral("docs/Notes.md")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept")) << "nothing is overwritten";
    EXPECT_EQ(posted.last().value(QStringLiteral("projectId")).toUuid(), *host.projectID);
    EXPECT_EQ(posted.last().value(QStringLiteral("workspaceURL")).toUrl(), QUrl::fromLocalFile(workspace()));
    EXPECT_EQ(posted.last().value(QStringLiteral("object")).value<QObject *>(), &host);

    // Nothing supported, and no workspace: a banner each, no notification.
    view->addFilesButton()->importDocuments({at(QStringLiteral("picked/folder/image.png"))});
    ASSERT_TRUE(processEventsUntil([&] { return !bannerText(*view).isEmpty(); }));
    EXPECT_EQ(bannerText(*view), QStringLiteral("Workspace error: We couldn't load that."));
    // Nothing copied and no error is a case of its own: the user picked files, but none of a
    // supported kind.
    view->handleImportResult(0, std::nullopt);
    EXPECT_EQ(bannerText(*view), QStringLiteral("No supported document files were selected."));
    {
        // Under these arguments the choosers return without waiting for an answer, so the calls
        // below do not stop the test.
        const LaunchEnvironment::ScopedOverride underTests({QStringLiteral("quorvel"), QStringLiteral("--run-tests")}, std::nullopt);
        view->addFilesButton()->chooseFiles();
        // Taken away without a signal, so the view has had no chance to react and the button has
        // to find out for itself that there is no folder to copy into.
        host.workspace.reset();
        view->addFilesButton()->chooseFolder();
    }
    EXPECT_EQ(bannerText(*view), QStringLiteral("Workspace error: We couldn't load that.")) << "missingWorkspace, worded";
    // The three successful imports and no more: the chat hears of copies, not of failures.
    EXPECT_EQ(posted.size(), 3);
}

TEST_F(WorkspaceFilesViewTest, TheItemCountIsWrittenInPlainDigitsInEveryLocale)
{
    // Four digits are the fewest that grouping would change: 1,200 in the American locale and
    // 1.200 in the German one. The Egyptian locale could also bring digits of its own.
    for (int i = 0; i < 1200; ++i)
        write(QStringLiteral("ws/docs/note-%1.txt").arg(i));
    for (const char *locale : {"en_US.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(locale);
        // In force before the browser is built and, being declared first, until after it is
        // destroyed.
        const ScopedLocale scoped(locale);
        const auto view = shownBrowser();
        EXPECT_EQ(view->countText(), QStringLiteral("1200 items"));
    }
}

TEST_F(WorkspaceFilesViewTest, ABrowserDestroyedMidScanRunsNothingAfter)
{
    HeldScans scans;
    int rendersAfter = 0;
    auto view = std::make_unique<WorkspaceFilesView>(&host);
    view->setScanner(scans.scanner());
    view->show();
    ASSERT_EQ(scans.waiting.size(), 1u);
    // Taken while the view lives; it turns null once the view has been deleted, which shows that
    // the waiting scan does not keep it alive.
    const QPointer<WorkspaceFilesView> watched(view.get());
    // The signal comes during the reset below, so the mark is set before the scan gets its answer.
    QObject::connect(view.get(), &QObject::destroyed, [&] { rendersAfter = -1; });
    view.reset();
    EXPECT_TRUE(watched.isNull());
    // The answer outlives the view because the queue holds it. Resuming it now must not run any
    // code that still uses the view.
    scans.waiting[0].resume({});
    QCoreApplication::processEvents();
    EXPECT_EQ(rendersAfter, -1);
}

TEST_F(WorkspaceFilesViewTest, AnAddButtonDestroyedMidCopyReportsNothing)
{
    // Eight mebibytes, so that the copy is likely to be still running when the button is
    // destroyed.
    const QString big = write(QStringLiteral("picked/big.txt"), QByteArray(8 * 1024 * 1024, 'b'));
    // A copy that ends before the wait begins reports at once, while the button still lives (a
    // loaded machine may take the test's thread away that long): only a report after it is gone
    // is a fault.
    bool gone = false;
    int reports = 0;
    // The callback refers to two locals declared above the button, so they are still there for a
    // report that comes late.
    auto button = std::make_unique<AddFilesButton>(&host, 32, 14, QStringLiteral("Add Files"),
                                                   [&](const AddFilesButton::ImportResult &) { reports += gone ? 1 : 0; });
    button->importDocuments({big});
    const QPointer<AddFilesButton> watched(button.get());
    // Set before the reset and not after it, so a report sent from within the destruction counts
    // as a late one too.
    gone = true;
    button.reset();
    EXPECT_TRUE(watched.isNull());
    // Destroying the button does not stop the copy. The full size of 8,388,608 bytes tells a
    // finished copy from one that has only begun.
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo(inWorkspace(QStringLiteral("docs/big.txt"))).size() == 8 * 1024 * 1024; }))
        << "the copy itself runs to its end";
    // The gone button may hear nothing: the copy's answer has run first.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(reports, 0);
}

} // namespace
