// The user's export as the editor offers it: the save dialog answered, the draft of a project
// reopened from disk exported through the view model, the file read back with ffprobe.

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/ui/video-export/VideoExportOperationsService.h"
#include "platform/foundation/CancelledError.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The files the service revealed, and whether each was revealed on the main thread.
struct RevealedFiles {
    // Guards both lists. The service calls its callback from a thread the fixture does not choose,
    // while the test may be reading.
    std::mutex mutex;
    QStringList paths;
    // Entry i belongs to paths[i]: the callback appends to both lists under one lock.
    QList<bool> onMainThread;
    // Returns a copy made under the lock, so a test can poll it while the callback appends.
    // Calling it with the mutex already held would deadlock, as std::mutex is not recursive.
    QStringList taken()
    {
        const std::lock_guard lock(mutex);
        return paths;
    }
};

// Answers the dialog's question whether to replace an existing file with Yes, once it shows.
void answerReplaceWithYes()
{
    // accept() does not return until the question is answered, so the answer has to come from a
    // timer that is already running when accept() is called.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                box->button(QMessageBox::Yes)->click();
                // The lambda runs inside the timer's own signal, so the timer is deleted later
                // instead of at once. While no box is visible the loop finds nothing and the next
                // tick, 10 ms on, tries again.
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(10);
}

// Counts a normal return from the wait and a cancelled one apart. The service pointer is used
// before the wait and not after it, so the service may be destroyed meanwhile; the counter and the
// flag must outlive the coroutine.
QCoro::Task<> awaitDestination(VideoExportOperationsService *service, int *resumedAfter, bool *cancelled)
{
    try {
        auto choosing = service->chooseExportDestination();
        co_await choosing;
        ++*resumedAfter;
    } catch (const CancelledError &) {
        *cancelled = true;
    }
}

// A 4 s project of 160 × 120 at 10 fps with a clip whose colour names its second, saved to disk,
// reopened and open in a real view model whose export is the service.
class VideoExportServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Project project = Project::newEmpty(QStringLiteral("Export"));
        const QString folder = AppDataPaths::assetsDirectory(project.id) + QStringLiteral("/video");
        QDir().mkpath(folder);
        // The clip, the segment and the draft share one length, size and rate, so the export is
        // expected to give back exactly these numbers: 160 × 120, 10 fps, 4 s.
        const QString clip = makeColourClip(folder, QStringLiteral("clip.mp4"), 160, 120, 4, 10);
        ASSERT_FALSE(clip.isEmpty());
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = 4;
        fields.fileURL = QUrl::fromLocalFile(clip);
        const AssetModel asset = AssetModel::make(fields);
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("Main");
        segment.duration = 4;
        segment.sourceEnd = 4;
        // The segment finds its clip through this key, which has to be that of an asset in the
        // timeline's list.
        segment.assetKey = asset.assetKey;
        project.draft.width = 160;
        project.draft.height = 120;
        project.draft.fps = 10;
        project.draft.duration = 4;
        project.draft.timeline.assets = {asset};
        project.draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0, std::nullopt, {SegmentModel::make(segment)})};
        const Project saved = runTask(projectManager->saveWorkspaceTruth(project));
        // The tests export what the disk gave back, so anything lost in saving or loading shows up
        // in the exported file.
        reopened = runTask(projectManager->loadProject(saved.id, false, std::nullopt));

        // The callback only records. It captures the fixture, whose list of revealed files is
        // declared before the service and so is destroyed after it.
        service = std::make_shared<VideoExportOperationsService>(nullptr, [this](const QString &path) {
            const std::lock_guard lock(revealed.mutex);
            revealed.paths.append(path);
            revealed.onMainThread.append(QThread::currentThread() == qApp->thread());
        });
        ProjectViewModel::Services services;
        services.projectManager = projectManager;
        services.assetCacheService = assetCache;
        services.currentYAMLStateSerializerService = yamlSnapshots;
        // Shared by the fixture's tests and never deleted, so it outlives every face service that
        // was handed a reference to it.
        static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
        // The fixture keeps the same service the view model exports through; that is how a test
        // reaches the open dialog.
        services.videoExport = service;
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(reopened);
        // Off, so that a draft broken on purpose, such as one of width 0, is not written back by
        // the autosave.
        model->autosave().setAutosaveEnabled(false);
    }

    void TearDown() override
    {
        // The model goes before the two waits, so that it cannot start more work while they run.
        model.reset();
        yamlSnapshots->waitUntilIdle();
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
    }

    // The view model's export with `answer` given in the dialog: a path to accept, or none to
    // cancel.
    void exportChoosing(const std::optional<QString> &answer, bool replacing = false)
    {
        // The task is started but not awaited yet: it stops at the dialog, which has to be
        // answered from here before runTask() can bring it to its end. A failed ASSERT leaves this
        // helper, not the test that called it.
        QCoro::Task<> exporting = model->videoExport().exportDraftToVideo();
        ASSERT_TRUE(processEventsUntil([&] { return service->openDialog() && service->openDialog()->isVisible(); }));
        QFileDialog *dialog = service->openDialog();
        if (!answer) {
            dialog->reject();
        } else {
            if (replacing)
                answerReplaceWithYes();
            dialog->selectFile(*answer);
            // QFileDialog::accept() is protected, but the same virtual slot is public in QDialog;
            // the call through the base still runs the file dialog's override.
            static_cast<QDialog *>(dialog)->accept(); // the dialog's own Save, with its checks
        }
        runTask(std::move(exporting));
    }

    QStringList leftovers() const
    {
        // Hidden entries are listed too, so a temporary file under a dotted name would be noticed.
        return QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ScratchDir scratch;
    std::shared_ptr<CurrentYAMLStateSerializerService> yamlSnapshots = CurrentYAMLStateSerializerService::make();
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    // The manager is given a raw pointer to the asset cache, so the cache has to stay declared
    // above it: built earlier, destroyed later.
    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{std::make_shared<MediaAssetIngestionPipeline>(), assetCache.get(), [](const QString &) {}});
    Project reopened;
    RevealedFiles revealed;
    std::shared_ptr<VideoExportOperationsService> service;
    std::shared_ptr<ProjectViewModel> model;
};

} // namespace

TEST_F(VideoExportServiceTest, TheChosenFilePlaysWithTheDraftsSizeAndDurationAndIsRevealed)
{
    const QString destination = scratch.filePath(QStringLiteral("holiday.mp4"));
    exportChoosing(destination);
    ASSERT_FALSE(model->errors().toolbarErrorDescription()) << model->errors().toolbarErrorDescription()->toStdString();
    // ffprobe's values come one to a line, and the frame rate is a fraction: 10 fps reads 10/1.
    EXPECT_EQ(probeMedia(destination, QStringLiteral("stream=width,height,r_frame_rate")), QStringLiteral("160\n120\n10/1"));
    // The tolerance of 0.15 s is one and a half frames at 10 fps.
    EXPECT_NEAR(probeMedia(destination, QStringLiteral("format=duration")).toDouble(), 4.0, 0.15);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("holiday.mp4")}); // nothing written beside it
    EXPECT_TRUE(eventually([&] { return revealed.taken() == QStringList{destination}; }));
    EXPECT_EQ(model->videoExport().exportNotification()->statusText, QStringLiteral("Export complete! 🎉"));

    // Cancelling the dialog exports nothing.
    exportChoosing(std::nullopt);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("holiday.mp4")});
    // Still the one entry of the first export; the cancelled one added none.
    EXPECT_EQ(revealed.taken().size(), 1);
}

TEST_F(VideoExportServiceTest, TheExportShowsTheFileFromTheMainThreadBeforeItGivesTheDestinationsURL)
{
    struct Case {
        const char *name;
        int workers;
        bool singleRun;
    };
    const Case cases[] = {{"parallel.mp4", 2, false}, {"single.mp4", 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = scratch.filePath(QString::fromUtf8(c.name));
        // Calls the service directly, without a dialog, once for each way of dividing the work in
        // the table.
        const QUrl written = runTask(service->exportVideo({reopened.draft, destination, false, c.workers, c.singleRun, nullptr}));
        EXPECT_EQ(written, QUrl::fromLocalFile(destination));
        EXPECT_NEAR(probeMedia(written.toLocalFile(), QStringLiteral("format=duration")).toDouble(), 4.0, 0.15);
        // Held to the end of the loop's body, so taken() may not be called before the next round;
        // the count is checked after the loop.
        const std::lock_guard lock(revealed.mutex);
        // No waiting here: the reveal must have happened by the time the task has finished. On an
        // empty list value() gives an empty string, so a reveal that never came fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(revealed.paths.value(revealed.paths.size() - 1), destination); // already, as the export returns
        EXPECT_TRUE(revealed.onMainThread.value(revealed.onMainThread.size() - 1, false));
    }
    EXPECT_EQ(revealed.taken().size(), 2);
}

TEST_F(VideoExportServiceTest, AFailedExportOverAnExistingFileKeepsTheOldFile)
{
    const QString destination = scratch.filePath(QStringLiteral("keep.mp4"));
    {
        // The inner scope closes the file, so its bytes are on disk before the export looks at it.
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the video the user made yesterday");
    }
    // The editor's draft can no longer be drawn: every slice refuses its size.
    Project broken = reopened;
    // The height stays 120, which is why the expected message names 0 x 120.
    broken.draft.width = 0;
    model->setCurrentProject(broken);
    exportChoosing(destination, true);
    ASSERT_TRUE(model->errors().toolbarErrorDescription());
    EXPECT_TRUE(model->errors().toolbarErrorDescription()->startsWith(QStringLiteral("Worker failed: The export size (0 x 120")))
        << model->errors().toolbarErrorDescription()->toStdString();
    EXPECT_EQ(model->videoExport().exportNotification()->statusText, QStringLiteral("Export failed. Please retry."));
    QFile kept(destination);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the video the user made yesterday"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("keep.mp4")});
    EXPECT_TRUE(revealed.taken().isEmpty());

    // A working export replaces it once it is complete.
    model->setCurrentProject(reopened);
    // The old file is still there, so the dialog asks its question again and needs the same
    // answer.
    exportChoosing(destination, true);
    // The old text has no duration to probe, so a length of 4 s proves that the file was replaced.
    EXPECT_NEAR(probeMedia(destination, QStringLiteral("format=duration")).toDouble(), 4.0, 0.15);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("keep.mp4")});
}

TEST(VideoExportDestination, TheDialogSuggestsADatedNameAndNoneIsShownUnderTests)
{
    EXPECT_EQ(VideoExportOperationsService::suggestedFileName(QDateTime(QDate(2026, 12, 15), QTime(22, 43, 51))),
              QStringLiteral("quorvel_2026_12_15_22_43_51.mp4"));
    VideoExportOperationsService service;
    {
        // Lasts to the closing brace. Within it the choice gives no path and opens no dialog; the
        // same call after it shows one.
        const LaunchEnvironment::ScopedOverride underTests(QStringList{QStringLiteral("quorvel"), QStringLiteral("--run-tests")},
                                                            std::nullopt);
        EXPECT_EQ(runTask(service.chooseExportDestination()), std::nullopt);
        EXPECT_FALSE(service.openDialog());
    }
    QCoro::Task<std::optional<QString>> choosing = service.chooseExportDestination();
    ASSERT_TRUE(processEventsUntil([&] { return service.openDialog() && service.openDialog()->isVisible(); }));
    QFileDialog *dialog = service.openDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose where to save the exported video"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    // Four digits for the year, then five groups of an underscore and two digits: month, day,
    // hour, minute and second.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^quorvel_\\d{4}(_\\d{2}){5}\\.mp4$"))
                    .match(QFileInfo(dialog->selectedFiles().first()).fileName())
                    .hasMatch())
        << dialog->selectedFiles().first().toStdString();
    dialog->reject();
    EXPECT_EQ(runTask(std::move(choosing)), std::nullopt);
}

TEST(VideoExportDestination, TheServiceGoingWhileTheDialogIsOpenEndsTheWaitAndNothingRunsAfter)
{
    auto service = std::make_unique<VideoExportOperationsService>();
    int resumedAfter = 0;
    bool cancelled = false;
    QCoro::Task<> waiting = awaitDestination(service.get(), &resumedAfter, &cancelled);
    ASSERT_TRUE(processEventsUntil([&] { return service->openDialog() && service->openDialog()->isVisible(); }));
    // Taken before the service goes, as the dialog can be asked for only while the service lives.
    // A QPointer turns null when its object is deleted.
    const QPointer<QFileDialog> dialog = service->openDialog();
    service.reset();
    // No events have run since the reset, so the waiting coroutine was resumed with the
    // cancellation during the service's destruction.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(dialog.isNull());
    // Gives a resumption that might still be queued its chance to run before the counter is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(resumedAfter, 0);
    runTask(std::move(waiting));
}
