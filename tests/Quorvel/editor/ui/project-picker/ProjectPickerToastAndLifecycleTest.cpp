#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"
#include "Quorvel/editor/ui/project-picker/DamagedProjectCard.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/LoggingService.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"
#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerFixture.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/WidgetPixels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QPointer>

#include <sys/stat.h>

#include <array>
#include <functional>

#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerViewTestKit.h"

namespace quorvel {
namespace {

TEST_F(ProjectPickerViewTest, ANewerToastReplacesTheShownOneAndRestartsItsTime)
{
    auto picker = makePicker(false);
    picker->notices().presentPickerToast(QStringLiteral("First"), QStringLiteral("xmark.circle.fill"));
    clock->advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    picker->notices().presentPickerToast(QStringLiteral("Second"), QStringLiteral("checkmark.icloud.fill"));
    ASSERT_TRUE(picker->notices().toastView());
    EXPECT_EQ(picker->notices().toastView()->message(), "Second");
    clock->advance(std::chrono::milliseconds(1500));
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(picker->notices().showPickerToast()) << "the first toast's time does not hide the second";
    clock->advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->notices().showPickerToast(); }));
    EXPECT_FALSE(picker->notices().pickerToastMessage());
    EXPECT_FALSE(picker->notices().toastView());
}

// The toast fades in over the platform's default ease-in-out and, when its time is up, fades out
// with its text before it leaves; the page under it is drawn all the while.
TEST_F(ProjectPickerViewTest, TheToastFadesInAndOutOverThePage)
{
    auto picker = makePicker(false);
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    picker->notices().presentPickerToast(QStringLiteral("Could not sync Old Cut"), QStringLiteral("exclamationmark.triangle.fill"));
    ToastView *toast = picker->notices().toastView();
    ASSERT_TRUE(toast);
    const QRect area(toast->mapTo(picker.get(), toast->bubbleRect().toRect().topLeft()), toast->bubbleRect().toRect().size());
    // The bubble itself, not its shadow's room, stands centred 24 above the page's bottom.
    EXPECT_EQ(area.bottom() + 1, picker->height() - 24);
    EXPECT_LE(std::abs(area.center().x() - picker->width() / 2), 1);
    // How many pixels of the bubble's place differ from the page alone.
    const QImage pageAlone = picker->grab(area).toImage();
    const auto changed = [&] {
        const QImage now = picker->grab(area).toImage();
        int count = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                count += std::abs(now.pixelColor(x, y).lightness() - pageAlone.pixelColor(x, y).lightness()) > 8;
        return count;
    };
    EXPECT_EQ(toast->presence(), 0);
    time.advance(std::chrono::milliseconds(175));
    EXPECT_NEAR(toast->presence(), 0.5, 0.01);
    time.advance(std::chrono::milliseconds(175));
    EXPECT_EQ(toast->presence(), 1);
    EXPECT_TRUE(processEventsUntil([&] { return changed() > area.width() * 2; }, std::chrono::seconds(1)))
        << "its text and symbol drawn over the page once in";

    const QPointer<ToastView> leaving = toast;
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(processEventsUntil([&] { return !picker->notices().showPickerToast(); }));
    EXPECT_FALSE(picker->notices().toastView());
    ASSERT_EQ(picker->notices().leavingToastView(), leaving.data()) << "still fading out";
    EXPECT_EQ(leaving->message(), QStringLiteral("Could not sync Old Cut"));
    time.advance(std::chrono::milliseconds(175));
    EXPECT_NEAR(leaving->presence(), 0.5, 0.01);
    time.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(processEventsUntil([&] { return leaving.isNull(); }));
    EXPECT_TRUE(processEventsUntil([&] { return changed() == 0; }, std::chrono::seconds(1)));
}

TEST_F(ProjectPickerViewTest, APickerDestroyedWhileASyncWaitsRunsNothingAfter)
{
    const Project project = storedPickerProject(QStringLiteral("Goes On"));
    auto picker = makePicker();
    int changesAfterTeardown = 0;
    bool tornDown = false;
    QObject::connect(picker.get(), &ProjectPickerView::stateChanged, [&] { changesAfterTeardown += tornDown; });
    picker->cloud().syncLocalProjectToCloud(entryNamed(*picker, QStringLiteral("Goes On")));
    tornDown = true;
    picker.reset();
    // The owner's sync goes on to its end; the picker's frame is gone.
    ASSERT_TRUE(processEventsUntil([&] { return quorvel::testing::fileBytes(AppDataPaths::workspaceDirectory(project.id) + "/.cloud_project") ==
                                                "proj-1" &&
                                                !model->cloud().isCreatingBackup; },
                                   std::chrono::seconds(60)));
    EXPECT_EQ(changesAfterTeardown, 0);
}

// The project loads that ran to their end and wrote their line to the log.
qsizetype finishedProjectLoads()
{
    LoggingService::drain();
    const QString log = QString::fromUtf8(quorvel::testing::fileBytes(LoggingService::logFilePath()));
    return log.count(QRegularExpression(QStringLiteral("\\[ProjectManagerService\\] ✓ Loaded \\d+ project\\(s\\) from workspace truth")));
}

// A picker closed while it loads a library takes its load with it: the load reads no project past
// the one in hand, where it used to go on through every project for nobody, holding what it read
// until the last.
TEST_F(ProjectPickerViewTest, APickerClosedWhileItLoadsEndsItsLoad)
{
    for (int index = 0; index < 40; ++index)
        storedPickerProject(QStringLiteral("Library %1").arg(index));
    const qsizetype finishedBefore = finishedProjectLoads();
    ProjectPickerView::Options options;
    options.clock = clock;
    options.presentsModalWindows = false;
    auto picker = std::make_unique<ProjectPickerView>(host.get(), std::move(options));
    picker->resize(1200, 1400);
    picker->show();
    ASSERT_TRUE(picker->inventories().isLoading());
    picker.reset();

    // However long a load would take on a busy machine: what it left running ends.
    ASSERT_TRUE(backgroundWorkSettled(std::chrono::minutes(5)));
    EXPECT_EQ(finishedProjectLoads(), finishedBefore);
}

TEST_F(ProjectPickerViewTest, APickerClosedWhileARestoreIsPreparedEndsTheOwnersRestoreAndRunsNothingAfter)
{
    const Project project = storedPickerProject(QStringLiteral("Left Open"));
    ASSERT_TRUE(testing::runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    writeCloudTestFile(AppDataPaths::workspaceDirectory(project.id) + "/notes.txt", "edited locally");
    cloud.setInventory({inventoryRecord("proj-1", "Left Open")});
    QStringList warnings;
    LogSink::install([&](LogSink::Level level, const QString &, const QString &message) {
        if (level >= LogSink::Level::warning)
            warnings.append(message);
    });
    auto picker = makePicker();
    ASSERT_EQ(picker->inventories().cloudRows().size(), 1);
    int changesAfterTeardown = 0;
    bool tornDown = false;
    QObject::connect(picker.get(), &ProjectPickerView::stateChanged, [&] { changesAfterTeardown += tornDown; });

    picker->cloud().restoreCloudRow(picker->inventories().cloudRows().first());
    // The view model's restore has begun: the safety push runs lakectl, a real child process.
    ASSERT_TRUE(processEventsUntil([&] { return model->cloud().isRestoringBackup; }));
    ASSERT_FALSE(picker->cloud().isDestructiveRestoreConfirmationPresented());
    const QPointer<ProjectPickerView> gone(picker.get());
    tornDown = true;
    picker.reset();
    EXPECT_TRUE(gone.isNull());

    // The preparation lands in the view model and answers that the local project is ahead: with
    // nobody left to confirm, the owner's restore is ended and the local edit stays.
    ASSERT_TRUE(processEventsUntil([&] { return !model->cloud().isRestoringBackup; }, std::chrono::seconds(60)));
    ASSERT_TRUE(backgroundWorkSettled());
    LogSink::install({});
    EXPECT_FALSE(model->cloud().activeCloudBackupProjectDisplayName);
    EXPECT_EQ(quorvel::testing::fileBytes(AppDataPaths::workspaceDirectory(project.id) + "/notes.txt"), "edited locally");
    EXPECT_EQ(changesAfterTeardown, 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(ProjectPickerViewTest, LoadsWaitInArrivalOrderAndACancelledWaiterStillWritesItsFileButCachesNothing)
{
    // Three permits held here: the views' loads take the fourth one at a time, in order.
    for (int held = 0; held < 3; ++held)
        testing::runTask(ProjectThumbnails::loadLimiter().acquire());
    QList<Project> projects;
    std::vector<std::unique_ptr<ProjectThumbnailView>> views;
    for (int i = 0; i < 5; ++i) {
        projects.append(Project::newEmpty(QStringLiteral("p%1").arg(i)));
        views.push_back(std::make_unique<ProjectThumbnailView>(projects.last()));
    }
    for (auto &view : views)
        view->appear();
    views[2]->disappear();                   // left the grid while waiting
    QPointer<ProjectThumbnailView> gone = views[3].get();
    views[3].reset();                        // destroyed while waiting

    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(projects.begin(), projects.end(), [](const Project &p) {
            return !Project::decodedThumbnail(quorvel::testing::fileBytes(p.thumbnailCachePath())).isNull();
        });
    }));
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(modificationNanoseconds(projects[i - 1].thumbnailCachePath()),
                  modificationNanoseconds(projects[i].thumbnailCachePath()));
    }
    ASSERT_TRUE(processEventsUntil([&] { return views[4]->thumbnailImage().has_value(); }));
    EXPECT_TRUE(views[0]->thumbnailImage());
    EXPECT_FALSE(views[2]->thumbnailImage()) << "not drawn into a card that left";
    EXPECT_FALSE(ProjectThumbnails::cache().contains(views[2]->key())) << "nor cached: its file is there for the next load";
    EXPECT_TRUE(ProjectThumbnails::cache().contains(views[0]->key()));
    EXPECT_FALSE(gone);
    for (int held = 0; held < 3; ++held)
        ProjectThumbnails::loadLimiter().release();
    EXPECT_EQ(ProjectThumbnails::loadLimiter().activeCount(), 0);

    // A view made for a cached project draws it from its first frame and loads nothing.
    ProjectThumbnailView again(projects[0]);
    EXPECT_TRUE(again.thumbnailImage());
    again.appear();
    EXPECT_FALSE(again.isWaitingForLoad());

    // A damaged file is read as it is: no picture, nothing cached, the file left unchanged.
    const Project damaged = Project::newEmpty(QStringLiteral("damaged"));
    damaged.saveThumbnailToCache("not a picture");
    ProjectThumbnailView placeholder(damaged);
    placeholder.appear();
    ASSERT_TRUE(processEventsUntil([&] { return !placeholder.isWaitingForLoad(); }));
    EXPECT_FALSE(placeholder.thumbnailImage());
    EXPECT_FALSE(ProjectThumbnails::cache().contains(placeholder.key()));
    EXPECT_EQ(quorvel::testing::fileBytes(damaged.thumbnailCachePath()), "not a picture");
}

// The landing hero over a window of a light palette: the card's glows and outline, the logo and
// the gradient wordmark are drawn, and the page keeps its dark fields and light text.
TEST_F(ProjectPickerViewTest, TheHeroIsDrawnInTheApplicationsAppearanceWhateverThePaletteAround)
{
    QWidget window;
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    window.setPalette(light);
    ProjectPickerView::Options options;
    options.isLandingPage = true;
    options.clock = clock;
    options.presentsModalWindows = false;
    auto *picker = new ProjectPickerView(host.get(), std::move(options), &window);
    window.resize(1200, 1000);
    picker->resize(1200, 1000);
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return !picker->inventories().isLoading() && !picker->inventories().isLoadingCloudInventory(); }));
    const QImage grab = picker->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QWidget *hero = picker->findChild<QWidget *>(QStringLiteral("hero"));
    const QWidget *logo = picker->findChild<QWidget *>(QStringLiteral("heroLogo"));
    ASSERT_TRUE(hero && logo);
    EXPECT_EQ(logo->size(), QSize(230, 230));
    const QPoint heroAt = hero->mapTo(picker, QPoint(0, 0));
    // The cyan glow of the top-leading corner over the dark blue card.
    const QColor glow = grab.pixelColor(heroAt + QPoint(30, 30));
    EXPECT_GT(glow.blue(), glow.red() + 40) << glow.name().toStdString();
    const QColor far = grab.pixelColor(heroAt + QPoint(hero->width() / 2, hero->height() - 8));
    EXPECT_LT(far.lightness(), glow.lightness()) << "the glow fades away from its corner";
    // The logo's violet ring and cyan handle, bright near the centre, faded at the corners.
    const QRect logoArea(logo->mapTo(picker, QPoint(0, 0)), logo->size());
    int bright = 0;
    for (int y = logoArea.top(); y <= logoArea.bottom(); ++y)
        for (int x = logoArea.left(); x <= logoArea.right(); ++x)
            if (const QColor c = grab.pixelColor(x, y); c.blue() > 150 && c.blue() > c.red() + 20)
                ++bright;
    EXPECT_GT(bright, 1500);
    const QColor corner = grab.pixelColor(logoArea.topLeft() + QPoint(8, 8));
    EXPECT_LT(std::abs(corner.lightness() - grab.pixelColor(heroAt + QPoint(hero->width() - 8, 40)).lightness()), 30);
    // The wordmark runs from white to a light blue.
    const QWidget *wordmark = picker->findChild<QWidget *>(QStringLiteral("wordmark"));
    ASSERT_TRUE(wordmark);
    const QRect markArea(wordmark->mapTo(picker, QPoint(0, 0)), wordmark->size());
    int inked = 0;
    for (int y = markArea.top(); y <= markArea.bottom(); ++y)
        for (int x = markArea.left(); x <= markArea.right(); ++x)
            inked += grab.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    EXPECT_GT(inked, 40);

    // The page's own appearance, not the window's light one.
    EXPECT_LT(picker->palette().color(QPalette::Window).lightness(), 60);
    EXPECT_GT(picker->searchField()->palette().color(QPalette::Text).lightness(), 200);
    const QRect field(picker->searchField()->mapTo(picker, QPoint(0, 0)), picker->searchField()->size());
    EXPECT_LT(grab.pixelColor(field.center()).lightness(), 80) << "the search field stays dark";
}

TEST_F(ProjectPickerViewTest, TheEmptyViewGlowsBehindItsSymbolAndTheNoMatchViewIsPlainer)
{
    const auto stateParts = [](const ProjectPickerView &picker) {
        const auto *symbol = picker.findChild<QWidget *>(QStringLiteral("stateSymbol"));
        const auto *title = picker.findChild<QLabel *>(QStringLiteral("stateTitle"));
        const auto *message = picker.findChild<QLabel *>(QStringLiteral("stateMessage"));
        EXPECT_TRUE(symbol && title && message);
        return std::tuple{symbol, title, message};
    };
    const auto top = [](const QWidget *widget) { return widget->mapTo(widget->window(), QPoint(0, 0)).y(); };
    const auto bottom = [&](const QWidget *widget) { return top(widget) + widget->height(); };

    auto picker = makePicker();
    {
        auto [symbol, title, message] = stateParts(*picker);
        ASSERT_TRUE(symbol && title && message);
        EXPECT_EQ(title->text(), QStringLiteral("No Projects on This Mac"));
        // The symbol's room is the 100-point disc; 20 below it the title, 8 below that the message.
        const QWidget *disc = symbol->parentWidget();
        EXPECT_EQ(disc->size(), QSize(100, 100));
        EXPECT_EQ(top(title) - bottom(disc), 20);
        EXPECT_EQ(top(message) - bottom(title), 8);
        // The glow: bluer inside the disc beside the symbol than the page well beside it, and
        // fading out past the disc's edge.
        const QImage grab = picker->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint centre = disc->mapTo(picker.get(), disc->rect().center());
        const QColor glow = grab.pixelColor(centre + QPoint(0, 44));
        const QColor page = grab.pixelColor(centre + QPoint(180, 0));
        EXPECT_GT(glow.blue(), page.blue() + 8) << glow.name().toStdString() << " " << page.name().toStdString();
        EXPECT_GT(glow.green(), page.green() + 5);
        const QColor edge = grab.pixelColor(centre + QPoint(78, 0));
        EXPECT_LT(std::abs(edge.blue() - page.blue()), 3) << "gone within the blur past the edge";
    }

    // With a project present, a search that matches none shows the no-match view.
    storedPickerProject(QStringLiteral("Holiday"));
    picker->refreshProjects();
    ASSERT_TRUE(processEventsUntil([&] { return !picker->inventories().isLoading() && picker->inventories().localEntries().size() == 1; }));
    picker->inventories().setSearchText(QStringLiteral("nothing like it"));
    ASSERT_TRUE(processEventsUntil([&] {
        const auto *title = picker->findChild<QLabel *>(QStringLiteral("stateTitle"));
        const auto *message = picker->findChild<QLabel *>(QStringLiteral("stateMessage"));
        // Shown and laid out.
        return title && title->text() == QStringLiteral("No local projects match your search") && message
               && message->isVisible() && top(message) > top(title);
    }));
    auto [symbol, title, message] = stateParts(*picker);
    ASSERT_TRUE(symbol && title && message);
    EXPECT_EQ(top(title) - bottom(symbol), 16);
    EXPECT_EQ(top(message) - bottom(title), 6);
    EXPECT_EQ(title->font(), PickerPainting::pickerFont(17, QFont::DemiBold));
    EXPECT_NEAR(message->palette().color(QPalette::WindowText).alphaF(), 0.55, 0.01);
    EXPECT_GE(symbol->parentWidget()->height(), 320) << "the view is at least 320 high";
    const QImage grab = picker->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint beside = symbol->mapTo(picker.get(), QPoint(symbol->width() + 30, symbol->height() / 2));
    const QColor page = grab.pixelColor(beside + QPoint(150, 0));
    EXPECT_LT(std::abs(grab.pixelColor(beside).blue() - page.blue()), 3) << "no glow";

    // As drawn, the symbol, title and message keep their lines' heights and stand together, 16
    // and 6 apart, centred in the view: where their ink lies in the grab.
    const QRect view = testing::rectIn(picker.get(), symbol->parentWidget());
    const QList<std::pair<int, int>> runs = testing::lightRowRuns(grab, view, 120);
    ASSERT_EQ(runs.size(), 3) << "the symbol, the title and the message";
    struct Line {
        QFont font;
        QString text;
    };
    const Line lines[] = {{PickerPainting::pickerFont(36, QFont::Medium), PickerPainting::glyph(QStringLiteral("magnifyingglass"))},
                          {PickerPainting::pickerFont(17, QFont::DemiBold), title->text()},
                          {PickerPainting::pickerFont(14), message->text()}};
    const int gaps[] = {16, 6, 0};
    double column = 0;
    for (int i = 0; i < 3; ++i)
        column += QFontMetrics(lines[i].font).height() + gaps[i];
    double lineTop = view.top() + (view.height() - column) / 2;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i].text.toStdString());
        const QFontMetricsF metrics(lines[i].font);
        const QRectF ink = metrics.tightBoundingRect(lines[i].text);
        // Within the antialiased edge the grab's ink fades under the threshold.
        EXPECT_NEAR(runs[i].first, lineTop + metrics.ascent() + ink.top(), 3);
        EXPECT_NEAR(runs[i].second, lineTop + metrics.ascent() + ink.bottom(), 3);
        lineTop += QFontMetrics(lines[i].font).height() + gaps[i];
    }
}

} // namespace
} // namespace quorvel
