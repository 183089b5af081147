/*
 * Draws the inspector's crop and zoom editors, its transform and layout sections and some of its
 * controls, and checks the pixels as well as the values. The editor tests show a widget, run the
 * event loop until its still has arrived, grab it and compare samples with reference frames read
 * from the same clip. Other tests send mouse events and count commits, or hold a decode back to
 * fix the order of loading and destruction. The section tests need a whole project in a store,
 * while the corner tests render single widgets onto clear images.
 */
#include "InspectorProjectFixture.h"
#include "InspectorViewTestSupport.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTitleButton.h"
#include "Quorvel/editor/ui/segment-inspector/controls/NumericMiniField.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropEditorView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransformSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoLayoutSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ZoomPanEditorView.h"
#include "platform/foundation/ManualClock.h"
#include "shared/process/LoggingService.h"
#include "shared/toolkit/VideoFrameSampler.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Sums the differences of red, green and blue, from 0 for equal colours to 765 for black against
// white; alpha is ignored. For example (255, 69, 58) against (250, 75, 60) gives 5 + 6 + 2 = 13.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A still source that holds its decode until released, for an owner destroyed mid-wait.
struct HeldStill {
    std::mutex mutex;
    std::condition_variable released;
    // Read and written only under the mutex. It stays true after release, so a later decode passes
    // straight through.
    bool open = false;
    // Counted on the thread that decodes and read by the test's thread, hence atomic.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

    // The returned function keeps a pointer to this object, so the object must outlive the decodes
    // it started. The picture is copied into the function.
    InspectorStillLoader::Source source(QImage still)
    {
        return [this, still](const AssetModel &, double) -> std::optional<QImage> {
            // Counted before the wait, so a test that sees started above 0 knows that a decode is
            // under way and held.
            ++started;
            std::unique_lock lock(mutex);
            // The condition is checked again at each wake-up, so a spurious one does not let the
            // decode go early.
            released.wait(lock, [this] { return open; });
            // The mutex is given up before finished is counted. Once release sees the count, the
            // decode no longer touches this object and it may be destroyed.
            lock.unlock();
            ++finished;
            return still;
        };
    }
    // Lets every held decode go and waits until each has left this object.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
            released.notify_all();
        }
        // Covers the decodes that have started by now. It spins instead of waiting on the
        // condition, as the last step of a decode is only the counter.
        while (finished < started)
            std::this_thread::yield();
    }
};

// Provides a two-second 320 × 240 clip, its asset record and two reference frames. The sampler
// reads them directly from the file, so the editors are compared with something they did not draw.
class LayoutEditorsRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString path = makeClip(folder.filePath(QStringLiteral("pattern.mp4")), 320, 240, 2, 10);
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = 2;
        fields.fileURL = QUrl::fromLocalFile(path);
        asset = AssetModel::make(fields);
        std::unique_ptr<VideoFrameSampler> sampler = VideoFrameSampler::open(path);
        ASSERT_TRUE(sampler);
        // 1.0 is the middle of the file, which the crop editor shows; 1.8 is the time the zoom
        // test gives its end frame.
        for (double seconds : {1.0, 1.8}) {
            std::optional<QImage> still = sampler->frameAt(seconds, 0.05, QSize(1280, 1280));
            ASSERT_TRUE(still);
            frames.append(still->convertToFormat(QImage::Format_RGB32));
        }
    }

    // The share of sample points inside `area` (view points) whose grabbed colour is the frame's
    // colour there, times `shade`.
    static double matchingShare(const QImage &frame, const QImage &grab, const QRectF &picture, const QRectF &area,
                                double shade)
    {
        // Samples a grid of points 7 apart, starting 3 inside the area's edges. An area of 100 ×
        // 50 gives 14 columns and 7 rows, so 98 points.
        int matching = 0, total = 0;
        for (double y = area.top() + 3; y < area.bottom() - 3; y += 7)
            for (double x = area.left() + 3; x < area.right() - 3; x += 7) {
                // Turns a view point into a fraction of the drawn picture and then into a pixel of
                // the full-size frame. The area must lie inside the picture, or the pixel looked
                // up would be outside the frame.
                const QPointF fraction((x - picture.left()) / picture.width(), (y - picture.top()) / picture.height());
                const QColor source = frame.pixelColor(int(fraction.x() * frame.width()), int(fraction.y() * frame.height()));
                // A shade of 0.5 halves each channel, so a source value of 200 is expected as 100.
                const QColor expected = QColor::fromRgbF(source.redF() * shade, source.greenF() * shade, source.blueF() * shade);
                ++total;
                // The comparison counts as 1 or 0. Its tolerance of 60 over three channels absorbs
                // scaling and rounding, which is why callers ask for a share of matches and not
                // for all of them.
                matching += colourDistance(grab.pixelColor(int(x), int(y)), expected) <= 60;
            }
        // An area too small for one sample gives 0 instead of dividing by zero, so a check for a
        // high share fails on it.
        return total ? double(matching) / total : 0;
    }

    // Holds the clips and pictures the tests write and removes them when the fixture is destroyed.
    QTemporaryDir folder;
    AssetModel asset;
    QList<QImage> frames; // at 1.0 s and 1.8 s
};

// Follows one editor from its first drawing through a drag, a click that hits nothing and an
// update from its owner. The crop's numbers are fractions of the picture: left 0.25, top 0.2,
// right 0.75, bottom 0.6.
TEST_F(LayoutEditorsRenderTest, TheCropEditorDrawsTheFrameDimsTheOutsideAndCommitsADragOnce)
{
    QList<SegmentCropRect> commits;
    CropEditorView editor(asset, {0.25, 0.2, 0.75, 0.6}, [&](const SegmentCropRect &rect) { commits.append(rect); });
    editor.resize(300, 220);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The still is loaded in the background, so a grab taken before this would show no frame.
    ASSERT_TRUE(processEventsUntil([&] { return editor.hasStill(); }, 20s));

    // A 4:3 frame in a 300 × 220 view is pillar-boxed: 293.3 × 220, centred.
    const QRectF picture = editor.imageRect();
    // The width is 220 × 4 / 3 = 293.33, which leaves 6.67 of the view's 300, or 3.33 on each
    // side.
    EXPECT_NEAR(picture.width(), 220 * 4.0 / 3, 0.01);
    EXPECT_NEAR(picture.left(), (300 - 220 * 4.0 / 3) / 2, 0.01);
    const QRectF crop = editor.cropRectInView();
    // 3.33 + 0.25 × 293.33 puts the crop's left edge at 76.67. The picture fills the height, so
    // the bottom is simply 0.6 × 220 = 132.
    EXPECT_NEAR(crop.left(), picture.left() + 0.25 * picture.width(), 1e-9);
    EXPECT_NEAR(crop.bottom(), 0.6 * 220, 1e-9);

    const QImage grab = editor.grab().toImage();
    // Clipped to radius 8 inside a faint white outline: the corner is cut, the pillar box just
    // inside the outline is the editor's dark ground, the outline a little lighter.
    const QColor ground = grab.pixelColor(4, 110);
    EXPECT_LT(ground.lightness(), 40);
    EXPECT_NE(grab.pixelColor(0, 0), ground) << "the corner is cut";
    EXPECT_GT(grab.pixelColor(0, 110).lightness(), ground.lightness()) << "the outline";
    // Inside the crop (away from its border, handles and compass) the frame's own pixels; the
    // picture outside it at half brightness.
    const QRectF inside = crop.adjusted(14, 14, -14, -14) & QRectF(crop.left(), crop.top(), crop.width() / 2 - 16, crop.height());
    // The crop spans x 76.7 to 223.3 and y 44 to 132. What is sampled is x 90.7 to 134 and y 58 to
    // 118, which stays left of the middle.
    EXPECT_GT(matchingShare(frames[0], grab, picture, inside, 1.0), 0.8);
    const QRectF below(picture.left() + 4, crop.bottom() + 6, picture.width() - 8, picture.bottom() - crop.bottom() - 10);
    EXPECT_GT(matchingShare(frames[0], grab, picture, below, 0.5), 0.8);
    // The same area must fail at full brightness. Without this, a part of the frame dark enough to
    // match at both shades would pass unnoticed.
    EXPECT_LT(matchingShare(frames[0], grab, picture, below, 1.0), 0.3) << "the outside is dimmed";
    // White handle squares on the corners, the border between them.
    for (const QPointF &corner : {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()})
        EXPECT_EQ(grab.pixelColor(corner.toPoint()), QColor(Qt::white)) << corner.x() << "," << corner.y();
    // Each handle square of 12 is outlined in the system blue.
    EXPECT_LE(colourDistance(grab.pixelColor((crop.topRight() + QPointF(6, 0)).toPoint()), SystemColors::blue()), 30);
    EXPECT_EQ(grab.pixelColor(QPoint(int(crop.center().x()), int(crop.top()))), QColor(Qt::white));

    // A drag of the top-left handle into the pillar box lands on the picture's left edge; the
    // commit comes once, at the release.
    QTest::mousePress(&editor, Qt::LeftButton, {}, crop.topLeft().toPoint());
    // Built by hand because a move during a drag names no button of its own but carries the held
    // one in its button state, and QTest::mouseMove has no argument for that.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, crop.top()), editor.mapToGlobal(QPointF(2, crop.top())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &move);
    EXPECT_TRUE(commits.isEmpty());
    // The pointer at x = 2 lies left of the picture's edge at 3.33. Its fraction, about -0.005, is
    // brought up to 0. The rectangle follows during the drag although nothing has been committed
    // yet.
    EXPECT_DOUBLE_EQ(editor.cropRect().minX, 0) << "a pointer in the letterbox maps to the nearest edge";
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(2, int(crop.top())));
    ASSERT_EQ(commits.size(), 1);
    EXPECT_DOUBLE_EQ(commits.first().minX, 0);
    // The edge opposite the dragged corner stays where it was.
    EXPECT_DOUBLE_EQ(commits.first().maxX, 0.75);

    // A click inside the crop away from the handles starts nothing and commits nothing.
    const QPointF away = editor.cropRectInView().topLeft() + QPointF(30, 30);
    QTest::mouseClick(&editor, Qt::LeftButton, {}, away.toPoint());
    EXPECT_EQ(commits.size(), 1);
    // The owner's rectangle is taken while no drag runs.
    editor.updateCropRect({0.1, 0.1, 0.2, 0.2});
    EXPECT_EQ(editor.cropRect(), (SegmentCropRect{0.1, 0.1, 0.2, 0.2}));
}

// Tells the file's length from the recorded one by colour: half of 2 s shows the pattern, half of
// 3.6 s would show the blue that starts at 1.4 s.
TEST_F(LayoutEditorsRenderTest, TheCropStillIsTheFilesMiddleFrameAndLoadingReadsOnTheDarkGround)
{
    // The asset's record says 3.6 s, the 2 s file is what is shown: its frame at 1 s, not 1.8 s
    // (the clip turns blue from 1.4 s on).
    const QString turning = makeClip(folder.filePath(QStringLiteral("turning.mp4")), 320, 240, 2, 10,
                                     {QStringLiteral("-vf"),
                                      QStringLiteral("drawbox=x=0:y=0:w=iw:h=ih:color=blue:t=fill:enable='gte(t,1.4)'")});
    AssetModel fields = asset;
    fields.fileURL = QUrl::fromLocalFile(turning);
    fields.duration = 3.6;
    CropEditorView editor(AssetModel::make(fields), SegmentCropRect::full(), {});
    editor.resize(300, 220);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(processEventsUntil([&] { return editor.hasStill(); }, 20s));
    const QImage grab = editor.grab().toImage();
    const QRectF picture = editor.imageRect();
    const QRectF area = picture.adjusted(30, 30, -30, -30);
    // The reference frame comes from the unaltered clip. It serves here because the two clips are
    // made alike except for the blue from 1.4 s on.
    EXPECT_GT(matchingShare(frames[0], grab, picture, area, 1.0), 0.8) << "the frame at half the file's 2 s";
    QImage blue(frames[0].size(), QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    EXPECT_LT(matchingShare(blue, grab, picture, area, 1.0), 0.3) << "not at half the record's 3.6 s";

    // No picture (an audio asset): "Loading…" in the secondary label colour over the dark
    // ground, readable in a light palette too.
    fields.type = AssetModelType::audio;
    // An audio asset has no frame to show, so the placeholder can be grabbed at once, without
    // showing the widget or waiting.
    CropEditorView loading(AssetModel::make(fields), SegmentCropRect::full(), {});
    QPalette light = loading.palette();
    // Black palette text would be unreadable on the dark ground. The check below therefore also
    // fails if the editor took its text colour from the palette.
    light.setColor(QPalette::WindowText, Qt::black);
    loading.setPalette(light);
    loading.resize(300, 220);
    const QImage placeholder = loading.grab().toImage();
    const QColor ground = placeholder.pixelColor(150, 30);
    const QColor ink = SystemColors::secondaryText();
    // The usual blend of a translucent colour over an opaque one. An ink channel of 255 at half
    // alpha over a ground of 30 gives 127.5 + 15 = 142.5.
    const QColor expected = QColor::fromRgbF(ink.redF() * ink.alphaF() + ground.redF() * (1 - ink.alphaF()),
                                             ink.greenF() * ink.alphaF() + ground.greenF() * (1 - ink.alphaF()),
                                             ink.blueF() * ink.alphaF() + ground.blueF() * (1 - ink.alphaF()));
    // Stands for the ink itself: the edges of antialiased letters are mixed with the ground, so
    // the lightest pixel around the middle is one that a stroke covers fully.
    QColor brightest = ground;
    for (int y = 90; y < 130; ++y)
        for (int x = 100; x < 200; ++x)
            if (placeholder.pixelColor(x, y).lightness() > brightest.lightness())
                brightest = placeholder.pixelColor(x, y);
    EXPECT_LE(colourDistance(brightest, expected), 24)
        << brightest.name().toStdString() << " against " << expected.name().toStdString();
}

// A clip whose file gives no length (not a movie, or gone) is logged as the crop still's failure,
// with why, and the editor shows no picture.
TEST_F(LayoutEditorsRenderTest, ACropStillThatCannotBeShownLogsWhy)
{
    const QString text = folder.filePath(QStringLiteral("not-a-movie.mp4"));
    QFile bytes(text);
    ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
    bytes.write("plain text, no movie");
    bytes.close();
    // A picture too large to be read as a still (a sparse file: it costs no disk).
    const QString huge = folder.filePath(QStringLiteral("huge.png"));
    QFile picture(huge);
    // One MiB above the 256 MiB named in the expected message. Nothing is written into it, so it
    // is no valid picture either and the message shows that its size was what counted.
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly) && picture.resize(257LL * 1024 * 1024));
    picture.close();
    // A small file declaring more pixels than a still may take to decode (a GIF decodes only whole).
    const QString vast = folder.filePath(QStringLiteral("vast.gif"));
    // A single colour compresses to a small file, so the limit on file size does not apply and the
    // 81 million pixels are what must be refused.
    makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=0x00FF00:s=9000x9000"),
               QStringLiteral("-frames:v"), QStringLiteral("1"), vast});
    const struct {
        QString path;
        QString wanted;
    } cases[] = {{text, QStringLiteral("[CropEditor] Failed to load asset duration: The file could not be opened as a movie.")},
                 {folder.filePath(QStringLiteral("gone.mp4")),
                  QStringLiteral("[CropEditor] Failed to load asset duration: The file does not exist.")},
                 {huge, QStringLiteral("[CropEditor] The picture ") + huge + QStringLiteral(" is not shown: its file is larger than 256 MiB")},
                 {vast, QStringLiteral("[CropEditor] The picture ") + vast
                            + QStringLiteral(" is not shown: its picture of 9000 × 9000 pixels is too large to decode")}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.wanted.toStdString());
        const QString &wanted = test.wanted;
        // Reads the whole log anew on each poll, since the line is written some time after the
        // editor was made.
        const auto logged = [&] {
            LoggingService::drain();
            QFile log(LoggingService::logFilePath());
            return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(wanted);
        };
        // The line must not be there yet. Otherwise one left by something earlier would satisfy
        // the wait below without this editor having logged anything.
        ASSERT_FALSE(logged());
        AssetModel fields = asset;
        fields.fileURL = QUrl::fromLocalFile(test.path);
        // The suffix chooses between the two ways of loading: the .png and .gif cases go in as
        // pictures, the others keep the video type of the fixture's asset.
        if (test.path.endsWith(QStringLiteral(".png")) || test.path.endsWith(QStringLiteral(".gif")))
            fields.type = AssetModelType::image;
        CropEditorView editor(AssetModel::make(fields), SegmentCropRect::full(), {});
        editor.resize(300, 220);
        editor.show();
        EXPECT_TRUE(processEventsUntil(logged, 20s)) << "the log holds: " << wanted.toStdString();
        EXPECT_FALSE(editor.hasStill());
    }
}

// A large photograph (a 69 MB uncompressed picture) is shown, as the canvas draws it.
TEST_F(LayoutEditorsRenderTest, ACropStillOfALargePictureFileIsShown)
{
    const QString large = folder.filePath(QStringLiteral("large.bmp"));
    makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=0xFF0000:s=4800x4800"),
               QStringLiteral("-frames:v"), QStringLiteral("1"), large});
    // Makes sure the file is as big as the test needs: 4800 × 4800 pixels at three bytes are
    // 69,120,000 bytes, above 64 MiB (67,108,864) and well below the 256 MiB at which a picture is
    // refused.
    ASSERT_GT(QFileInfo(large).size(), 64LL * 1024 * 1024);
    AssetModel fields = asset;
    fields.fileURL = QUrl::fromLocalFile(large);
    fields.type = AssetModelType::image;
    CropEditorView editor(AssetModel::make(fields), SegmentCropRect::full(), {});
    editor.resize(300, 220);
    editor.show();
    EXPECT_TRUE(processEventsUntil([&] { return editor.hasStill(); }, 20s));
}

// Covers drawing, dragging and the loading order of the zoom editor. Its commit callback receives
// both frames together, even when only one was dragged.
TEST_F(LayoutEditorsRenderTest, TheZoomEditorDrawsBothFramesAndDropsAStillForAnEarlierFrame)
{
    QList<std::pair<SegmentCropRect, SegmentCropRect>> commits;
    // The last two numbers are the times of the stills: 1.8 is shown while the end frame is active
    // and 0.2 while the start frame is.
    ZoomPanEditorView::Values values{{0.1, 0.1, 0.5, 0.5}, {0.4, 0.3, 0.9, 0.8}, ZoomPanActiveFrame::end, false, false,
                                     0.2, 1.8};
    ZoomPanEditorView editor(asset, values, [&](const SegmentCropRect &s, const SegmentCropRect &e) {
        commits.append({s, e});
    });
    editor.resize(300, 220);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(processEventsUntil([&] { return editor.hasStill(); }, 20s));
    EXPECT_EQ(editor.stillSeconds(), 1.8) << "the end frame's still";

    const QImage grab = editor.grab().toImage();
    EXPECT_NE(grab.pixelColor(0, 0), grab.pixelColor(2, 110)) << "clipped to radius 6: the corner is cut";
    const QRectF picture = editor.pictureRect();
    const QRectF end = editor.viewRect(values.endRect);
    // The picture darkened to 70 %, the active end frame outlined in red, the start frame dashed.
    const QRectF plain(picture.left() + 4, picture.top() + 0.25 * picture.height(), 0.1 * picture.width() - 8,
                       0.7 * picture.height());
    // The strip sampled lies left of both frames, since the start frame begins at 0.1 of the width
    // and the end frame at 0.4. Only the darkened picture is there, without outlines or handles.
    EXPECT_GT(matchingShare(frames[1], grab, picture, plain, 0.7), 0.8);
    bool redEdge = false;
    // The outline may fall on either side of a whole pixel, so one red column among three is
    // enough.
    for (int dx = -1; dx <= 1; ++dx) {
        const QColor edge = grab.pixelColor(QPoint(int(end.right()) + dx, int(end.center().y())));
        // The system red of the dark appearance.
        redEdge = redEdge || colourDistance(edge, QColor(255, 69, 58)) < 12;
    }
    EXPECT_TRUE(redEdge) << "the end frame's red outline";
    const QColor corner = grab.pixelColor(end.topLeft().toPoint() + QPoint(1, 1));
    EXPECT_GT(corner.lightness(), 200) << "a white handle on the corner";

    // Dragging the end frame's centre against the right edge keeps its size.
    QTest::mousePress(&editor, Qt::LeftButton, {}, end.center().toPoint());
    // 150 points are about 0.51 of the picture's width, far more than the 0.1 left between the
    // frame's right edge at 0.9 and the picture's. The frame stops there and keeps its width of
    // 0.5, so its left edge goes from 0.4 to 0.5.
    QMouseEvent move(QEvent::MouseMove, end.center() + QPointF(150, 0), editor.mapToGlobal(end.center() + QPointF(150, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &move);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, (end.center() + QPointF(150, 0)).toPoint());
    ASSERT_EQ(commits.size(), 1);
    EXPECT_NEAR(commits.first().second.maxX, 1, 1e-9);
    EXPECT_NEAR(commits.first().second.minX, 0.5, 1e-9);
    EXPECT_EQ(commits.first().first, values.startRect);

    // A still held for the start frame arrives after a newer request for the end frame: dropped.
    HeldStill held;
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Its first still is asked for at construction, for the end frame at 1.8 s. The source holds
    // it, so the switch to the start frame below happens while that request is still waiting.
    ZoomPanEditorView switching(asset, values, {}, held.source(red));
    ZoomPanEditorView::Values toStart = values;
    toStart.activeFrame = ZoomPanActiveFrame::start;
    switching.updateValues(toStart);
    // One request from the constructor and one from the switch, both made before a picture has
    // arrived.
    EXPECT_EQ(switching.stillGeneration(), 2);
    held.release();
    ASSERT_TRUE(processEventsUntil([&] { return switching.hasStill(); }, 10s));
    // Both requests yield the same red picture, so the time is what tells them apart. 0.2 belongs
    // to the start frame, the one asked for last.
    EXPECT_EQ(switching.stillSeconds(), 0.2) << "only the newest request's still is kept";
}

// Frames past the picture are drawn and grabbed where they lie and committed as given: a press
// and release without a move changes neither frame.
TEST_F(LayoutEditorsRenderTest, TheZoomEditorKeepsFramesPastThePicture)
{
    // A picture of 3:4 leaves room beside it. In a 300 × 220 view it is 165 wide and starts at
    // 67.5, so an edge at 1.3 is drawn at 67.5 + 214.5 = 282.
    QImage tall(48, 64, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    const InspectorStillLoader::Source source = [tall](const AssetModel &, double) -> std::optional<QImage> { return tall; };
    const SegmentCropRect past{0.2, 0.2, 1.3, 0.9};
    const SegmentCropRect inside{0.4, 0.3, 0.9, 0.8};
    const struct {
        const char *name;
        ZoomPanActiveFrame active;
        QPointF pressed; // in fractions of the picture
    } cases[] = {
        {"the frame past the picture, by its outside corner", ZoomPanActiveFrame::start, {1.3, 0.2}},
        {"the other frame, the one past the picture untouched", ZoomPanActiveFrame::end, {0.4, 0.3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::pair<SegmentCropRect, SegmentCropRect>> commits;
        ZoomPanEditorView editor(asset, {past, inside, c.active, false, false, 0, 1},
                                 [&](const SegmentCropRect &s, const SegmentCropRect &e) { commits.append({s, e}); }, source);
        editor.resize(300, 220);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ASSERT_TRUE(processEventsUntil([&] { return editor.hasStill(); }, 10s));
        const QRectF picture = editor.pictureRect();
        const auto at = [&](double x, double y) {
            return QPointF(picture.left() + x * picture.width(), picture.top() + y * picture.height());
        };
        // Checks the test's own set-up: if the view or the picture changed shape, the corner
        // pressed below could fall outside the widget.
        ASSERT_LT(at(1.3, 0).x(), 296) << "the edge at 1.3 lies inside the view";

        if (c.active == ZoomPanActiveFrame::start) {
            // Its right edge is drawn at 1.3, right of the picture, in green.
            const QImage grab = editor.grab().toImage();
            const QPoint edge = at(1.3, 0.55).toPoint();
            // Starts at the greatest possible distance, so whichever of the three columns is
            // nearest to the outline's colour decides.
            int closest = 255 * 3;
            for (int dx = -1; dx <= 1; ++dx)
                closest = std::min(closest, colourDistance(grab.pixelColor(edge + QPoint(dx, 0)), ZoomPanEditorView::startColor));
            EXPECT_LT(closest, 12) << "the start frame's outline at 1.3";
        }

        // Each case presses a corner of its active frame: the top right of the start frame,
        // outside the picture, or the top left of the end frame, inside it.
        const QPoint pressed = at(c.pressed.x(), c.pressed.y()).toPoint();
        QTest::mousePress(&editor, Qt::LeftButton, {}, pressed);
        QTest::mouseRelease(&editor, Qt::LeftButton, {}, pressed);
        EXPECT_EQ(commits.size(), 1) << "the corner is grabbed where it is drawn";
        // The count above does not stop the test, and taking the first element of an empty list is
        // not allowed.
        if (commits.isEmpty())
            continue;
        // Holds in both cases: 1.3 is not cut down to 1, neither in the frame that was pressed nor
        // in the one that was only passed along.
        EXPECT_EQ(commits.first().first, past);
        EXPECT_EQ(commits.first().second, inside);
    }
}

// A right or middle press on a handle is no drag: the frame stays and nothing is committed.
TEST_F(LayoutEditorsRenderTest, OnlyThePrimaryButtonDragsAnEditorsFrameAndCommits)
{
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::blue);
    const InspectorStillLoader::Source source = [still](const AssetModel &, double) -> std::optional<QImage> { return still; };
    // The zoom editor gets this rectangle for both of its frames. They lie on top of each other,
    // so the active frame alone decides which one a drag moves.
    const SegmentCropRect frame{0.25, 0.2, 0.75, 0.6};
    // The held button goes into the move event as well, so the three cases differ in nothing but
    // the button.
    const auto drag = [](QWidget &editor, QPointF from, Qt::MouseButton button) {
        const QPointF to = from + QPointF(40, 30);
        QTest::mousePress(&editor, button, {}, from.toPoint());
        QMouseEvent move(QEvent::MouseMove, to, editor.mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(&editor, &move);
        QTest::mouseRelease(&editor, button, {}, to.toPoint());
    };
    const struct {
        const char *name;
        Qt::MouseButton button;
        int commits;
    } cases[] = {
        {"right button", Qt::RightButton, 0},
        {"middle button", Qt::MiddleButton, 0},
        {"left button", Qt::LeftButton, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int cropCommits = 0;
        int zoomCommits = 0;
        CropEditorView crop(asset, frame, [&](const SegmentCropRect &) { ++cropCommits; }, source);
        ZoomPanEditorView zoom(asset, {frame, frame, ZoomPanActiveFrame::end, false, false, 0, 1},
                               [&](const SegmentCropRect &, const SegmentCropRect &) { ++zoomCommits; }, source);
        // Both are shown before waiting, since their geometry in the view is used for the drags
        // and depends on size and still.
        for (QWidget *editor : {static_cast<QWidget *>(&crop), static_cast<QWidget *>(&zoom)}) {
            editor->resize(300, 220);
            editor->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        }
        ASSERT_TRUE(processEventsUntil([&] { return crop.hasStill() && zoom.hasStill(); }, 10s));

        drag(crop, crop.cropRectInView().topLeft(), c.button);
        EXPECT_EQ(cropCommits, c.commits) << "crop editor";
        // The rectangle is compared apart from the commits, because an editor could move its frame
        // on a right drag and merely not report it.
        EXPECT_EQ(crop.cropRect() != frame, c.commits == 1) << "the crop follows the primary button only";
        drag(zoom, zoom.viewRect(frame).topLeft(), c.button);
        EXPECT_EQ(zoomCommits, c.commits) << "zoom editor";
        EXPECT_EQ(zoom.values().endRect != frame, c.commits == 1) << "the end frame follows the primary button only";
        // The start frame lies under the same corner and still must not follow.
        EXPECT_EQ(zoom.values().startRect, frame);
    }
}

// Destroys an editor while its decode is held on another thread, then lets the decode finish. The
// answer finds its receiver gone and must be dropped.
TEST_F(LayoutEditorsRenderTest, EditorsDestroyedWhileTheirStillLoadsRunNothingAfter)
{
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::blue);
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "crop editor" : "zoom editor");
        HeldStill held;
        int loaded = 0;
        // The editor is a child of this widget and goes when it does, as happens when an inspector
        // is closed.
        auto owner = std::make_unique<QWidget>();
        QWidget *editor = which == 0 ? static_cast<QWidget *>(new CropEditorView(asset, {}, {}, held.source(still), owner.get()))
                                     : new ZoomPanEditorView(asset, {}, {}, held.source(still), owner.get());
        if (auto *crop = qobject_cast<CropEditorView *>(editor))
            QObject::connect(crop, &CropEditorView::stillLoaded, [&] { ++loaded; });
        if (auto *zoom = qobject_cast<ZoomPanEditorView *>(editor))
            QObject::connect(zoom, &ZoomPanEditorView::stillLoaded, [&] { ++loaded; });
        // Without this wait the editor might be gone before its decode began, and the case of an
        // answer on its way would not be tested.
        ASSERT_TRUE(processEventsUntil([&] { return held.started > 0; }, 5s));
        // A QPointer turns null when its object is destroyed, which proves that the editor went
        // together with its owner.
        const QPointer<QWidget> gone(editor);
        owner.reset();
        EXPECT_TRUE(gone.isNull());
        // Returns only when the started decode has left the held source, so held can be destroyed
        // at the end of this round.
        held.release();
        // Nothing may run after the editor went: the released still's answer has run first.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_EQ(loaded, 0) << "nothing ran after the editor went";
    }
}

// A still that takes long to decode (a slow disk, a large file) is shown whenever it comes: the
// editors wait for the decode however long it takes.
TEST_F(LayoutEditorsRenderTest, AStillThatComesLateIsShownWhenItComes)
{
    // Replaces the shared clock for the length of the test, so minutes pass without waiting for
    // them.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock onTheTestsClock(clock);
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::blue);
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "crop editor" : "zoom editor");
        HeldStill held;
        auto owner = std::make_unique<QWidget>();
        CropEditorView *crop = nullptr;
        ZoomPanEditorView *zoom = nullptr;
        if (which == 0)
            crop = new CropEditorView(asset, {}, {}, held.source(still), owner.get());
        else
            zoom = new ZoomPanEditorView(asset, {}, {}, held.source(still), owner.get());
        // Exactly one of the two pointers is set in each round, and this asks that one.
        const auto shown = [&] { return crop ? crop->hasStill() : zoom->hasStill(); };
        ASSERT_TRUE(processEventsUntil([&] { return held.started > 0; }, 5s));
        // A time limit running on the shared clock would expire here. The events posted so far are
        // then run, so giving up would have taken effect before the release.
        clock->advance(std::chrono::minutes(2));
        ASSERT_TRUE(runEventsPostedSoFar());
        EXPECT_FALSE(shown()) << "still loading";
        held.release();
        EXPECT_TRUE(processEventsUntil(shown, 5s)) << "the late still is shown";
    }
}

// Adds nothing to the project fixture. The sections read a segment from an editor store, which the
// small clip fixture above does not have.
class LayoutSectionsDrawingTest : public InspectorProjectFixture {};

// Stores values on a clip and checks how fields, sliders, tiles and buttons present them, without
// going through the controls.
TEST_F(LayoutSectionsDrawingTest, TheTransformAndLayoutSectionsShowTheClipsValues)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 18);
    // The edit goes through the store as any other would, and the view is made afterwards from the
    // segment as the store then holds it.
    store.perform(QStringLiteral("Agent Edit"), {clip.id}, {}, [&](EditorTransaction &transaction) {
        transaction.updateSegment(clip.id, [](SegmentModel &s) {
            s.transform.transformX = 1.5;
            s.transform.transformY = 0.5;
            s.transform.rotation = 45.6;
            s.layoutPreset = VideoLayoutPreset::topRightQuad;
            s.fitMode = VideoFitMode::stretch;
        });
    });
    select(clip);
    SegmentInspectorView view(store, *store.segment(clip.id));
    showInspector(view);
    auto *transform = view.findChild<TransformSection *>();
    ASSERT_NE(transform, nullptr);
    struct Shown {
        const char *row;
        const char *text;
    };
    // With the top-right preset, the offsets 1.5 and 0.5 are shown as 1.25 and 0.25. The rotation
    // of 45.6 is rounded to a whole number, 46.
    for (const Shown &s : {Shown{"X", "1.25"}, Shown{"Y", "0.25"}, Shown{"Scale", "1.00"}, Shown{"Rotation", "46"}}) {
        SCOPED_TRACE(s.row);
        InspectorSliderRow *row = transform->row(QString::fromLatin1(s.row));
        EXPECT_EQ(row->field()->text(), QString::fromLatin1(s.text));
    }
    // The field still reads 1.25 while the slider can only stand at its maximum, so the two must
    // be checked separately.
    EXPECT_EQ(transform->row(QStringLiteral("X"))->slider()->value(), transform->row(QStringLiteral("X"))->slider()->maximum())
        << "an offset past the edge puts the slider at its end";

    // The selected tile fills its region with the accent colour; the others are grey.
    auto *layout = view.findChild<VideoLayoutSection *>();
    const QImage grab = view.grab().toImage();
    const QColor accent = SystemColors::accent();
    // Takes the cell's own idea of where its region lies and moves it into view coordinates, so
    // the test does not depend on the grid's position.
    auto regionColour = [&](VideoLayoutPreset preset) {
        LayoutPresetGridCell *cell = layout->cell(preset);
        const QPoint centre = cell->mapTo(&view, cell->regionRect().center().toPoint());
        return grab.pixelColor(centre);
    };
    EXPECT_LE(colourDistance(regionColour(VideoLayoutPreset::topRightQuad), accent), 30);
    EXPECT_GT(colourDistance(regionColour(VideoLayoutPreset::bottomLeftQuad), accent), 60);
    // Inside the selected tile but outside its region the tile's tint shows, not the accent.
    LayoutPresetGridCell *selected = layout->cell(VideoLayoutPreset::topRightQuad);
    // Four points in from the bottom-left of the tile's frame, the corner opposite the region of a
    // top-right preset.
    const QPoint outsideRegion = selected->mapTo(&view, QPoint(int(selected->frameRect().left()) + 4,
                                                               int(selected->frameRect().bottom()) - 4));
    EXPECT_GT(colourDistance(grab.pixelColor(outsideRegion), accent), 60);
    // A tile is a plain button: the pointer over it stays the arrow.
    EXPECT_EQ(selected->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(layout->fitModeButton(VideoFitMode::stretch)->isChecked());
    EXPECT_FALSE(layout->fitModeButton(VideoFitMode::fill)->isChecked());
}


// The Layout block as the editor's dark pane shows it.
TEST_F(LayoutSectionsDrawingTest, FitIsOneRoundedOutlinedStripAndSourceSizeASwitch)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 18);
    select(clip);
    SegmentInspectorView view(store, *store.segment(clip.id));
    // Set before the view is shown, so the first grab already has the dark ground that the
    // lightness checks rely on.
    view.setPalette(Theme::darkPalette(QColor::fromRgbF(0.10f, 0.11f, 0.13f)));
    showInspector(view);
    auto *layout = view.findChild<VideoLayoutSection *>();
    ASSERT_NE(layout, nullptr);
    const QColor accent = SystemColors::accent();
    auto frameIn = [&](QWidget *child) { return QRect(child->mapTo(&view, QPoint(0, 0)), child->size()); };

    // The buttons' parent is the strip itself; its width is fixed and must be divided among them
    // without gaps or overlap.
    QWidget *control = layout->fitModeButton(VideoFitMode::fill)->parentWidget();
    EXPECT_EQ(control->width(), 220);
    int shared = 0;
    for (VideoFitMode mode : {VideoFitMode::fill, VideoFitMode::fit, VideoFitMode::stretch})
        shared += layout->fitModeButton(mode)->width();
    EXPECT_EQ(shared, 220) << "the three segments share the control's width";

    QImage grab = view.grab().toImage();
    const QRect fill = frameIn(layout->fitModeButton(VideoFitMode::fill));
    const QRect fit = frameIn(layout->fitModeButton(VideoFitMode::fit));
    // Three points from the edge, so the pixel shows the segment's fill and not a letter of its
    // centred title.
    EXPECT_LE(colourDistance(grab.pixelColor(fill.left() + 3, fill.center().y()), accent), 30) << "Fill, selected";
    EXPECT_GT(colourDistance(grab.pixelColor(fill.topLeft()), accent), 60) << "the control's corner is cut";
    const QColor ground = grab.pixelColor(fit.left() + 3, fit.center().y());
    EXPECT_GT(colourDistance(ground, accent), 60) << "Fit, not selected";
    // The outline is faint and its exact colour does not matter, only that it stands out from the
    // ground by more than 10 steps of lightness.
    EXPECT_GT(grab.pixelColor(fit.left() + 3, fit.top()).lightness(), ground.lightness() + 10) << "the outline";
    // During playback the whole block is disabled and the control is drawn dimmed.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    // Gives the mode change time to reach the widgets and be repainted before the grab.
    QTest::qWait(20);
    const QImage playing = view.grab().toImage();
    EXPECT_FALSE(layout->fitModeButton(VideoFitMode::fill)->isEnabled());
    // Edit mode comes back right after the grab, because the checks that follow need controls that
    // are enabled, above all the click on the switch.
    store.setCanvasMode(EditorStore::CanvasMode::edit);
    EXPECT_GT(colourDistance(playing.pixelColor(fill.left() + 3, fill.center().y()), accent), 60) << "dimmed";
    const QRect row = frameIn(layout->fitRow());
    // Compares the row's right end at the height of the strip with the same column at the row's
    // top, in the grab from edit mode. A ground stretched across the row would make them differ.
    EXPECT_EQ(grab.pixelColor(row.right(), fit.center().y()), grab.pixelColor(row.right(), row.top()))
        << "no ground beyond the control";

    // Source size: a switch whose track turns the accent when on; Shape and Fit then go.
    QCheckBox *source = layout->sourceSizeSwitch();
    EXPECT_EQ(source->width(), InspectorSwitch::trackWidth);
    source->click();
    QTest::qWait(20);
    grab = view.grab().toImage();
    const QRect track = frameIn(source);
    EXPECT_LE(colourDistance(grab.pixelColor(track.left() + 4, track.center().y()), accent), 30);
    // Checked through isVisible, as the rows remain in the section and are only hidden.
    EXPECT_FALSE(layout->shapeRow()->isVisible());
    EXPECT_FALSE(layout->fitRow()->isVisible());
}

} // namespace
} // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// The coverage of the top-left corner of `widget` drawn alone on a clear image.
QImage cornerOf(QWidget &widget, int size)
{
    // Starts clear, and only DrawChildren is passed to render, so the window background is left
    // out. What remains opaque is what the widget itself paints, and its alpha is the shape's
    // coverage.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.copy(0, 0, size, size);
}

// The same corner of `shape` filled.
QImage cornerOf(const QPainterPath &shape, const QSize &whole, int size)
{
    // Painted at the widget's full size and cut afterwards, so that both corners lie at the same
    // coordinates and can be compared pixel by pixel.
    QImage image(whole, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, Qt::white);
    painter.end();
    return image.copy(0, 0, size, size);
}

// Returns the largest single difference, from 0 to 255. An average would hide it, as two kinds of
// corner differ in only a few edge pixels. Colour plays no part, so a tinted control can be
// compared with a white shape. The second image must be at least as large as the first.
int alphaDistance(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    return most;
}

// The inspector's cards, an on toggle and a number box have continuous corners: each corner's
// coverage is the kit's continuous one, visibly not a circular arc's.
TEST(InspectorCornersTest, CardsOnTogglesAndNumberBoxesHaveContinuousCorners)
{
    InspectorCardSurface card;
    card.resize(200, 60);
    InspectorTitleButton toggle(QStringLiteral("H"), InspectorTitleButton::borderedInset);
    toggle.setCheckable(true);
    toggle.setChecked(true);
    // There is no layout here to size the button, so it takes its own preferred size, which the
    // expected shape is then computed from.
    toggle.resize(toggle.sizeHint());
    struct Case {
        const char *name;
        QWidget *widget;
        QRectF shape;
        double radius;
    };
    // The toggle's plate is drawn one point inside the widget on each side, hence its reduced
    // rectangle.
    const Case cases[] = {
        {"a card", &card, QRectF(0, 0, 200, 60), InspectorCardSurface::cornerRadius},
        {"an on toggle", &toggle, QRectF(QPointF(0, 0), QSizeF(toggle.size())).adjusted(1, 1, -1, -1),
         InspectorTitleButton::onCornerRadius},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Wide enough for a continuous corner, which reaches further along the sides than a
        // circular one of the same radius. A radius of 6 gives 12 + 2 = 14 pixels.
        const int size = int(std::ceil(c.radius * 2)) + 2;
        const QImage drawn = cornerOf(*c.widget, size);
        QPainterPath circular;
        circular.addRoundedRect(c.shape, c.radius, c.radius);
        EXPECT_LE(alphaDistance(drawn, cornerOf(continuousRoundedRect(c.shape, c.radius), c.widget->size(), size)), 4);
        // Shows that the comparison can tell the shapes apart. If both lay within the small
        // tolerance, the check above would prove nothing.
        EXPECT_GE(alphaDistance(drawn, cornerOf(circular, c.widget->size(), size)), 12);
    }

    // A number box's faint plate: its corner is the kit's continuous one exactly, not a circle's.
    double value = 1;
    NumericMiniField::Config config;
    config.value = {[&] { return value; }, [&](double v) { value = v; }};
    config.formatter = InspectorNumberFormatter::withFractionDigits(2);
    NumericMiniField box(std::move(config));
    box.resize(box.width(), 22);
    // Fully covered pixels have an alpha of only 20 here, so differences are far smaller than with
    // the opaque plates above. That is why the limits for this control are 0 and 2 instead of 4
    // and 12.
    const QColor plate(255, 255, 255, 20);
    // Paints with the plate's own faint colour, unlike the white of cornerOf, because alphas can
    // be compared only when both sides start from the same one.
    const auto platedCorner = [&](const QPainterPath &shape) {
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, plate);
        painter.end();
        return image.copy(0, 0, 14, 14);
    };
    const QRectF whole(QPointF(0, 0), QSizeF(box.size()));
    QPainterPath circular;
    circular.addRoundedRect(whole, 6, 6);
    const QImage drawn = cornerOf(box, 14);
    EXPECT_EQ(alphaDistance(drawn, platedCorner(continuousRoundedRect(whole, 6))), 0);
    EXPECT_GE(alphaDistance(drawn, platedCorner(circular)), 2);
}

} // namespace
} // namespace quorvel::testing
