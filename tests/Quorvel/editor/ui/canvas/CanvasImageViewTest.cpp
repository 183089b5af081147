/*
 * Exercises the sizing of the canvas, the loading of a picture into a view and the border that
 * follows the picture on screen. The view is given its decoder from outside, so a test can count
 * decodes and hold one between its start and its answer. A load runs from setSource and show
 * through a decode in the background to an answer that arrives while events are processed, so the
 * tests pump the event loop instead of reading results straight away. A check that something did
 * not happen first waits for the decode to return and the background work to settle, as it would
 * otherwise pass too early.
 */
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasImageView.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Reports whether the condition came true. Callers wrap it in ASSERT_TRUE, so a load that stalls
// becomes a failed test instead of letting later lines read a missing picture.
bool spinUntil(const std::function<bool()> &done, int milliseconds = 10000)
{
    return quorvel::testing::processEventsUntil(done, std::chrono::milliseconds(milliseconds));
}

// Hands back the path it was given, so one expression can create the file and name it. Called
// again with the same path it writes over the old picture, which the rewrite tests rely on.
QString writeSolid(const QString &path, QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill must come before the save.
    image.fill(colour);
    image.save(path);
    return path;
}

// A decoder that counts its calls and, while `held`, waits until released.
struct CountingDecoder {
    // Counts decodes as they start, before any hold. The counter is shared by pointer, so the test
    // and every copy of the decoder see the same number.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // Decodes that have returned their picture (after any hold).
    std::shared_ptr<std::atomic<int>> returned = std::make_shared<std::atomic<int>>(0);
    // The flag is read and written under the mutex; the condition variable wakes the decodes that
    // wait for it to turn false.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    CanvasImageView::Decoder decoder() const
    {
        // Captures the shared pointers by value and not `this`, so a decode still running on
        // another thread keeps its counters and gate alive even if this struct is gone.
        return [calls = calls, returned = returned, gate = gate](const QString &path) {
            // Counted ahead of the decode and the wait, so a test can see that a decode is under
            // way while it is still held.
            ++*calls;
            // The file is read before the gate, so a held decode already carries the old content:
            // changing the file during the hold does not alter its answer.
            std::optional<QImage> image = CanvasImageView::decodeImageFile(path);
            std::unique_lock lock(gate->mutex);
            // Waiting gives up the mutex, which lets hold(false) take it. With the gate open the
            // predicate is true at once and the decode passes straight through; it also guards
            // against spurious wake-ups.
            gate->released.wait(lock, [&] { return !gate->held; });
            // Comes before the answer reaches the view. A test that needs the answer delivered
            // must also wait for the background work to settle.
            ++*returned;
            return image;
        };
    }
    void hold(bool held)
    {
        {
            std::lock_guard lock(gate->mutex);
            gate->held = held;
        }
        // Wakes all waiters, since two decodes can be held at once, and does so after the lock is
        // dropped so that they can take the mutex immediately.
        gate->released.notify_all();
    }
};

} // namespace

TEST(CanvasDisplaySize, FitsTheDraftShapeIntoTheOfferedSpace)
{
    struct Case {
        const char *name;
        QSizeF available;
        double ratio;
        QSizeF expected;
    };
    // The sizes agree with 40 points taken off the width and 80 percent of the height. Offered
    // 1040 × 1000, a 16:9 draft gets 1000 wide and 1000 / (16 / 9) = 562.5 high; a 9:16 draft is
    // stopped by the height of 800 and gets 800 × 9 / 16 = 450. A ratio of 0 behaves as 0.0001, so
    // 800 high gives 0.08 wide.
    const Case cases[] = {
        {"narrower than the margin", {30, 500}, 16.0 / 9.0, {0, 0}},
        {"no height", {800, 0}, 16.0 / 9.0, {0, 0}},
        {"wide draft limited by width", {1040, 1000}, 1920.0 / 1080.0, {1000, 562.5}},
        {"tall draft limited by height", {1040, 1000}, 9.0 / 16.0, {450, 800}},
        {"degenerate ratio", {1040, 1000}, 0, {0.08, 800}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF size = canvasDisplaySize(c.available, c.ratio);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9);
    }
}

TEST(CanvasDisplaySize, DraftRatioFallsBackToTheCreatorsSizeThenNineBySixteen)
{
    EXPECT_DOUBLE_EQ(canvasDraftAspectRatio(1920, 1080, {100, 100}), 1920.0 / 1080.0);
    // One side of zero is enough to discard the draft's own size, even though the other side is
    // usable.
    EXPECT_DOUBLE_EQ(canvasDraftAspectRatio(0, 1080, {400, 300}), 400.0 / 300.0);
    EXPECT_DOUBLE_EQ(canvasDraftAspectRatio(1080, 0, {0, 0}), 0.5625);
}

TEST(CanvasImageView, FittedSizeKeepsThePicturesShape)
{
    // The smaller of the two scales wins: 200 × 100 in a square of 100 allows 0.5 and 1, so 0.5
    // gives 100 × 50.
    EXPECT_EQ(CanvasImageView::fittedImageSize({200, 100}, {100, 100}), QSizeF(100, 50));
    EXPECT_EQ(CanvasImageView::fittedImageSize({100, 200}, {100, 100}), QSizeF(50, 100));
    // A picture without width has no shape to keep, so the whole offered space comes back.
    EXPECT_EQ(CanvasImageView::fittedImageSize({0, 200}, {100, 80}), QSizeF(100, 80));
}

TEST(CanvasImageView, DecodesAnUnchangedFileOnceAndAnInPlaceRewriteAgain)
{
    ScratchDir dir;
    const QString path = writeSolid(dir.filePath(QStringLiteral("still.png")), {200, 100}, qRgb(255, 0, 0));
    CountingDecoder counting;
    CanvasImageView view(nullptr, counting.decoder());
    std::optional<QSizeF> reported;
    view.setImageSizeHandler([&](QSizeF size) { reported = size; });
    view.resize(100, 100);
    view.setSource(path, QStringLiteral("hash-a"));
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.image().has_value(); }));
    EXPECT_EQ(*counting.calls, 1);
    ASSERT_TRUE(reported);
    // The handler hears the fitted size in the widget, not the file's 200 × 100 pixels.
    EXPECT_EQ(*reported, QSizeF(100, 50));

    // The picture is drawn fitted and centred: red in the middle band, clear above it.
    const QImage shot = view.grab().toImage();
    // The fitted picture is 50 high in a view of 100, so it covers rows 25 to 75 and the centre
    // pixel lies inside it.
    EXPECT_EQ(QColor(shot.pixel(50, 50)).red(), 255);

    view.reload();
    // Lets whatever the reload queued run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(*counting.calls, 1);
    EXPECT_TRUE(view.image().has_value());

    // Rewritten in place with another size: a new hash restarts the load, the new file is decoded.
    writeSolid(path, {100, 200}, qRgb(0, 0, 255));
    view.setSource(path, QStringLiteral("hash-b"));
    // Waits for the new width, as merely having a picture could still mean the old one, 200 pixels
    // wide.
    ASSERT_TRUE(spinUntil([&] { return view.image() && view.image()->width() == 100; }));
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_EQ(*reported, QSizeF(50, 100));
    EXPECT_EQ(QColor(view.grab().toImage().pixel(50, 50)).blue(), 255);
}

TEST(CanvasImageView, DropsALateResultOfAFileThatWasReplaced)
{
    ScratchDir dir;
    const QString first = writeSolid(dir.filePath(QStringLiteral("first.png")), {40, 40}, qRgb(255, 0, 0));
    const QString second = writeSolid(dir.filePath(QStringLiteral("second.png")), {40, 40}, qRgb(0, 255, 0));
    CountingDecoder counting;
    CanvasImageView view(nullptr, counting.decoder());
    view.resize(40, 40);
    // Closed before the source is set, so the first decode cannot slip through and finish early.
    counting.hold(true);
    view.setSource(first, QStringLiteral("first"));
    view.show();
    // The first decode must really be running before its source is replaced; otherwise there would
    // be no late answer to drop.
    ASSERT_TRUE(spinUntil([&] { return *counting.calls == 1; }));
    view.setSource(second, QStringLiteral("second"));
    // The second decode starts while the first is still held, so the view must not queue it behind
    // the first. A view that did would stall here.
    ASSERT_TRUE(spinUntil([&] { return *counting.calls == 2; }));
    counting.hold(false);
    ASSERT_TRUE(spinUntil([&] { return view.image().has_value(); }));
    // Both decodes have finished; only the second file's picture is shown. The first one's late
    // answer may change nothing: it has arrived once the decoding threads are idle and their
    // answers have run.
    ASSERT_TRUE(spinUntil([&] { return *counting.returned == 2; }));
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(QColor(view.image()->pixel(5, 5)).green(), 255);
    EXPECT_EQ(view.lastLoadedSignature()->path, second);
}

TEST(CanvasImageView, UnreadableFilesShowNothingAndNeverCrash)
{
    ScratchDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    // The file is closed before any view sees it, so the junk is flushed to disk by the time it is
    // decoded.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    const struct {
        const char *name;
        QString path;
    } cases[] = {{"not a picture", junk.fileName()}, {"missing", dir.filePath(QStringLiteral("none.png"))},
                 {"a folder", dir.path()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CountingDecoder counting;
        CanvasImageView view(nullptr, counting.decoder());
        bool reported = false;
        view.setImageSizeHandler([&](QSizeF) { reported = true; });
        view.resize(40, 40);
        view.setSource(c.path, QStringLiteral("hash"));
        view.show();
        // The decoder is asked even for a missing file and a folder: the refusal comes from the
        // decode, not from a check ahead of it.
        ASSERT_TRUE(spinUntil([&] { return *counting.calls == 1; }));
        ASSERT_TRUE(spinUntil([&] { return *counting.returned == 1; }));
        // A refused picture may show nothing: a wrong answer would have arrived once the decode's
        // answer has run.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_FALSE(view.image().has_value());
        EXPECT_FALSE(reported);
        // Painting a view that holds no picture must work too.
        view.grab();
    }
    // A missing file still has a signature: its path, an invalid time and size 0. That differs
    // from the signature it gets once it exists.
    EXPECT_EQ(FileSignature::of(dir.filePath(QStringLiteral("none.png"))),
              (FileSignature{dir.filePath(QStringLiteral("none.png")), QDateTime(), 0}));
}

// A panorama of 144 megapixels is more than a picture may take to decode: the canvas leaves it
// out and says so once, however often it is asked for.
TEST(CanvasImageView, APictureTooLargeToDecodeIsLeftOutInWords)
{
    ScratchDir dir;
    // The log is compared as a whole below, so messages from earlier tests have to go first.
    resetApplicationLog();
    const QString path = dir.filePath(QStringLiteral("panorama.jpg"));
    QProcess ffmpeg;
    // Draws a single green frame of 12000 × 12000 = 144,000,000 pixels and stores it as a JPEG.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=0x00FF00:s=12000x12000",
                                            "-frames:v", "1", "-q:v", "3", path});
    ASSERT_TRUE(ffmpeg.waitForFinished(-1));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    EXPECT_FALSE(CanvasImageView::decodeImageFile(path).has_value());
    // The second refusal is silent: the list below holds one message for two calls.
    EXPECT_FALSE(CanvasImageView::decodeImageFile(path).has_value());
    EXPECT_EQ(applicationLogMessages(QStringLiteral("CanvasImageView")),
              QStringList{QStringLiteral("The picture ") + path
                          + QStringLiteral(" is not shown: its picture of 12000 × 12000 pixels is too large to decode")});
}

TEST(CanvasImageView, DestroyedWhileDecodingRunsNothingAfter)
{
    ScratchDir dir;
    const QString path = writeSolid(dir.filePath(QStringLiteral("still.png")), {40, 40}, qRgb(255, 0, 0));
    CountingDecoder counting;
    // Declared outside the view's scope, because the handler refers to it and it is read after the
    // view is gone.
    int reports = 0;
    counting.hold(true);
    {
        CanvasImageView view(nullptr, counting.decoder());
        view.setImageSizeHandler([&](QSizeF) { ++reports; });
        view.setSource(path, QStringLiteral("hash"));
        view.show();
        ASSERT_TRUE(spinUntil([&] { return *counting.calls == 1; }));
    }
    // Opened after the view's scope has ended, so the destructor runs with the decode still held.
    // A destructor that waited for the decode would hang here.
    counting.hold(false);
    // The gone view may hear nothing: a wrong report would have arrived once the decode's answer
    // has run.
    ASSERT_TRUE(spinUntil([&] { return *counting.returned == 1; }));
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(reports, 0);
}

TEST(CanvasImageView, TheFilesSignatureDecidesWhetherARunOfTheLoadDecodesAgain)
{
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("still.png"));
    // Rewrites the picture keeping the old modification time, so only the size tells.
    const auto rewriteKeepingTime = [&](QSize size) {
        // The time has to be read before the rewrite, which sets a new one.
        const QDateTime before = QFileInfo(path).lastModified();
        writeSolid(path, size, qRgb(0, 0, 255));
        QFile file(path);
        // ReadWrite keeps the content; WriteOnly would empty the file before its time is set.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char *name;
        std::function<void()> change; // what happens to the file between the two runs
        int decodes;                  // after the second run
        bool cleared;                 // the old picture is gone at once
    };
    const Case cases[] = {
        {"untouched", [] {}, 1, false},
        {"same time, another size", [&] { rewriteKeepingTime({120, 90}); }, 2, true},
        {"touched to a new time", [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime));
         }, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from the same red picture, since the round before may have changed the
        // file.
        writeSolid(path, {200, 100}, qRgb(255, 0, 0));
        CountingDecoder counting;
        CanvasImageView view(nullptr, counting.decoder());
        view.resize(100, 100);
        view.setSource(path, QStringLiteral("hash"));
        view.show();
        ASSERT_TRUE(spinUntil([&] { return view.image().has_value(); }));
        // Closed after the first load, so a second decode cannot deliver its picture before the
        // check that the old one went away at once.
        counting.hold(true);
        c.change();
        view.reload();
        QCoreApplication::processEvents();
        EXPECT_EQ(!view.image().has_value(), c.cleared);
        counting.hold(false);
        ASSERT_TRUE(spinUntil([&] { return *counting.calls == c.decodes && view.image().has_value(); }));
        // Gives a surplus decode time to show up in the count.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_EQ(*counting.calls, c.decodes);
        EXPECT_EQ(view.lastLoadedSignature(), FileSignature::of(path));
    }
}

TEST(CanvasImageView, AMissingFileLoadsOnceItAppearsAndAMissingHashIsReported)
{
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("late.png"));
    resetApplicationLog();
    CountingDecoder counting;
    CanvasImageView view(nullptr, counting.decoder());
    view.resize(40, 40);
    view.setSource(path, std::nullopt);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return *counting.returned == 1; }));
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_FALSE(view.image());
    // The failed load is remembered with the signature of a missing file, so the later reload sees
    // a difference and decodes.
    EXPECT_EQ(view.lastLoadedSignature(), (FileSignature{path, QDateTime(), 0}));
    EXPECT_EQ(applicationLogMessages(QStringLiteral("CanvasImageView")),
              QStringList{QStringLiteral("nil contentHash for late.png; `.task(id:)` restart on in-place file change "
                                         "will not fire until the ingest pipeline assigns workspaceContentMD5")});

    // The file arrives; setting the same source reruns nothing, a run of the load decodes it.
    writeSolid(path, {40, 40}, qRgb(0, 255, 0));
    // Path and hash both equal the earlier call's, so the load does not restart although the file
    // now exists.
    view.setSource(path, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(*counting.calls, 1);
    view.reload();
    ASSERT_TRUE(spinUntil([&] { return view.image().has_value(); }));
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_EQ(QColor(view.grab().toImage().pixel(20, 20)).green(), 255);
}

// A 2000 × 1000 red picture placed by a layer in a 400 × 400 frame on a 600 × 600 canvas, selected.
TEST(ImageLayerWithBorder, TheBorderFollowsThePicturesFittedSizeAndTheOwnerHearsNoneWhenItGoes)
{
    ScratchDir dir;
    const QString path = writeSolid(dir.filePath(QStringLiteral("wide.png")), {2000, 1000}, qRgb(255, 0, 0));
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = AssetModelType::image;
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.workspaceContentMD5 = QStringLiteral("wide");
    // The crop is applied before the fit. The whole 2000 × 1000 picture fits a 400 square as 400 ×
    // 200, its left half is 1000 × 1000 and fills the square, and a frame 400.5 wide gives a
    // height of 200.25.
    const struct {
        const char *name;
        std::optional<SegmentCropRect> crop;
        QRectF frame;
        QSizeF fitted;
    } cases[] = {{"uncropped", std::nullopt, {100, 100, 400, 400}, {400, 200}},
                 {"left half", SegmentCropRect{0, 0, 0.5, 1}, {100, 100, 400, 400}, {400, 400}},
                 {"a frame of fractional size", std::nullopt, {100.25, 100.25, 400.5, 300.5}, {400.5, 200.25}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = c.frame;
        QWidget canvas;
        canvas.resize(600, 600);
        canvas.setStyleSheet(QStringLiteral("background: black"));
        CountingDecoder counting;
        counting.hold(true);
        // A child of the canvas, which deletes it at the end of each round.
        auto *layer = new ImageLayerWithBorder(&canvas, counting.decoder());
        layer->resize(canvas.size());
        std::vector<std::optional<QSizeF>> reports;
        layer->setImageSizeHandler([&](std::optional<QSizeF> size) { reports.push_back(size); });
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = AssetModelType::image;
        fields.cropRect = c.crop;
        ImageLayerWithBorder::Inputs inputs;
        inputs.segment = SegmentModel::make(fields);
        inputs.asset = AssetModel::make(asset);
        inputs.frameRect = frame;
        inputs.canvasSize = canvas.size();
        inputs.isSelected = true;
        inputs.cornerRadius = 4;
        layer->setInputs(inputs);
        canvas.show();
        // Looks in column 300, near the middle of each frame. The blue threshold tells the pink
        // border from the pure red picture, the red one from the black canvas.
        const auto pinkAt = [&](const QImage &shot, double y) {
            const QColor seen = shot.pixelColor(300, int(y));
            return seen.red() > 150 && seen.blue() > 40 && seen.green() < 120;
        };
        // No picture yet: the border runs round the display frame.
        QImage shot = canvas.grab().toImage();
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(pinkAt(shot, frame.top()));
        counting.hold(false);
        ASSERT_TRUE(spinUntil([&] { return layer->actualImageSize().has_value(); }));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), std::optional(c.fitted));
        shot = canvas.grab().toImage();
        // The fitted picture is centred in the frame: uncropped, 300 - 200 / 2 = 200. For the left
        // half it is 300 - 400 / 2 = 100, the frame's own top, so that is the one case where the
        // border stays there.
        const double top = frame.center().y() - c.fitted.height() / 2;
        EXPECT_TRUE(pinkAt(shot, top));
        EXPECT_EQ(pinkAt(shot, frame.top()), top == frame.top());
        // Six points in from both edges lies past the border and its rounded corner, on the plain
        // red of the picture.
        const QColor inside = shot.pixelColor(int(frame.left()) + 6, int(top) + 6);
        EXPECT_GT(inside.red(), 200);
        EXPECT_LT(inside.blue(), 40);
        layer->hide();
        // Hiding the layer reports an empty size, so the owner does not keep one for a picture no
        // longer shown.
        EXPECT_EQ(reports.back(), std::nullopt);
    }
}
