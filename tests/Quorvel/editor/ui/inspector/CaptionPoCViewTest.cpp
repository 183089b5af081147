/*
 * Drives a caption preview through its whole life: first show, loading movies generated on the
 * spot, playing, scrubbing, failing loads and the painted page. The fixture gives the view a store
 * that already holds a track and whose frame loader points at a scratch media folder, while the
 * movies to pick lie in a second folder, so a copy can be told from its source. Most tests show
 * the view first, because that is when it empties the store, and then load and read the results
 * back from both the view and the store. Two tests of plain rules use no fixture.
 */
#include "PaneTestSupport.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/ui/inspector/CaptionPoCView.h"
#include "Quorvel/editor/ui/player/MultisourceVideoPlayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/FFprobeService.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/SeparatorHairlines.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>

namespace quorvel::testing {
namespace {

// The preview over a store of its own whose media folder is a scratch folder.
class CaptionPoCTest : public ::testing::Test {
protected:
    // The loader with the scratch media folder is installed before the view takes the store over.
    // The Titles track is there so that the first show has something to clear; with an empty store
    // that check would pass for nothing.
    void SetUp() override
    {
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = media.path();
        auto owned = std::make_unique<EditorStore>();
        owned->playback().setFrameLoader(PreviewFrameLoader::create(limits));
        loadTracks(*owned, {paneTrack(AssetModelType::text, QStringLiteral("Titles"), 1,
                                      {paneClip(AssetModelType::text, QStringLiteral("Titles"), 0, 1)})});
        view = std::make_unique<CaptionPoCView>(std::move(owned));
    }
    // Writes a test pattern of 64 x 36 into the picked folder and returns its path. The rate is
    // text so that a fraction such as 30000/1001 reaches ffmpeg exactly. The extra arguments stand
    // after the input and before the output path, so ffmpeg takes them as output options.
    QString movie(const QString &name, const QStringList &extra = {}, double seconds = 1, const QString &rate = QStringLiteral("10"))
    {
        const QString path = picked.filePath(name);
        makeMedia(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=64x36:rate=%1:duration=%2").arg(rate).arg(seconds)}
                  + extra + QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        return path;
    }
    // Loads as the panel's answer does.
    void load(const QString &path) { view->loadVideo(path); }
    // The view owns the store after SetUp, so this reference is good for as long as the view
    // lives.
    EditorStore &store() const { return view->store(); }
    // A wrong count is reported but does not stop the test, since a gtest ASSERT cannot be used in
    // a function that returns a value. At least one track has to be there for first().
    const TrackRowModel &onlyTrack() const
    {
        EXPECT_EQ(store().tracks().size(), 1);
        return store().tracks().first();
    }

    // Both folders are declared before the view, so they are destroyed after it and its files stay
    // in place while it shuts down.
    ScratchDir media;
    ScratchDir picked;
    std::unique_ptr<CaptionPoCView> view;
};

TEST(CaptionPoCRules, FormatTimeAndTheFittedCanvas)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are cut, not rounded (59.9 reads 0:59), and minutes run on past the hour: 3725 is 62
    // x 60 + 5, so 62:05. Negative and non-finite times read as zero.
    const std::pair<double, const char *> times[] = {{0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {3725, "62:05"},
                                                     {-1, "0:00"}, {inf, "0:00"}, {nan, "0:00"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(CaptionPoCView::formatTime(seconds), QString::fromLatin1(text)) << seconds;

    CaptionPoCView view(std::make_unique<EditorStore>());
    struct Case {
        const char *name;
        qint64 draftWidth, draftHeight;
        QSizeF container, fitted;
    };
    // The smaller of the two scales wins. For 1920 x 1080 in 1000 x 1000 that is 1000 / 1920,
    // giving a height of 562.5; for 1080 x 1920 in 1000 x 800 it is 800 / 1920, giving a width of
    // 450. A container without width gives an empty size.
    const Case cases[] = {
        {"landscape in a square", 1920, 1080, {1000, 1000}, {1000, 562.5}},
        {"portrait in a wide box", 1080, 1920, {1000, 800}, {450, 800}},
        {"a 0 x 0 draft counts as 1 x 1", 0, 0, {1000, 800}, {800, 800}},
        {"no width", 1920, 1080, {0, 800}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.store().setDraftSize(c.draftWidth, c.draftHeight, 30);
        EXPECT_EQ(view.fittedCanvasSize(c.container), c.fitted);
    }
}

// The open panel lists every movie a camera or another program writes, not QuickTime's alone.
TEST(CaptionPoCRules, TheOpenPanelListsEveryMovieType)
{
    const QString filter = CaptionPoCView::movieNameFilter();
    for (const char *pattern : {"*.mov", "*.mp4", "*.mts", "*.m2ts", "*.mpg", "*.3gp", "*.mkv", "*.webm", "*.avi"}) {
        SCOPED_TRACE(pattern);
        // The filter is cut at spaces and brackets and whole patterns are compared, so a longer
        // extension that merely begins the same does not count as a match.
        EXPECT_TRUE(filter.split(QRegularExpression(QStringLiteral("[ ()]")), Qt::SkipEmptyParts).contains(QLatin1String(pattern)))
            << filter.toStdString();
    }
}

TEST_F(CaptionPoCTest, TheFirstShowDetachesTheStoreAndAMovieBecomesItsOnlyClip)
{
    shownAndGrabbed(*view, {900, 700});
    EXPECT_TRUE(store().tracks().isEmpty()) << "taken over on its first appearance";
    EXPECT_EQ(store().canvasMode(), EditorStore::CanvasMode::playback);
    EXPECT_EQ(view->headerFileLabel()->text(), QStringLiteral("No video loaded"));
    EXPECT_FALSE(view->playButton()->isVisible());

    // 30000/1001 is about 29.970: the metadata keeps two decimals, 29.97, while the draft's rate
    // below is the whole number 30.
    const QString ntsc = movie(QStringLiteral("ntsc.mp4"), {}, 2, QStringLiteral("30000/1001"));
    view->loadVideo(ntsc);
    EXPECT_FALSE(view->isImporting());
    EXPECT_TRUE(view->openButton()->isEnabled());
    // No events are processed between the load and this check, so a load that finished later would
    // fail here. It is an ASSERT because the asset is dereferenced next.
    ASSERT_TRUE(view->activeAsset()) << "copied, probed and installed before the load returns";
    const AssetModel &asset = *view->activeAsset();
    EXPECT_EQ(asset.metadata->value(QStringLiteral("frame_rate")), QStringLiteral("29.97"));
    EXPECT_EQ(asset.metadata->value(QStringLiteral("width")), QStringLiteral("64"));
    EXPECT_EQ(asset.metadata->value(QStringLiteral("height")), QStringLiteral("36"));
    // The picked file is an .mp4, yet the type expected here is the QuickTime one: it does not
    // follow the extension.
    EXPECT_EQ(asset.mimeType, QStringLiteral("video/quicktime"));
    EXPECT_NEAR(asset.duration, 2, 0.1);
    EXPECT_EQ(QFileInfo(asset.filePath()).absolutePath(), QDir(media.path()).absolutePath()) << "copied into the media folder";
    // Equal bytes mean the movie was copied as it is, not encoded again.
    EXPECT_EQ(fileBytes(asset.filePath()), fileBytes(ntsc));
    EXPECT_EQ(store().draftFPS(), 30);
    EXPECT_EQ(store().draftWidth(), 64);
    EXPECT_EQ(store().draftHeight(), 36);
    const TrackRowModel &track = onlyTrack();
    EXPECT_EQ(track.trackName, QStringLiteral("main"));
    ASSERT_EQ(track.segments.size(), 1);
    EXPECT_EQ(track.segments[0].assetKey, asset.assetKey);
    // The new clip is also the selected element, so a load replaces the selection along with the
    // tracks.
    EXPECT_EQ(store().selection().selectedTimelineElement(), TimelineSelection::segment(track.segments[0].id));
    EXPECT_EQ(store().assetList().assets().size(), 1);
    EXPECT_EQ(view->headerFileLabel()->text(), QStringLiteral("ntsc.mp4"));
    EXPECT_EQ(view->totalLabel()->text(), QStringLiteral("0:02"));
    EXPECT_TRUE(view->playButton()->isEnabled());

    // The surface is the draft's shape inside the black stage.
    const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect stage = areaOf(*view, *view->canvasArea());
    // Two pixels in from the corner lies in the stage, outside the fitted surface, so the black is
    // the stage's own.
    EXPECT_EQ(grab.pixelColor(stage.left() + 2, stage.top() + 2), QColor(Qt::black));
    const QRect surface = view->surface()->geometry();
    EXPECT_TRUE(view->surface()->isVisible());
    // The geometry is in whole pixels, so the ratio can miss 64:36, about 1.778, by a little.
    EXPECT_NEAR(double(surface.width()) / surface.height(), 64.0 / 36.0, 0.02);

    // Playing, scrubbing and the playhead outside the clip.
    view->togglePlaying();
    EXPECT_TRUE(store().playback().isPlaying());
    EXPECT_TRUE(view->playButton()->text().endsWith(QStringLiteral("Pause")));
    // The calls come in the order a drag makes them: the start stops playback, the value moves the
    // playhead, and the end leaves the scrubbing state.
    view->scrubbingChanged(true);
    EXPECT_FALSE(store().playback().isPlaying());
    view->setScrubberValue(1.25);
    EXPECT_DOUBLE_EQ(store().playhead(), 1.25);
    view->scrubbingChanged(false);
    EXPECT_FALSE(store().playback().isScrubbing());
    // The playhead is put outside the clip on both sides; the scrubber holds to its ends, so -2
    // reads 0 and 99 reads the clip's length.
    store().setPlayhead(-2);
    EXPECT_EQ(view->scrubberValue(), 0);
    store().setPlayhead(99);
    EXPECT_DOUBLE_EQ(view->scrubberValue(), view->clipDuration());

    // A second movie replaces everything; showing the view again detaches nothing further.
    load(movie(QStringLiteral("second.mp4")));
    EXPECT_EQ(onlyTrack().segments.size(), 1);
    EXPECT_EQ(store().assetList().assets().size(), 1);
    EXPECT_EQ(store().playhead(), 0);
    EXPECT_FALSE(store().playback().isPlaying());
    // Clearing the store belongs to the first show alone. Were it repeated on a later one, the
    // movie just loaded would be lost here.
    view->hide();
    view->show();
    EXPECT_EQ(onlyTrack().segments.size(), 1);
}

// Pause stops the player where it is and keeps its item: Play then starts again at once, and
// hiding the preview pauses it the same way.
TEST_F(CaptionPoCTest, PauseKeepsThePlayersItemSoPlayResumesAtOnce)
{
    shownAndGrabbed(*view, {900, 700});
    load(movie(QStringLiteral("clip.mp4"), {}, 3));
    const std::shared_ptr<SoftwarePlayer> &player = view->controller()->player();
    // The item turns up only while events run, so the test waits for it. Without the wait, a
    // missing item could not be told from one that Pause had dropped.
    ASSERT_TRUE(processEventsUntil([&] { return player->currentItem() != nullptr; }, std::chrono::seconds(10)));

    view->togglePlaying();
    ASSERT_TRUE(store().playback().isPlaying());
    EXPECT_GT(player->rate(), 0);
    struct Step {
        const char *name;
        std::function<void()> pause;
    };
    // The steps share one view and run in turn: each has to start from playing and must leave the
    // view playing for the next.
    const Step steps[] = {
        {"the Pause button", [&] { view->togglePlaying(); }},
        {"the preview hidden", [&] { view->hide(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.pause();
        EXPECT_EQ(player->rate(), 0);
        EXPECT_FALSE(view->controller()->shouldPlayWhenReady());
        EXPECT_NE(player->currentItem(), nullptr) << "the item stays";
        // Brings the view back after the step that hid it; after the button step the view is still
        // visible.
        view->show();
        // togglePlaying() flips the state, so it is called just when playback is stopped;
        // otherwise it would pause instead.
        if (!store().playback().isPlaying())
            view->togglePlaying();
        EXPECT_GT(player->rate(), 0) << "playing again without waiting for a new item";
    }
    view->togglePlaying();
}

TEST_F(CaptionPoCTest, ARotatedClipGivesATallDraftAndAZeroLengthOneFiveSeconds)
{
    shownAndGrabbed(*view, {900, 700});
    const QString plain = movie(QStringLiteral("plain.mp4"));
    const QString rotated = picked.filePath(QStringLiteral("rotated.mp4"));
    // The stream is copied, so the coded frames stay 64 x 36 and just the rotate tag is added.
    // Width and height are expected to swap to 36 x 64, which shows that the tag is taken into
    // account.
    makeMedia({QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
               QStringLiteral("rotate=90"), rotated});
    load(rotated);
    ASSERT_TRUE(view->activeAsset());
    EXPECT_EQ(view->activeAsset()->metadata->value(QStringLiteral("width")), QStringLiteral("36"));
    EXPECT_EQ(view->activeAsset()->metadata->value(QStringLiteral("height")), QStringLiteral("64"));
    EXPECT_EQ(view->activeAsset()->metadata->value(QStringLiteral("frame_rate")), QStringLiteral("10.00"));
    EXPECT_EQ(store().draftWidth(), 36);
    EXPECT_EQ(store().draftHeight(), 64);
    const QRect surface = view->surface()->geometry();
    EXPECT_GT(surface.height(), surface.width()) << "a tall surface";

    const QString empty = picked.filePath(QStringLiteral("empty.mp4"));
    // With zero frames the file has no length of its own. The view then uses 5 seconds for the
    // asset, the segment and its source end, and the scrubber counts in thousandths: 5.0 gives a
    // maximum of 5000.
    makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x36:rate=10"),
               QStringLiteral("-frames:v"), QStringLiteral("0"), empty});
    load(empty);
    EXPECT_EQ(view->activeAsset()->duration, 5.0);
    const SegmentModel &clip = onlyTrack().segments.first();
    EXPECT_EQ(clip.duration, 5.0);
    EXPECT_EQ(clip.sourceEnd, 5.0);
    EXPECT_EQ(view->scrubber()->maximum(), 5000);
}

TEST_F(CaptionPoCTest, ASameNamedFileWithOtherContentsIsNeverLoadedInPlaceOfThePickedOne)
{
    const QString picking = movie(QStringLiteral("clip.mp4"));
    const QString other = QDir(media.path()).filePath(QStringLiteral("clip.mp4"));
    {
        // The inner scope closes the file, so its bytes are on disk before the load looks at the
        // media folder.
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("somebody else's clip");
    }
    load(picking);
    ASSERT_TRUE(view->activeAsset());
    EXPECT_NE(QFileInfo(view->activeAsset()->filePath()).fileName(), QStringLiteral("clip.mp4"));
    EXPECT_EQ(fileBytes(view->activeAsset()->filePath()), fileBytes(picking)) << "the picked movie plays";
    EXPECT_EQ(fileBytes(other), QByteArray("somebody else's clip")) << "the file already there is untouched";

    // Loading the same movie again reuses its copy.
    const QString copy = view->activeAsset()->filePath();
    // The name clip.mp4 is taken by the other file, so the first load had to choose a new one. The
    // same path after a second load shows that the earlier copy was recognised and no further one
    // made.
    load(picking);
    EXPECT_EQ(view->activeAsset()->filePath(), copy);
}

// A movie whose probe runs past half a minute (a slow disk, a busy machine) still loads with its
// size and rate: the load waits for ffprobe for as long as it runs. ffprobe here holds on a gate
// that a helper keeps shut for 31 s once ffprobe waits on it.
TEST_F(CaptionPoCTest, AProbeThatRunsPastHalfAMinuteStillGivesTheMoviesFacts)
{
    shownAndGrabbed(*view, {900, 700});
    const QString clip = movie(QStringLiteral("slow.mp4"), {}, 2, QStringLiteral("24"));
    const std::optional<QUrl> ffprobe = FFprobeService::executableURL();
    ASSERT_TRUE(ffprobe);
    const QString gate = picked.filePath(QStringLiteral("gate"));
    const QString released = picked.filePath(QStringLiteral("released"));
    const QString wrapper = picked.filePath(QStringLiteral("ffprobe"));
    // Opening a named pipe blocks until the other end is opened too. That lets the script and the
    // helper thread meet without guessing at times.
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    // The three paths are set between single quotes in the script, where a quote inside a path
    // would end the string early.
    ASSERT_FALSE(QString(released + gate + ffprobe->toLocalFile()).contains(u'\''));
    // The script waits on the gate until its writer closes it, then becomes the real ffprobe with
    // the same arguments. Once the released file exists it skips the wait, so further ffprobe runs
    // of the same load go straight through.
    const ScopedToolStandIn held("FFPROBE_PATH", wrapper,
                                 QStringLiteral("#!/bin/sh\n[ -e '%1' ] || cat '%2' > /dev/null\nexec '%3' \"$@\"\n")
                                     .arg(released, gate, ffprobe->toLocalFile())
                                     .toUtf8());

    std::atomic<bool> heldOpen = false;
    // A thread of its own, because the load keeps the test's thread busy until ffprobe has ended.
    std::thread keeper([&] {
        // Opening the gate for writing returns once ffprobe's side waits on it.
        const int writer = ::open(QFile::encodeName(gate).constData(), O_WRONLY);
        if (writer < 0)
            return;
        heldOpen = true;
        std::this_thread::sleep_for(std::chrono::seconds(31));
        // The mark is made before the gate is closed. In the other order, a second ffprobe could
        // miss the mark and wait on a gate that no writer opens any more.
        QFile mark(released);
        (void)mark.open(QIODevice::WriteOnly);
        mark.close();
        ::close(writer);
    });
    view->loadVideo(clip);
    // Had the load never reached ffprobe, the keeper would still wait for a reader: give it one.
    const int reader = ::open(QFile::encodeName(gate).constData(), O_RDONLY | O_NONBLOCK);
    // The reader stays open until the thread has ended, so a keeper still waiting in open() gets
    // its other end. The join also comes before any ASSERT: leaving the test with the thread still
    // joinable would end the program, and the thread uses the test's locals by reference.
    keeper.join();
    if (reader >= 0)
        ::close(reader);
    EXPECT_TRUE(heldOpen) << "ffprobe waited on the gate";
    ASSERT_TRUE(view->activeAsset());
    EXPECT_EQ(view->activeAsset()->metadata->value(QStringLiteral("width")), QStringLiteral("64"));
    EXPECT_EQ(view->activeAsset()->metadata->value(QStringLiteral("frame_rate")), QStringLiteral("24.00"));
    EXPECT_NEAR(view->activeAsset()->duration, 2, 0.1);
    EXPECT_EQ(store().draftFPS(), 24);
}

TEST_F(CaptionPoCTest, AFileThatCannotBeCopiedKeepsWhatWasLoadedAndSaysSo)
{
    shownAndGrabbed(*view, {900, 700});
    load(movie(QStringLiteral("kept.mp4")));
    const QUuid kept = view->activeAsset()->assetKey;
    // This file was never written, so the copy fails. The asset and the clip must still carry the
    // id noted from the load before.
    load(picked.filePath(QStringLiteral("gone.mp4")));
    EXPECT_EQ(view->importError(), CaptionPoCView::copyFailedText);
    EXPECT_EQ(view->activeAsset()->assetKey, kept);
    EXPECT_EQ(onlyTrack().segments.first().assetKey, kept);
    QMessageBox *alert = view->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Can't Load Video"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("We couldn't load that video."));
    // Pressing the alert's button clears the error, which is checked next.
    alert->buttons().first()->click();
    EXPECT_FALSE(view->importError());

    // Under the test harness the button opens no panel and loads nothing.
    const LaunchEnvironment::ScopedOverride harness({QStringLiteral("app"), QStringLiteral("--run-tests")}, std::nullopt);
    view->chooseVideo();
    // The override holds to the end of the test, and an unchanged id shows that choosing a video
    // had no effect.
    EXPECT_EQ(view->activeAsset()->assetKey, kept);
    EXPECT_FALSE(view->isImporting());
}

// The page as drawn: the secondary file name in the callout size, the dashed placeholder frame in
// the secondary colour, and once a movie is in, the transport 16 under the canvas with its times
// in the caption size, the clip's length secondary.
TEST_F(CaptionPoCTest, TheHeaderPlaceholderAndTransportAsDrawn)
{
    // Taken before any movie is loaded and kept, because the placeholder and the header's dim text
    // are measured on it after the page has changed.
    const QImage empty = shownAndGrabbed(*view, {900, 700}).convertToFormat(QImage::Format_RGB32);
    const QColor secondary = SystemColors::secondaryText();
    const auto hasSecondaryInk = [&](const QLabel *label) {
        return label->palette().color(QPalette::WindowText) == secondary;
    };
    EXPECT_EQ(view->headerFileLabel()->font().pixelSize(), 12);
    EXPECT_EQ(separatorHairlines(*view, empty), 1) << "the divider under the header";
    EXPECT_TRUE(hasSecondaryInk(view->headerFileLabel()));
    const auto *symbol = view->findChild<QLabel *>(QStringLiteral("placeholderSymbol"));
    const auto *hint = view->findChild<QLabel *>(QStringLiteral("placeholderHint"));
    ASSERT_TRUE(symbol && hint);
    EXPECT_EQ(symbol->font().pixelSize(), 26);
    EXPECT_EQ(hint->font().pixelSize(), 12);
    EXPECT_TRUE(hasSecondaryInk(symbol) && hasSecondaryInk(hint));
    // Along the frame's top edge, dashes 8 long with gaps of 8: lit runs alternate with the page.
    const QRect frame = areaOf(*view, *symbol->parentWidget());
    // The page colour is read six pixels below the frame's top edge, in the gap between the dashes
    // and the hint.
    const QColor page = empty.pixelColor(frame.center().x(), frame.top() + 6);
    int litRuns = 0;
    bool lit = false;
    int longestLit = 0, run = 0;
    // Forty pixels are left out at both ends so that the corners do not disturb the count of
    // dashes.
    for (int x = frame.left() + 40; x < frame.right() - 40; ++x) {
        const QColor c = empty.pixelColor(x, frame.top());
        const bool now = c.lightness() > page.lightness() + 40;
        // Counts the pixels since the last change between lit and dark, starting again at 1 when
        // the state flips.
        run = now == lit ? run + 1 : 1;
        if (now && !lit)
            ++litRuns;
        if (now)
            longestLit = std::max(longestLit, run);
        lit = now;
    }
    // One dash and one gap take 16 pixels: a frame 480 wide would give (480 - 80) / 16 = 25 runs.
    // The tolerance of 2 covers dashes cut off at the ends of the scan.
    const double expectedRuns = (frame.width() - 80) / 16.0;
    EXPECT_NEAR(litRuns, expectedRuns, 2);
    // One pixel more than a dash's 8, for an edge that falls between two pixels.
    EXPECT_LE(longestLit, 9);

    load(movie(QStringLiteral("shown.mp4")));
    // Lets the layout requested by the load take place before positions are read.
    QApplication::processEvents();
    const QRect canvas = areaOf(*view, *view->canvasArea());
    const QRect play = areaOf(*view, *view->playButton());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the extra 1.
    EXPECT_EQ(play.top() - canvas.bottom() - 1, 16) << "the transport 16 under the canvas";
    EXPECT_EQ(view->elapsedLabel()->font().pixelSize(), 10);
    EXPECT_EQ(view->totalLabel()->font().pixelSize(), 10);
    EXPECT_TRUE(hasSecondaryInk(view->totalLabel()));
    // Light ink on the dark page, whatever the window's palette.
    const QImage loaded = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The lightest pixel in a widget's area stands for its text: thin, smoothed letters seldom
    // reach their full colour everywhere, but a missing or dark label stays near the dark page.
    const auto brightest = [&](const QImage &image, const QWidget &widget) {
        const QRect area = areaOf(*view, widget);
        int most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max(most, image.pixelColor(x, y).lightness());
        return most;
    };
    EXPECT_GT(brightest(loaded, *view->elapsedLabel()), 180);
    EXPECT_GT(brightest(empty, *view->headerFileLabel()), 120);
    const auto *title = view->findChild<QLabel *>(QStringLiteral("pocTitle"));
    ASSERT_TRUE(title);
    EXPECT_GT(brightest(loaded, *title), 180);
    // "Open .mov" and "Play" are bordered prominent: white labels on the system accent.
    for (const QPushButton *button : std::initializer_list<const QPushButton *>{view->openButton(), view->playButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        const QRect area = areaOf(*view, *button);
        // Three pixels in from the left edge at mid-height is on the button's face, clear of its
        // label.
        const QColor face = loaded.pixelColor(area.left() + 3, area.center().y());
        // The three channel differences are added up, so small rounding passes but another accent
        // does not.
        EXPECT_LT(std::abs(face.red() - 10) + std::abs(face.green() - 132) + std::abs(face.blue() - 255), 12);
        EXPECT_GT(brightest(loaded, *button), 240) << "the white label";
    }
}

} // namespace
} // namespace quorvel::testing
