/*
 * These tests run background removal on real media that ffmpeg draws: a red box on a light ground,
 * whose position is known to the pixel. ForegroundMask is checked directly, then
 * RemoveBackgroundRunner is driven as its callers would, with openInput() filling the store before
 * a mask, another frame or an export is asked for. The outcome is read from the store, which
 * runner and test share, and from the exported files through ffprobe. Further tests interrupt the
 * work with a cancel or a reset, and check that neither files nor late results remain.
 */
#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"
#include "Quorvel/editor/services/generate/remove-background/ForegroundMask.h"
#include "Quorvel/editor/services/generate/remove-background/RemoveBackgroundRunner.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "shared/process/FFprobeService.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::runTask;

// A red box over a plain light background, as ffmpeg draws it.
const QRect redBox(100, 60, 120, 100);
// The numbers must stay those of redBox, since the masks are measured against that rectangle.
const QString boxFilter = QStringLiteral("drawbox=x=100:y=60:w=120:h=100:color=red:t=fill");

double intersectionOverUnion(const QImage &mask, const QRect &box)
{
    qint64 both = 0;
    qint64 either = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // Masks may have soft edges, so a pixel counts as foreground from the upper half of
            // the grey range.
            const bool inMask = qGray(mask.pixel(x, y)) > 127;
            const bool inBox = box.contains(x, y);
            both += inMask && inBox;
            either += inMask || inBox;
        }
    }
    // An empty mask against a box outside it would divide by zero; it scores 0 and so fails a
    // check for a minimum.
    return either ? double(both) / double(either) : 0;
}

class RemoveBackgroundTest : public ::testing::Test {
protected:
    // The box keeps its place in pixels whatever size is passed, so redBox fits only a frame large
    // enough to hold it. The ending of the name tells ffmpeg which image format to write.
    QString makeFrame(const QString &name, const QString &size = QStringLiteral("320x240"))
    {
        const QString path = scratch.filePath(name);
        testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=0xE0E0E0:s=%1").arg(size), QStringLiteral("-vf"), boxFilter,
                            QStringLiteral("-frames:v"), QStringLiteral("1"), path});
        return path;
    }
    // One second of the box at 5 fps.
    QString makeClip()
    {
        // The name is fixed, and the export tests rely on it: output names are built from the
        // input's base name.
        const QString path = scratch.filePath(QStringLiteral("box.mp4"));
        testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=0xE0E0E0:s=320x240:rate=5:duration=1"), QStringLiteral("-vf"), boxFilter,
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        return path;
    }
    // Asks for one field of the first video stream. The output format drops the section wrappers
    // and the key, so the trimmed text is the bare value.
    static QString probe(const QString &path, const QString &entry)
    {
        return FFprobeService::run({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                    QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry, QStringLiteral("-of"),
                                    QStringLiteral("default=nw=1:nk=1"), path})
            .stdout.trimmed();
    }

    testing::ScratchDir scratch;
};

TEST_F(RemoveBackgroundTest, TheMaskCoversTheShapeAlsoWhenGuidedAndOnALargeFrame)
{
    const QImage frame(makeFrame(QStringLiteral("box.png")));
    ASSERT_FALSE(frame.isNull());
    const QImage whole = ForegroundMask::compute(frame, {}, false);
    EXPECT_GE(intersectionOverUnion(whole, redBox), 0.9);

    // The points are fractions of the frame. At 320x240 the first lies at (160, 108), inside the
    // box, and the second at (16, 216), on the background, which matches their true and false
    // marks.
    const QList<RemoveBGGuidePoint> guides = {{QUuid::createUuid(), QPointF(0.5, 0.45), true},
                                              {QUuid::createUuid(), QPointF(0.05, 0.9), false}};
    EXPECT_GE(intersectionOverUnion(ForegroundMask::compute(frame, guides, true), redBox), 0.9);

    // A 4K frame is worked on downscaled and scaled back to its own size.
    const QImage large = frame.scaled(3840, 2880);
    QList<double> progress;
    const QImage mask = ForegroundMask::compute(large, {}, false, {}, [&](double fraction) { progress.append(fraction); });
    EXPECT_EQ(mask.size(), large.size());
    // The frame was enlarged twelvefold, from 320x240 to 3840x2880, so the box grows to 1440x1200
    // at (1200, 720).
    EXPECT_GE(intersectionOverUnion(mask, QRect(redBox.topLeft() * 12, redBox.size() * 12)), 0.9);
    // One report per iteration, the last of them exactly 1.0, so a progress bar fed from this
    // reaches its end.
    EXPECT_EQ(progress.size(), ForegroundMask::iterations);
    EXPECT_EQ(progress.last(), 1.0);

    // The token is cancelled before the call, so the computation has to look at it and throw
    // rather than return a partial mask.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(ForegroundMask::compute(frame, {}, false, cancelled), CancelledError);
    // A frame 9000 pixels wide is refused outright, whereas the 3840x2880 one above is accepted
    // and scaled down.
    EXPECT_THROW(ForegroundMask::compute(QImage(9000, 10, QImage::Format_RGB32), {}, false), std::invalid_argument);
}

TEST_F(RemoveBackgroundTest, AVideoExportsWithAlphaUnderANewNameAndAnImageAsAPNG)
{
    const QString clip = makeClip();
    // A file already holding the first output name stays as it is.
    testing::writeBytes(scratch.filePath(QStringLiteral("box-no-background.mov")), "someone's file");

    RemoveBackgroundStore store;
    RemoveBackgroundRunner runner(store);
    ASSERT_TRUE(runTask(runner.openInput(clip)));
    EXPECT_FALSE(store.isImageMode());
    // The rate comes from the clip; 30 is what a store at rest holds, so 5 shows that the file was
    // read.
    EXPECT_DOUBLE_EQ(store.frameRate(), 5);
    ASSERT_FALSE(store.currentFrame().isNull());
    QList<double> maskProgress;
    ASSERT_TRUE(runTask(runner.computeMask([&](double fraction) { maskProgress.append(fraction); })));
    EXPECT_FALSE(store.isProcessing());
    EXPECT_FALSE(maskProgress.isEmpty());
    // The pixel (5, 5) lies on the background and (160, 110) in the middle of the box. The same
    // two points are used for the exported image below.
    EXPECT_EQ(qAlpha(store.maskedFrame().pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(store.maskedFrame().pixel(160, 110)), 255);

    const std::optional<QString> exported = runTask(runner.exportResult());
    ASSERT_TRUE(exported) << store.exportStatusMessage().value_or(QString()).toStdString();
    // The plain name is taken by the file written above, so the export moves on to the suffix -1
    // instead of overwriting it.
    EXPECT_EQ(QFileInfo(*exported).fileName(), QStringLiteral("box-no-background-1.mov"));
    QFile kept(scratch.filePath(QStringLiteral("box-no-background.mov")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "someone's file");
    EXPECT_TRUE(probe(*exported, QStringLiteral("pix_fmt")).startsWith(QStringLiteral("yuva"))) << "carries alpha";
    EXPECT_EQ(probe(*exported, QStringLiteral("codec_name")), QStringLiteral("prores"));
    EXPECT_EQ(store.lastExportedURL(), exported);
    EXPECT_EQ(store.exportProgress(), 1.0);

    const QString still = makeFrame(QStringLiteral("still.png"));
    RemoveBackgroundStore imageStore;
    RemoveBackgroundRunner imageRunner(imageStore);
    ASSERT_TRUE(runTask(imageRunner.openInput(still)));
    EXPECT_TRUE(imageStore.isImageMode());
    // No mask was asked for on this runner, yet the background of the written image is
    // transparent: an export does not need a computeMask() call before it.
    const std::optional<QString> png = runTask(imageRunner.exportResult());
    ASSERT_TRUE(png);
    const QImage written(*png);
    EXPECT_TRUE(written.hasAlphaChannel());
    EXPECT_EQ(qAlpha(written.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(written.pixel(160, 110)), 255);
}

// A video of 1,900 frames (over a minute at 30 fps), small so that it is quick to mask.
class LongVideoExportTest : public RemoveBackgroundTest {
protected:
    // The colour source has no end of its own, so the frame count is what stops it. The box is
    // drawn with its own numbers because the shared one would fall outside a frame of 64x36.
    QString makeLongClip()
    {
        const QString path = scratch.filePath(QStringLiteral("long.mp4"));
        testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=0xE0E0E0:s=64x36:rate=30"), QStringLiteral("-vf"),
                            QStringLiteral("drawbox=x=20:y=10:w=24:h=16:color=red:t=fill"), QStringLiteral("-frames:v"),
                            QString::number(frameCount), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        return path;
    }
    // The export's working folders land here and nowhere else.
    QString temporary()
    {
        // The folder lies inside the scratch folder, but the check of the files beside the input
        // lists files only and therefore does not see it.
        const QString folder = scratch.filePath(QStringLiteral("tmp"));
        QDir().mkpath(folder);
        return folder;
    }
    static constexpr int frameCount = 1900;
};

TEST_F(LongVideoExportTest, EveryFrameOfALongVideoIsExportedAndACancelMidwayLeavesNothingBehind)
{
    const QString clip = makeLongClip();
    const QString folder = temporary();
    // Both exports below have to run while this override is in force, otherwise their working
    // folders would land elsewhere and the checks for an empty folder would prove nothing.
    const testing::ScopedEnvironment temporaryFolder("TMPDIR", folder.toUtf8());
    RemoveBackgroundStore store;
    RemoveBackgroundRunner runner(store);
    ASSERT_TRUE(runTask(runner.openInput(clip)));

    // Cancelled once its first frames are through: no output beside the input, no working folder.
    QCoro::Task<std::optional<QString>> exporting = runner.exportResult();
    // Progress above zero shows that the export is really under way. A cancel sent earlier might
    // only stop it before it had written anything to clean up.
    ASSERT_TRUE(testing::processEventsUntil([&] { return store.exportProgress() > 0; }, std::chrono::minutes(5)));
    runner.cancelExport();
    // The task is run to its end before the disk is looked at, so that the clean-up after the
    // cancel has finished. A QCoro task can only be moved, not copied.
    EXPECT_FALSE(runTask(std::move(exporting)));
    EXPECT_EQ(store.exportStatusMessage(), QStringLiteral("Export cancelled."));
    EXPECT_FALSE(store.isExporting());
    EXPECT_FALSE(store.lastExportedURL());
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files), QStringList{QStringLiteral("long.mp4")});
    EXPECT_TRUE(QDir(folder).isEmpty());

    int progressSteps = 0;
    // Connected after the cancelled run, so only the second export is counted. The store announces
    // every write, even of an equal value, so this counts reports and not distinct values.
    QObject::connect(&store, &RemoveBackgroundStore::willChange, [&](RemoveBackgroundStore::Field field) {
        progressSteps += field == RemoveBackgroundStore::Field::exportProgress;
    });
    // The same runner must be able to export again after a cancel. The name carries no suffix
    // because the cancelled run left no file behind to avoid.
    const std::optional<QString> exported = runTask(runner.exportResult());
    ASSERT_TRUE(exported) << store.exportStatusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(store.exportStatusMessage(), QStringLiteral("Exported long-no-background.mov"));
    // With -count_frames ffprobe decodes the stream and counts what it gets, so a frame count
    // merely claimed by the file's header would not be enough.
    const QString counted = FFprobeService::run({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                                 QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                                 QStringLiteral("stream=width,height,pix_fmt,nb_read_frames"), QStringLiteral("-of"),
                                                 QStringLiteral("csv=p=0"), *exported})
                                .stdout.trimmed();
    EXPECT_EQ(counted, QStringLiteral("64,36,yuva444p12le,1900")) << "every frame, with alpha";
    // 1,900 frames at 30 fps last about 63.33 seconds; the tolerance of 0.05 is one and a half
    // frames.
    EXPECT_NEAR(probe(*exported, QStringLiteral("duration")).toDouble(), frameCount / 30.0, 0.05);
    EXPECT_GT(progressSteps, 10) << "the progress moves along the long work";
    EXPECT_EQ(store.exportProgress(), 1.0);
    EXPECT_TRUE(QDir(folder).isEmpty()) << "no frames are left on disk";
}

TEST_F(RemoveBackgroundTest, WorkStillRunningWhenTheStoreIsResetLeavesTheResetStoreAlone)
{
    const QString clip = makeClip();
    RemoveBackgroundStore store;
    // The runner's work runs on one thread, which a job of the test's own holds while the store is
    // reset: the work is still running then, however fast it would be.
    BlockingExecutor oneThread(1);
    RemoveBackgroundRunner runner(store, oneThread);
    // The two gates work in opposite directions: the job opens busy to say that it has the thread,
    // and the test opens released to let it go.
    testing::ThreadGate busy;
    testing::ThreadGate released;
    // Used twice, so both gates are closed first. If busy were still open from the earlier round,
    // the wait at the end would return before the new job had taken the thread.
    const auto holdTheThread = [&] {
        busy = false;
        released = false;
        // The job refers to gates owned by the test and blocks until released opens, so each use
        // has to be followed by opening it, or the only worker would stay stuck.
        oneThread.post([&busy, &released] {
            busy = true;
            released.waitOpen();
        });
        // Once this returns, work that the runner hands to the executor has to queue behind the
        // waiting job.
        busy.waitOpen();
    };

    // A frame being brought on show is the store's seek task: the reset stops it and forgets it.
    ASSERT_TRUE(runTask(runner.openInput(clip)));
    EXPECT_TRUE(store.asset() && store.imageGenerator);
    holdTheThread();
    QCoro::Task<bool> seeking = runner.showFrame(0.6);
    // The call runs up to its first wait before it returns, so the seek task is already in the
    // store while the frame itself is still to come.
    EXPECT_TRUE(store.seekTask);
    // The reset has to come before the thread is released; the other way round the frame could
    // arrive first and the test would no longer cover a late result.
    store.reset();
    released = true;
    EXPECT_FALSE(store.seekTask);
    EXPECT_FALSE(store.asset() || store.imageGenerator);
    // Running the task to its end matters for the checks after it: without that, the frame could
    // be missing only because the work had not finished yet.
    EXPECT_FALSE(runTask(std::move(seeking)));
    EXPECT_TRUE(store.currentFrame().isNull());
    EXPECT_EQ(store.currentFrameTime(), 0);

    // A mask of the frame that was on show does not land on the reset store.
    ASSERT_TRUE(runTask(runner.openInput(clip)));
    holdTheThread();
    QCoro::Task<bool> masking = runner.computeMask();
    // Here the mask is still outstanding. When it ends, neither the picture, the processing flag
    // nor the measured time may be written over the values that the reset put there.
    store.reset();
    released = true;
    EXPECT_FALSE(runTask(std::move(masking)));
    EXPECT_TRUE(store.maskedFrame().isNull());
    EXPECT_FALSE(store.isProcessing());
    EXPECT_EQ(store.inferenceTimeMs(), 0);
}

// The frame on show carries the handler its masks run through; the compositing context lives as
// long as the store.
TEST_F(RemoveBackgroundTest, TheFrameOnShowHasItsHandlerAndAResetDropsItButKeepsTheContext)
{
    const QString clip = makeClip();
    RemoveBackgroundStore store;
    const std::shared_ptr<const MaskCompositingContext> context = store.ciContext;
    ASSERT_TRUE(context);
    EXPECT_FALSE(store.currentFrameHandler);
    RemoveBackgroundRunner runner(store);

    ASSERT_TRUE(runTask(runner.openInput(clip)));
    const std::shared_ptr<const ForegroundMaskRequestHandler> first = store.currentFrameHandler;
    ASSERT_TRUE(first);
    // Copies of a QImage share their cache key until one is changed, so equal keys show that the
    // handler works on the very frame on show, without comparing pixels.
    EXPECT_EQ(first->frame().cacheKey(), store.currentFrame().cacheKey());
    ASSERT_TRUE(runTask(runner.computeMask()));
    // Asking for a mask keeps the handler made when the frame was brought on show, and leaves the
    // observation in the store.
    EXPECT_EQ(store.currentFrameHandler, first);
    EXPECT_FALSE(store.observation.isNull());

    ASSERT_TRUE(runTask(runner.showFrame(0.6)));
    ASSERT_TRUE(store.currentFrameHandler);
    // The clip looks alike in all its frames, so only the identity of the handler can show that it
    // was replaced. The observation belonged to the earlier frame and has to go with it.
    EXPECT_NE(store.currentFrameHandler, first);
    EXPECT_EQ(store.currentFrameHandler->frame().cacheKey(), store.currentFrame().cacheKey());
    EXPECT_TRUE(store.observation.isNull());

    store.reset();
    EXPECT_FALSE(store.currentFrameHandler);
    EXPECT_EQ(store.ciContext, context);

    // A frame a caller puts on show gets its handler when its mask is asked for.
    store.setCurrentFrame(QImage(makeFrame(QStringLiteral("still.png"))));
    ASSERT_TRUE(runTask(runner.computeMask()));
    ASSERT_TRUE(store.currentFrameHandler);
    // This frame was set on the store without the runner, so no handler existed for it.
    // computeMask() has to make one from the current frame, not from anything kept from before the
    // reset.
    EXPECT_EQ(store.currentFrameHandler->frame().cacheKey(), store.currentFrame().cacheKey());
    EXPECT_EQ(qAlpha(store.maskedFrame().pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(store.maskedFrame().pixel(160, 110)), 255);
    EXPECT_EQ(store.ciContext, context);
}

TEST_F(RemoveBackgroundTest, AnExportThatCannotMakeItsWorkingFolderSaysWhy)
{
    RemoveBackgroundStore store;
    RemoveBackgroundRunner runner(store);
    ASSERT_TRUE(runTask(runner.openInput(makeFrame(QStringLiteral("still.png")))));
    // A plain file takes the place of the temporary folder, so no folder can be created beneath
    // it, whatever rights the user running the test has.
    const QString notAFolder = scratch.filePath(QStringLiteral("not-a-folder"));
    testing::writeBytes(notAFolder, "a file where the temporary folder should be");
    std::optional<QString> exported;
    {
        // The input is opened before this and the override ends with the block, so it covers the
        // export alone.
        const testing::ScopedEnvironment temporary("TMPDIR", notAFolder.toUtf8());
        exported = runTask(runner.exportResult());
    }
    EXPECT_FALSE(exported);
    const QString message = store.exportStatusMessage().value_or(QString());
    EXPECT_TRUE(message.contains(QStringLiteral("Cannot create a working folder for the export: "))) << message.toStdString();
    // The system's own reason has to reach the status message, not just the fact that the export
    // failed.
    EXPECT_TRUE(message.contains(QStringLiteral("Not a directory"))) << message.toStdString();
}

} // namespace
} // namespace quorvel
