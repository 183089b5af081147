/*
 * Exports small drafts through the image renderer and checks what comes out by decoding the
 * written files again, with ffprobe, ffmpeg and QImage. Most of the tests share a fixture that
 * builds one draft of a clip, an image and a title, change that draft or the export's
 * configuration, and run the export to its end. They compare sizes, frame counts, colours, sound
 * and error texts with values worked out by hand. Failing runs matter as much as good ones: the
 * tests also look for temporary frame folders left behind. Two settings used here, the pretended
 * memory size and the launch arguments, hold for the whole process, so a test that sets one has to
 * put it back.
 */
#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "Quorvel/editor/rendering/frame-export/TimeSlice.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QString probe(const QString &path, const QString &entries)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                              QStringLiteral("v:0"), QStringLiteral("-show_entries"), entries,
                                              QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The first sound stream of `file` as mono floats at `rate` samples a second.
std::vector<float> decodeSoundMono(const QString &file, int rate)
{
    // The output is headerless little-endian 32-bit floats, so the number of samples is all that
    // tells how long the sound was: at 8000 samples a second, half a second comes out as about
    // 4000 of them.
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                             QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"),
                                             QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-f"),
                                             QStringLiteral("f32le"), QStringLiteral("-")});
    process.waitForFinished(60000);
    const QByteArray bytes = process.readAllStandardOutput();
    // The division drops a sample that was cut short at the end. The bytes are copied rather than
    // read in place because a byte array promises no float alignment, and their order is taken to
    // be the machine's own.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Root mean square over the window from `from` up to but not including `to`. The sum is divided by
// the whole window even where the samples run out, so missing sound counts as silence: four
// samples of 0.5 in a window of eight give sqrt(1 / 8), about 0.35, and not 0.5. The comparison at
// the end keeps an empty or reversed window from dividing by zero or by a wrapped unsigned
// difference.
double rms(const std::vector<float> &samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Lists the export's temporary folders by their name prefix. An empty list after a run shows that
// the run removed its own folder, whether it succeeded, failed or threw. It sees every matching
// folder under that root, so one left by an earlier run makes the later checks fail as well.
QStringList framesFolders()
{
    return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("image_renderer_export_*")}, QDir::Dirs);
}

// Compares channel by channel against 0xRRGGBB and ignores alpha. The default of 12 levels leaves
// room for what lossy encoding and the trip through YUV do to a flat colour; a caller with
// stricter or looser needs passes its own, so 0x00FF00 with 30 accepts anything from (0, 225, 0)
// to (30, 255, 30).
bool near(QColor seen, unsigned rgb, int tolerance = 12)
{
    return std::abs(seen.red() - int((rgb >> 16) & 0xFF)) <= tolerance && std::abs(seen.green() - int((rgb >> 8) & 0xFF)) <= tolerance
           && std::abs(seen.blue() - int(rgb & 0xFF)) <= tolerance;
}

// A 5 s draft of 160 × 120 at 30 fps: a colour clip filling the canvas, a green image in the top
// left quarter above it and a text at the bottom.
class FrameExportTest : public ::testing::Test {
protected:
    // Builds the media files before the models that point at them. A failed ASSERT here is fatal,
    // and googletest then skips the test's body, so no test runs against a half-made draft.
    void SetUp() override
    {
        folder = scratch.path();
        const QString clip = makeColourClip(folder, QStringLiteral("clip.mp4"), 320, 240, 5, 30);
        ASSERT_FALSE(clip.isEmpty());
        QImage green(64, 48, QImage::Format_RGB32);
        green.fill(QColor(0, 255, 0));
        ASSERT_TRUE(green.save(folder + QStringLiteral("/green.png")));

        AssetModel video;
        video.assetKey = QUuid::createUuid();
        video.fileURL = QUrl::fromLocalFile(clip);
        video.type = AssetModelType::video;
        video.duration = 5;
        AssetModel image;
        image.assetKey = QUuid::createUuid();
        image.fileURL = QUrl::fromLocalFile(folder + QStringLiteral("/green.png"));
        image.type = AssetModelType::image;
        // Content hash of the image. The dissolve test copies this asset and gives the copy a hash
        // of its own along with its new key and file, so that the two pictures differ in every
        // field that tells them apart.
        image.workspaceContentMD5 = QStringLiteral("green-hash");

        SegmentModel clipSegment;
        clipSegment.id = QUuid::createUuid();
        clipSegment.type = AssetModelType::video;
        clipSegment.trackName = QStringLiteral("Video");
        clipSegment.duration = 5;
        clipSegment.assetKey = video.assetKey;
        SegmentModel imageSegment;
        imageSegment.id = QUuid::createUuid();
        imageSegment.type = AssetModelType::image;
        imageSegment.trackName = QStringLiteral("Images");
        imageSegment.duration = 5;
        imageSegment.assetKey = image.assetKey;
        // The first pair of numbers is the place, measured from the canvas centre in half canvases
        // with y pointing up, and the second pair is the scale. On 160 × 120 the centre lands at x
        // = 80 − 0.5 × 80 = 40 and y = 60 − 0.5 × 60 = 30, and the 4:3 picture covers 80 × 60
        // pixels. That is why the tests sample the image at (40, 30) and look for its right edge
        // at x = 80.
        imageSegment.transform = SegmentTransformModel{-0.5, 0.5, 0.5, 0.5, 0, 1};
        SegmentModel text = SegmentModel::make([] {
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = AssetModelType::text;
            fields.trackName = QStringLiteral("Titles");
            fields.duration = 5;
            fields.text = QStringLiteral("Hello");
            fields.transform = SegmentTransformModel{0, -0.7, 1, 1, 0, 1};
            return fields;
        }());

        draft.width = 160;
        draft.height = 120;
        draft.fps = 30;
        draft.duration = 5;
        // Tests reach into these lists by position. The image is the asset at index 1, and once a
        // test has removed the first track, the clip's, the image's track is the one at index 0.
        // Adding or reordering entries here changes what those tests are working on.
        draft.timeline.assets = {video, image};
        draft.timeline.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false, {clipSegment}},
                                 TrackRowModel{QUuid::createUuid(), AssetModelType::image, QStringLiteral("Images"), 1, {}, false, false, {imageSegment}},
                                 TrackRowModel{QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, {}, false, false, {text}}};
    }

    // Exports the fixture's draft as it stands at the call, so a test edits `draft` first. The
    // file goes to `name` in the scratch folder, whatever output path the configuration carries:
    // several tests leave "unused.mp4" or an earlier name in the configuration and find their file
    // under `name`. Failures arrive in two ways, as a result whose success is false or as an
    // exception passed on through runTask, and callers have to know which one to expect.
    ImageRendererExportResult run(ImageRendererExport::SingleRunOptions options, const QString &name = QStringLiteral("out.mp4"))
    {
        return runTask(ImageRendererExport::exportToVideoViaImageRenderer(draft, QUrl::fromLocalFile(folder + QLatin1Char('/') + name),
                                                                          std::move(options)));
    }

    ScratchDir scratch;
    QString folder;
    Draft draft;
};

// Default options export the whole draft, so 5 s at 30 fps must give 150 frames. The result's own
// numbers are checked against the file on disk as well, since a result could be filled from the
// request without the encoder having followed it.
TEST_F(FrameExportTest, EncodedRunHasTheDraftsSizeRateAndDurationAndShowsEveryLayer)
{
    const auto result = run({});
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(result.frameCount, 150);
    EXPECT_EQ(result.width, 160);
    EXPECT_EQ(result.height, 120);
    const QString output = folder + QStringLiteral("/out.mp4");
    EXPECT_EQ(result.fileSize, QFileInfo(output).size());
    EXPECT_EQ(probe(output, QStringLiteral("stream=width,height,r_frame_rate")), QStringLiteral("160\n120\n30/1"));
    EXPECT_NEAR(probe(output, QStringLiteral("format=duration")).toDouble(), 5.0, 0.05);

    // The frame at 3.5 s: the clip's colour of second 3, the green image in the top left quarter.
    const QString still = folder + QStringLiteral("/still.png");
    // Seeking to 3.5 s lands in the middle of one of the clip's one-second colours, so being a
    // frame out cannot change the expected colour. An empty string from runMediaTool is what the
    // tests take as success.
    EXPECT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                      QStringLiteral("-ss"), QStringLiteral("3.5"), QStringLiteral("-i"), output,
                                                      QStringLiteral("-frames:v"), QStringLiteral("1"), still}),
              QString());
    const QImage frame(still);
    ASSERT_FALSE(frame.isNull());
    // The point (120, 40) lies in the right half, clear of the green image, and above the title,
    // so only the clip can colour it. The next check takes the centre of the image, which proves
    // that the image is drawn over the clip.
    EXPECT_TRUE(near(frame.pixelColor(120, 40), colourClipRgb(3))) << frame.pixelColor(120, 40).name().toStdString();
    EXPECT_TRUE(near(frame.pixelColor(40, 30), 0x00FF00, 30)) << frame.pixelColor(40, 30).name().toStdString();
    EXPECT_TRUE(framesFolders().isEmpty());
}

// At 30 fps the slice from 2.0 to 4.0 s holds draft frames 60 to 119: the start counts and the end
// does not, which makes 60 frames and not 61. File names count from the slice's first frame, while
// the timestamps stay in the draft's time, so frame_00000 belongs to 2.0 s and frame_00059 to 119
// / 30, about 3.967 s.
TEST_F(FrameExportTest, PngOnlySliceWritesFramesSixtyToOneHundredNineteenFromFrameZero)
{
    ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/unused.mp4")));
    config.pngOnly = true;
    config.pngOutputDirectory = folder + QStringLiteral("/pngs");
    config.timeSlice = std::pair(2.0, 4.0);
    const auto result = run({config});
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.frameCount, 60);
    ASSERT_TRUE(result.framePaths && result.frameTimestamps);
    ASSERT_EQ(result.framePaths->size(), 60);
    EXPECT_EQ(result.framePaths->first(), folder + QStringLiteral("/pngs/frame_00000.png"));
    EXPECT_EQ(result.framePaths->last(), folder + QStringLiteral("/pngs/frame_00059.png"));
    EXPECT_DOUBLE_EQ(result.frameTimestamps->first(), 2.0);
    EXPECT_DOUBLE_EQ(result.frameTimestamps->at(59), (1.0 / 30) * 119);
    const QImage first(result.framePaths->first());
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(160, 120)); // drawn at the output size
    EXPECT_TRUE(near(first.pixelColor(120, 40), colourClipRgb(2)));
    EXPECT_TRUE(framesFolders().isEmpty());

    // A second run into the same folder keeps the frames that are there and fails.
    EXPECT_ANY_THROW(run({config}));
    // The refused run must not have cleaned up the caller's folder on its way out: the first run's
    // picture has to be there still, while the temporary folder has to be gone.
    EXPECT_TRUE(QFileInfo(result.framePaths->first()).isFile());
    EXPECT_TRUE(framesFolders().isEmpty());
}

// A frame of any size is drawn while the machine's memory holds it: a panorama 16,386 pixels wide
// comes out whole, and on a machine too small for its frames the image renderer gives no image.
TEST_F(FrameExportTest, AFrameOfAnySizeTheMachineHoldsIsDrawn)
{
    // One second at one frame a second leaves a single frame to draw, so the test stays quick in
    // spite of the width. The draft is edited after SetUp, and its clip and layers stay as they
    // were.
    draft.width = 16386;
    draft.height = 64;
    draft.fps = 1;
    draft.duration = 1;
    ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/unused.mp4")));
    config.pngOnly = true;
    config.pngOutputDirectory = folder + QStringLiteral("/wide");
    const auto result = run({config});
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    ASSERT_TRUE(result.framePaths);
    ASSERT_EQ(result.framePaths->size(), 1);
    const QImage frame(result.framePaths->first());
    EXPECT_EQ(frame.size(), QSize(16386, 64));
    EXPECT_TRUE(near(frame.pixelColor(12000, 32), colourClipRgb(0))) << frame.pixelColor(12000, 32).name().toStdString();

    // Pretends that the machine has 16 MiB. The wide frame's bare 32-bit pixels take 16386 × 64 ×
    // 4 = 4,194,816 bytes, a little over a quarter of that, and the run is still expected to give
    // no image. The setting outlasts the call, so from here to the last reset the test uses EXPECT
    // alone: a failed ASSERT would return early and leave later tests on the small machine.
    MachineMemory::setPhysicalBytesForTesting(qint64(16) * 1024 * 1024);
    for (const bool pngOnly : {true, false}) {
        SCOPED_TRACE(pngOnly ? "PNG frames" : "encoded");
        config.pngOnly = pngOnly;
        config.pngOutputDirectory = folder + QStringLiteral("/small");
        const auto small = run({config}, QStringLiteral("small.mp4"));
        EXPECT_FALSE(small.success);
        EXPECT_EQ(small.frameCount, 0);
        // The failure comes back as a result and not as an exception, and it names the first
        // frame. The checks below ask that neither mode leaves anything where its output would
        // have gone, neither the PNG folder nor the video file.
        EXPECT_EQ(small.errorMessage, QStringLiteral("Failed to render frame 0 (global: 0) at playhead 0.000s"));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/small")));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/small.mp4")));
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    // A slice between two frame times draws no frame, so the frame's size asks no memory of it:
    // it ends as it does on a machine that holds the frame.
    config.timeSlice = std::pair(0.2, 0.4);
    // At one frame a second the draft's only frame stands at 0 s, so the slice from 0.2 to 0.4 s
    // contains none. Each pass runs the same export twice, on the small machine and on the real
    // one, with different output names so that the files of one run cannot be taken for those of
    // the other.
    for (const bool pngOnly : {true, false}) {
        SCOPED_TRACE(pngOnly ? "no PNG frame" : "no encoded frame");
        config.pngOnly = pngOnly;
        config.pngOutputDirectory = folder + (pngOnly ? QStringLiteral("/none-small") : QStringLiteral("/unused"));
        MachineMemory::setPhysicalBytesForTesting(qint64(16) * 1024 * 1024);
        const auto small = run({config}, QStringLiteral("none-small.mp4"));
        MachineMemory::setPhysicalBytesForTesting(std::nullopt);
        config.pngOutputDirectory = folder + (pngOnly ? QStringLiteral("/none-large") : QStringLiteral("/unused"));
        const auto large = run({config}, QStringLiteral("none-large.mp4"));
        EXPECT_EQ(small.frameCount, 0);
        // No particular outcome is asked for here, only that both machines agree on success,
        // message and whether a file exists. A memory check made before the frames are counted
        // would show up as a difference.
        EXPECT_EQ(small.success, large.success);
        EXPECT_EQ(small.errorMessage, large.errorMessage);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/none-small.mp4")), QFileInfo::exists(folder + QStringLiteral("/none-large.mp4")));
    }
    MachineMemory::setPhysicalBytesForTesting(std::nullopt);
}

// Every block makes its own options and configuration. That matters for the token above all: its
// copies share one cancelled state, so options reused after a cancelled run would cancel the next
// one too.
TEST_F(FrameExportTest, FailuresEndTheRunAndLeaveNoFramesFolder)
{
    {
        SCOPED_TRACE("cancelled");
        // The token is cancelled before the run begins. Cancellation is thrown as CancelledError,
        // unlike a frame that cannot be rendered, which is reported in the result.
        ImageRendererExport::SingleRunOptions options;
        options.token.cancel();
        EXPECT_THROW(run(options), CancelledError);
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        // The cancellation is seen at the next frame of 0, 30, 60, ...: frames 31 to 59 are drawn.
        SCOPED_TRACE("cancelled while frames are in flight");
        ImageRendererExport::SingleRunOptions options;
        const auto drawn = std::make_shared<std::atomic<int>>(0);
        // The callback stands in for the renderer and passes on to view.render(), so the run is a
        // real one with a hook in it. The lambda is copied together with the options, hence the
        // counter behind a shared pointer, which the test can still read afterwards; it is atomic
        // so that the count holds should frames be drawn on several threads. The playhead is
        // rounded to a frame number because 31 / 30 has no exact double.
        options.renderFrame = [token = options.token, drawn](const ExportPlaybackView &view) mutable {
            ++*drawn;
            if (std::lround(view.playhead * 30) == 31)
                token.cancel();
            return view.render();
        };
        EXPECT_THROW(run(options), CancelledError);
        // Cancelled during frame 31, the run carries on to its next look at the token, at frame
        // 60, and throws before drawing it: frames 0 to 59 make 60 calls. A change to how often
        // the run looks changes this number.
        EXPECT_EQ(drawn->load(), 60);
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        // Past the last of those frames nothing looks at it: the run ends with its file.
        SCOPED_TRACE("cancelled after the last frame that looks");
        ImageRendererExport::SingleRunOptions options;
        options.renderFrame = [token = options.token](const ExportPlaybackView &view) mutable {
            // The last look before frame 125 is at frame 120 and the next would be at 150, but the
            // draft ends with frame 149. The cancellation therefore goes unnoticed, and the file
            // must hold all 150 frames.
            if (std::lround(view.playhead * 30) == 125)
                token.cancel();
            return view.render();
        };
        const auto result = run(options, QStringLiteral("finished.mp4"));
        EXPECT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(result.frameCount, 150);
        EXPECT_EQ(probe(folder + QStringLiteral("/finished.mp4"), QStringLiteral("stream=nb_frames")), QStringLiteral("150"));
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        SCOPED_TRACE("null image at local frame 5");
        ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/out.mp4")));
        // The slice starts at draft frame 60, so the draft's frame 65 is local frame 5. The error
        // text carries both numbers and the playhead 65 / 30 = 2.1667 s rounded to three places.
        // The frame count in the result is that of the frames finished before the failure, local
        // frames 0 to 4.
        config.timeSlice = std::pair(2.0, 4.0);
        ImageRendererExport::SingleRunOptions options{config};
        options.renderFrame = [](const ExportPlaybackView &view) {
            return std::lround(view.playhead * 30) == 65 ? QImage() : view.render();
        };
        const auto result = run(options);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.frameCount, 5);
        EXPECT_EQ(result.errorMessage, QStringLiteral("Failed to render frame 5 (global: 65) at playhead 2.167s"));
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        SCOPED_TRACE("failing encode that leaves a file");
        // A file already stands at the output path, so its mere existence after the run proves
        // nothing. The run has to judge the encode by how ffmpeg ended and not by finding a file
        // there.
        QFile existing(folder + QStringLiteral("/left.mp4"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("x");
        existing.close();
        ImageRendererExportConfig config(QUrl::fromLocalFile(existing.fileName()));
        config.videoCodec = QStringLiteral("no_such_encoder");
        config.timeSlice = std::pair(0.0, 0.2);
        const auto result = run({config}, QStringLiteral("left.mp4"));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorMessage, QStringLiteral("FFmpeg encoding failed"));
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        SCOPED_TRACE("an encoder that takes every frame and then fails");
        // Every frame is drawn and taken, so the render itself succeeded: the log says so before it
        // gives ffmpeg's own error.
        QFile existing(folder + QStringLiteral("/taken-all.mp4"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("x");
        existing.close();
        const QString script = folder + QStringLiteral("/failing-ffmpeg");
        QFile tool(script);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The script reads its input to the end before it fails, so that every frame is taken and
        // no write meets a closed pipe. Only then does it put its message on standard error and
        // exit with 1. Closing the file afterwards flushes the script to disk before anything
        // tries to run it.
        tool.write("#!/bin/sh\ncat > /dev/null\necho 'Conversion failed!' >&2\nexit 1\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ImageRendererExportConfig config(QUrl::fromLocalFile(existing.fileName()));
        config.timeSlice = std::pair(0.0, 0.2);
        ImageRendererExport::SingleRunOptions options{config};
        options.ffmpegURL = QUrl::fromLocalFile(script);
        const auto result = run(options, QStringLiteral("taken-all.mp4"));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorMessage, QStringLiteral("FFmpeg encoding failed"));
        const QString log = loggedText();
        // The slice of 0.2 s holds 6 frames at 30 fps. indexOf gives −1 for a text that is not
        // there, so the order alone would not do: an error line found anywhere would count as
        // later than a missing success line. The first check rules that out.
        const qsizetype rendered = log.indexOf(QStringLiteral("[ImageRendererExport] Successfully rendered all 6 frames"));
        const qsizetype failed = log.indexOf(QStringLiteral("[ImageRendererExport] FFmpeg error: Conversion failed!"));
        EXPECT_GE(rendered, 0) << log.toStdString();
        EXPECT_GT(failed, rendered) << log.toStdString();
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        SCOPED_TRACE("a PNG folder that cannot be made, a file standing in its way");
        // Opening for writing and closing again leaves an empty ordinary file, and the PNG folder
        // is then asked for below it. The system refuses that with "Not a directory", which the
        // run passes on as a thrown FileSystemError. The call stands in a try block because the
        // error's text is checked too.
        QFile taken(folder + QStringLiteral("/taken"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.close();
        ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/unused.mp4")));
        config.pngOnly = true;
        config.pngOutputDirectory = taken.fileName() + QStringLiteral("/pngs");
        config.timeSlice = std::pair(0.0, 0.1);
        try {
            run({config});
            ADD_FAILURE() << "no error for a folder below a file";
        } catch (const FileSystemError &error) {
            EXPECT_TRUE(error.description().contains(QStringLiteral("Not a directory"))) << error.description().toStdString();
        }
        EXPECT_TRUE(framesFolders().isEmpty());
    }
    {
        SCOPED_TRACE("slices checked in order against the draft");
        // The first two slices break more than one rule, which is what pins the order of the
        // checks. From −1 to 9 s both ends are wrong, and the negative start must be named; from 5
        // to 6 s the start is named although the end is too late as well. A start equal to the
        // duration is already refused, since no frame could follow it. All four errors carry code
        // 1, so only the text tells them apart.
        const std::pair<std::pair<double, double>, QString> slices[] = {
            {{-1.0, 9.0}, QStringLiteral("Time slice start time (-1.0s) cannot be negative")},
            {{5.0, 6.0}, QStringLiteral("Time slice start time (5.0s) is beyond draft duration (5.0s)")},
            {{3.0, 2.0}, QStringLiteral("Time slice end time (2.0s) must be greater than start time (3.0s)")},
            {{4.0, 5.001}, QStringLiteral("Time slice end time (5.001s) is beyond draft duration (5.0s)")},
        };
        for (const auto &[slice, text] : slices) {
            ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/out.mp4")));
            config.timeSlice = slice;
            try {
                run({config});
                ADD_FAILURE() << "no error for " << text.toStdString();
            } catch (const ImageRendererExport::ImageRendererExportError &error) {
                EXPECT_EQ(error.description(), text);
                EXPECT_EQ(error.code(), 1);
            }
        }
        EXPECT_TRUE(framesFolders().isEmpty());
    }
}

// The slice of 0.1 s holds frames 0, 1 and 2, as the frame at 0.1 s belongs to what comes after.
// The written pictures are measured as well as the result's numbers, because draft mode has two
// sizes to keep apart: the one a frame is drawn at and the one it is written at.
TEST_F(FrameExportTest, DraftModeRendersAtTheReducedSize)
{
    ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/unused.mp4")));
    config.draftMode = true;
    config.pngOnly = true;
    config.pngOutputDirectory = folder + QStringLiteral("/draft");
    config.timeSlice = std::pair(0.0, 0.1);
    const auto result = run({config});
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.width, 64); // 160 × 0.4
    EXPECT_EQ(result.height, 48);
    EXPECT_EQ(result.frameCount, 3);
    EXPECT_EQ(QImage(result.framePaths->first()).size(), QSize(64, 48)); // renderer scale 1

    // Drawn at twice the pixels, the frames are still written at the size the result names.
    config.draftRendererScale = 2;
    // The second run needs a folder of its own, because a run into a folder that already has its
    // frames throws. With renderer scale 2 the drawing is done on 128 × 96 pixels and brought down
    // to 64 × 48.
    config.pngOutputDirectory = folder + QStringLiteral("/sharper");
    const auto sharper = run({config});
    ASSERT_TRUE(sharper.success);
    EXPECT_EQ(sharper.width, 64);
    const QImage frame(sharper.framePaths->first());
    EXPECT_EQ(frame.size(), QSize(64, 48));
    // The same spot as (120, 40) on the full canvas: three quarters across and a third down, over
    // the clip and clear of the image.
    EXPECT_TRUE(near(frame.pixelColor(48, 16), colourClipRgb(0))) << frame.pixelColor(48, 16).name().toStdString();
}

// 4:2:0 video keeps one chroma sample for each 2 × 2 block of pixels, so both sides of the encoded
// picture have to be even. An odd side loses one pixel, and the result must name the size that was
// really encoded.
TEST_F(FrameExportTest, AnOddSizeIsEncodedAPixelSmallerAndShowsTheDraft)
{
    struct Case {
        const char *name;
        int width;
        int height;
        bool draftMode;
        QSize encoded;
    };
    // In the second case 163 × 0.4 = 65.2 gives 65 whole pixels and then the even 64, so the
    // evening out has to come after draft mode's reduction. The height, 120 × 0.4 = 48, is even
    // already.
    const Case cases[] = {{"an odd draft", 161, 121, false, {160, 120}}, {"draft mode's 0.4 of 163 pixels", 163, 120, true, {64, 48}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        draft.width = c.width;
        draft.height = c.height;
        const QString output = folder + QStringLiteral("/odd.mp4");
        // Both cases write the same file name. Without the removal, a second run that wrote
        // nothing could be judged by the first one's video.
        QFile::remove(output);
        ImageRendererExportConfig config(QUrl::fromLocalFile(output));
        config.draftMode = c.draftMode;
        config.timeSlice = std::pair(3.0, 4.0);
        const auto result = run({config}, QStringLiteral("odd.mp4"));
        ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(QSize(result.width, result.height), c.encoded);
        EXPECT_EQ(probe(output, QStringLiteral("stream=width,height")), QStringLiteral("%1\n%2").arg(c.encoded.width()).arg(c.encoded.height()));
        const QString still = folder + QStringLiteral("/odd.png");
        // This ffmpeg call has no -y, so it would not overwrite the still of the case before. The
        // seek to 0.5 s is in the file's time, and with the slice starting at 3 s it shows the
        // draft at 3.5 s, hence the colour of second 3 below.
        QFile::remove(still);
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-ss"),
                                                          QStringLiteral("0.5"), QStringLiteral("-i"), output, QStringLiteral("-frames:v"),
                                                          QStringLiteral("1"), still}),
                  QString());
        const QImage frame(still);
        EXPECT_TRUE(near(frame.pixelColor(frame.width() * 3 / 4, frame.height() / 3), colourClipRgb(3)));
    }
}

// Every frame of `file` as ffmpeg gives it raw after `filters` (none: as decoded), BT.709 4:2:0
// planes one after another.
QByteArray rawPictures(const QStringList &input, const QString &filters = {})
{
    // The input arguments come before the filter and the output format because ffmpeg applies
    // options to the file that follows them. If ffmpeg fails, the array is short or empty, so
    // callers have to check its size before they index into it.
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    arguments << input;
    if (!filters.isEmpty())
        arguments << QStringLiteral("-vf") << filters;
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-f") << QStringLiteral("rawvideo")
              << QStringLiteral("-");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg.waitForFinished(120000);
    return ffmpeg.readAllStandardOutput();
}

// The encoded frames are the drawn ones as ffmpeg's own scale filter turns them into BT.709 4:2:0
// at TV range: the frames of a lossless export against the same slice drawn as PNG frames and
// converted by ffmpeg, over a picture of saturated colours, gradients and hard edges, a clip and
// a title; and the file says what it holds. The slice crosses two of the clip's changes of colour
// in more small frames than the pipe to ffmpeg and the queue before it hold together, so that a
// picture filled again before ffmpeg had read it would show another frame's colour.
TEST_F(FrameExportTest, EncodedFramesAreTheDrawnFramesConvertedAsFFmpegConvertsThem)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    // Overwrites the picture that the draft's image asset points at, before the first export reads
    // it. Blocks of 4 × 4 pixels alternate between a saturated red with a blue gradient and a red
    // and green gradient whose blue flips between 0 and 255 from pixel to pixel. Chroma is
    // averaged over neighbouring pixels in 4:2:0, so such a pattern brings out a difference in how
    // that averaging is done.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (x / 4 + y / 4) % 3 == 0 ? qRgb(255, 0, (y * 5) % 256) : qRgb(x * 4, 255 - y * 5, ((x ^ y) & 1) * 255));
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/green.png")));

    ImageRendererExportConfig frames(QUrl::fromLocalFile(folder + QStringLiteral("/unused.mp4")));
    frames.pngOnly = true;
    frames.pngOutputDirectory = folder + QStringLiteral("/drawn");
    frames.timeSlice = std::pair(2.5, 4.5);
    const auto drawn = run({frames});
    ASSERT_TRUE(drawn.success && drawn.framePaths);
    // The frames as drawn over black (the rounded corners of the clip are see-through), as the
    // encoder takes a drawn frame.
    for (const QString &path : *drawn.framePaths) {
        // Premultiplying first and then reading the same bytes as opaque is the same as painting
        // over black: red 200 at half opacity is stored as about 100 and then seen as 100.
        // Reinterpreting without premultiplying would show the full 200. The picture is saved over
        // its own file, and ffmpeg reads it from there.
        QImage over(path);
        over.convertTo(QImage::Format_ARGB32_Premultiplied);
        over.reinterpretAsFormat(QImage::Format_RGB32);
        ASSERT_TRUE(over.save(path));
    }
    const QString output = folder + QStringLiteral("/lossless.mkv");
    ImageRendererExportConfig encoded(QUrl::fromLocalFile(output));
    // A lossless codec gives back exactly the planes it was handed, so any difference found below
    // comes from the conversion before the encoder and not from compression.
    encoded.videoCodec = QStringLiteral("ffv1");
    encoded.noAudio = true;
    encoded.timeSlice = frames.timeSlice;
    const auto result = run({encoded}, QStringLiteral("lossless.mkv"));
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(probe(output, QStringLiteral("stream=width,height,pix_fmt,color_range,color_space,color_transfer,color_primaries")),
              QStringLiteral("160\n120\nyuv420p\ntv\nbt709\nbt709\nbt709"));

    const QByteArray sent = rawPictures({QStringLiteral("-i"), output});
    const QByteArray converted =
        rawPictures({QStringLiteral("-i"), folder + QStringLiteral("/drawn/frame_%05d.png")},
                    QStringLiteral("scale=out_color_matrix=bt709:out_range=tv"));
    // A 160 × 120 picture has 19,200 bytes of luma followed by two chroma planes of 4,800 each,
    // 28,800 in all. The sizes are asserted before the loop because it reads both arrays by the
    // same index.
    const qsizetype lumaBytes = 160 * 120, pictureBytes = lumaBytes * 3 / 2;
    ASSERT_EQ(sent.size(), 60 * pictureBytes); // every frame of the slice
    ASSERT_EQ(converted.size(), sent.size());
    int most[3] = {0, 0, 0};
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const qsizetype within = i % pictureBytes;
        // Within a picture the bytes below 19,200 are luma, those up to 24,000 (five quarters of
        // it) the first chroma plane and the rest the second. The largest difference is kept for
        // each plane, so that a failure tells whether brightness or colour went wrong.
        const int plane = within < lumaBytes ? 0 : within < lumaBytes * 5 / 4 ? 1 : 2;
        // Going through quint8 matters where char is signed: a stored 200 would otherwise read as
        // −56 and come out far from 199 or 201.
        most[plane] = std::max(most[plane], std::abs(int(quint8(sent[i])) - int(quint8(converted[i]))));
    }
    // One level is left for rounding. A wrong matrix or range, or a frame showing another frame's
    // picture, would move saturated colours by far more.
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_LE(most[plane], 1) << "plane " << plane;
}

// The frames go to ffmpeg at the output size, a picture's edges drawn at the renderer scale.
// Drawn on twice the pixels and brought down, the image's straight right edge over the black canvas
// (no clip under it) steps through levels between the two sides; drawn on the output's own
// pixels, as draft mode's renderer scale 1 draws it, it steps at once.
TEST_F(FrameExportTest, APicturesEdgesAreDrawnAtTheRendererScaleAndTheFramesAtTheOutputSize)
{
    // Takes away the clip's track, so the image has the bare black canvas beside it and its right
    // edge falls in the middle of the picture.
    draft.timeline.tracks.removeFirst();
    struct Case {
        const char *name;
        bool draftMode;
        double draftRendererScale;
        QSize output;
        bool softEdge;
    };
    const Case cases[] = {{"full size, at least twice the pixels", false, 1, {160, 120}, true},
                          {"draft mode at its renderer scale 1", true, 1, {64, 48}, false},
                          {"draft mode at its renderer scale 2", true, 2, {64, 48}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = folder + QStringLiteral("/scaled.mp4");
        QFile::remove(output);
        ImageRendererExportConfig config(QUrl::fromLocalFile(output));
        config.draftMode = c.draftMode;
        config.draftRendererScale = c.draftRendererScale;
        config.noAudio = true;
        config.timeSlice = std::pair(3.0, 3.2);
        const auto result = run({config}, QStringLiteral("scaled.mp4"));
        ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(QSize(result.width, result.height), c.output);
        EXPECT_EQ(probe(output, QStringLiteral("stream=width,height")),
                  QStringLiteral("%1\n%2").arg(c.output.width()).arg(c.output.height()));
        // The log may hold the commands of earlier runs too, so the last match is taken as the one
        // of the run just made. It must name the output size twice, as the size of the raw input
        // and as the target of the scale filter: that shows the frames were already brought down
        // before ffmpeg got them. The spaces around the patterns keep 64x48 from matching inside a
        // longer number.
        const QStringList commands =
            loggedText().split(QLatin1Char('\n')).filter(QStringLiteral("[ImageRendererExport] Running FFmpeg: "));
        ASSERT_FALSE(commands.isEmpty());
        EXPECT_TRUE(commands.last().contains(QStringLiteral(" -s %1x%2 ").arg(c.output.width()).arg(c.output.height())))
            << commands.last().toStdString();
        EXPECT_TRUE(commands.last().contains(QStringLiteral(" -vf scale=%1:%2 ").arg(c.output.width()).arg(c.output.height())))
            << commands.last().toStdString();

        const QString still = folder + QStringLiteral("/scaled.png");
        QFile::remove(still);
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), output,
                                                          QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-pix_fmt"),
                                                          QStringLiteral("gray"), still}),
                  QString());
        const QImage frame(still);
        ASSERT_EQ(frame.size(), c.output);
        // The image fills the left half and the upper half, so its right edge stands at half the
        // width, and a row at a quarter of the height runs through its middle. For 160 × 120 the
        // edge is at 80 and the row at 30, with the image sampled at x = 40 and the canvas at x =
        // 120, both far from the edge.
        const int edge = c.output.width() / 2, row = c.output.height() / 4;
        const int image = qGray(frame.pixel(edge / 2, row)), canvas = qGray(frame.pixel(edge * 3 / 2, row));
        EXPECT_GT(image - canvas, 100);
        bool between = false;
        // Looks at the two pixels on either side of the edge, 79 and 80 at full size. One of them
        // counts as a step in between only when it is more than 6 levels away from both the image
        // and the canvas, so that small encoding errors on a hard edge do not pass for a soft one.
        for (int x : {edge - 1, edge})
            between = between || (std::abs(qGray(frame.pixel(x, row)) - image) > 6 && std::abs(qGray(frame.pixel(x, row)) - canvas) > 6);
        EXPECT_EQ(between, c.softEdge) << qGray(frame.pixel(edge - 1, row)) << " " << qGray(frame.pixel(edge, row));
    }
}

// The green picture dissolving into a red one in its place (1.5 s to 2.5 s) under a title that
// stands still: every frame of the dissolve shows its own mix, the frames drawn one after another
// on the same finer pixels notwithstanding.
TEST_F(FrameExportTest, EachFrameOfAPicturesDissolveShowsItsOwnMix)
{
    draft.timeline.tracks.removeFirst();
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(folder + QStringLiteral("/red.png")));
    // The red picture starts as a copy of the image's asset. It needs its own key, since segments
    // find their asset by it, and its own file and hash; without them both segments would show the
    // same picture.
    AssetModel redAsset = draft.timeline.assets.at(1);
    redAsset.assetKey = QUuid::createUuid();
    redAsset.fileURL = QUrl::fromLocalFile(folder + QStringLiteral("/red.png"));
    redAsset.workspaceContentMD5 = QStringLiteral("red-hash");
    draft.timeline.assets.append(redAsset);
    // With the clip's track gone, index 0 is the image's track. This is a reference into the
    // draft, so the changes below are what the export sees.
    QList<SegmentModel> &pictures = draft.timeline.tracks[0].segments;
    pictures[0].duration = 2;
    pictures[0].transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    // A copy of the first picture, placement included, so that it lies exactly over it. The copy
    // is taken by value before the append, which may move the list's elements. Its transition is
    // cleared because the dissolve belongs to the cut between the two, at 2 s, and the copy
    // brought a second one along.
    SegmentModel second = pictures[0];
    second.id = QUuid::createUuid();
    second.assetKey = redAsset.assetKey;
    second.targetStart = 2;
    second.transition.reset();
    pictures.append(second);

    ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/dissolve.mp4")));
    config.noAudio = true;
    config.timeSlice = std::pair(1.0, 3.0);
    const auto result = run({config}, QStringLiteral("dissolve.mp4"));
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    // The times are in the file, which starts at 1 s of the draft, and they cover both sides of
    // the dissolve as well as its course: they stand for a progress of 0, 0.3, 0.5, 0.7 and 1.
    for (const double time : {0.3, 0.8, 1.0, 1.2, 1.7}) {
        SCOPED_TRACE(time);
        const QString still = folder + QStringLiteral("/dissolve.png");
        QFile::remove(still);
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-ss"),
                                                          QString::number(time), QStringLiteral("-i"), folder + QStringLiteral("/dissolve.mp4"),
                                                          QStringLiteral("-frames:v"), QStringLiteral("1"), still}),
                  QString());
        const QImage frame(still);
        ASSERT_FALSE(frame.isNull());
        // The slice starts at 1 s: the dissolve's progress at the frame's time on the timeline.
        const double progress = std::clamp(time + 1 - 1.5, 0.0, 1.0);
        const QRgb seen = frame.pixel(40, 30);
        // At 0.8 s in the file the progress is 0.3, so red is expected near 76 and green near 178.
        // One frame of the dissolve moves each channel by 255 / 30 = 8.5 levels, which means the
        // tolerance of 24 takes in fewer than three frames: a mix that stood still across the
        // dissolve would fall outside it.
        EXPECT_NEAR(qRed(seen), 255 * progress, 24) << qRed(seen) << " " << qGreen(seen);
        EXPECT_NEAR(qGreen(seen), 255 * (1 - progress), 24) << qRed(seen) << " " << qGreen(seen);
    }
}

// Works through one draft with a 3 s tone under 5 s of pictures, so that the length of the sound
// and that of the video can be told apart in every export.
TEST_F(FrameExportTest, SoundOfTheTimelineIsMixedIntoTheVideoOrExportedAlone)
{
    const QString tone = makeTone(folder, 3);
    ASSERT_FALSE(tone.isEmpty());
    AssetModel sound;
    sound.assetKey = QUuid::createUuid();
    sound.fileURL = QUrl::fromLocalFile(tone);
    sound.type = AssetModelType::audio;
    sound.duration = 3;
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::audio;
    segment.trackName = QStringLiteral("Music");
    segment.duration = 3;
    segment.assetKey = sound.assetKey;
    // Kept before the tone is added, for the last run, which needs the same draft without any
    // sound.
    Draft silent = draft;
    draft.timeline.assets.append(sound);
    draft.timeline.tracks.append(TrackRowModel{QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Music"), 0, 1.0, false, false, {segment}});

    ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/sound.mp4")));
    config.timeSlice = std::pair(0.0, 1.0);
    ASSERT_TRUE(run({config}, QStringLiteral("sound.mp4")).success);
    // Asks for the sound stream directly, since probe() is tied to the video stream.
    QProcess probeAudio;
    probeAudio.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels",
                                                 "-of", "default=nw=1:nk=1", folder + QStringLiteral("/sound.mp4")});
    probeAudio.waitForFinished(60000);
    EXPECT_EQ(QString::fromUtf8(probeAudio.readAllStandardOutput()).trimmed(), QStringLiteral("aac\n48000\n2"));
    // The whole draft's run: its sound ends with the tone at 3 s, under five seconds of pictures.
    config.timeSlice = std::nullopt;
    ASSERT_TRUE(run({config}, QStringLiteral("whole.mp4")).success);
    EXPECT_NEAR(probeMedia(folder + QStringLiteral("/whole.mp4"), QStringLiteral("stream=duration"), QStringLiteral("a:0")).toDouble(), 3.0, 0.05);
    EXPECT_NEAR(probeMedia(folder + QStringLiteral("/whole.mp4"), QStringLiteral("stream=duration")).toDouble(), 5.0, 0.05);

    // A slice hears its own stretch of the timeline from its first frame: 2.5–4.0 s is half a
    // second of the tone (which ends at 3 s), and the sound ends with it, under 1.5 s of pictures.
    config.timeSlice = std::pair(2.5, 4.0);
    ASSERT_TRUE(run({config}, QStringLiteral("slice.mp4")).success);
    const QString slice = folder + QStringLiteral("/slice.mp4");
    EXPECT_NEAR(probeMedia(slice, QStringLiteral("stream=duration"), QStringLiteral("a:0")).toDouble(), 0.5, 0.05);
    EXPECT_NEAR(probeMedia(slice, QStringLiteral("stream=duration")).toDouble(), 1.5, 0.05);
    const std::vector<float> heard = decodeSoundMono(slice, 8000);
    // 3200 samples at 8000 a second are 0.4 s. The slice has half a second of tone, and measuring
    // a little less keeps the sound's end, where the encoder may blur it, out of the window. The
    // length is asserted first because rms would count missing samples as silence.
    ASSERT_GE(heard.size(), std::size_t(3200));
    EXPECT_GT(rms(heard, 0, 3200), 0.05); // 0.0–0.4 s: the tone

    // The audio-only run with the ffmpeg mix: the whole draft, whatever the slice.
    LaunchEnvironment::setArgumentsOverride(QStringList{QStringLiteral("quorvel"), QStringLiteral("--no-avfoundation-audio")});
    // The launch arguments set just before stay in force for the whole process until they are
    // cleared after the silent run. Only EXPECT is used in between, so a failed check cannot leave
    // the test early with them still set.
    ImageRendererExportConfig audioOnly(QUrl::fromLocalFile(folder + QStringLiteral("/sound.m4a")));
    audioOnly.onlyAudio = true;
    audioOnly.timeSlice = std::pair(2.0, 4.0);
    const auto mixed = run({audioOnly}, QStringLiteral("sound.m4a"));
    EXPECT_TRUE(mixed.success);
    // The result names the draft's duration of 5 s, although the file's sound ends after 3 s. The
    // slice in the configuration is passed on purpose, to show that an audio-only run pays no heed
    // to it.
    EXPECT_EQ(mixed.duration, 5.0);
    EXPECT_EQ(mixed.fileSize, QFileInfo(folder + QStringLiteral("/sound.m4a")).size());
    // The sound ends with its last sound.
    EXPECT_NEAR(probe(folder + QStringLiteral("/sound.m4a"), QStringLiteral("format=duration")).toDouble(), 3.0, 0.1);

    draft = silent;
    const auto nothing = run({audioOnly}, QStringLiteral("silent.m4a"));
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    // A draft without sound is a success that writes nothing: the message says why, the size is 0
    // and no file appears. Code that uses an audio-only result therefore cannot take success to
    // mean that the file exists.
    EXPECT_TRUE(nothing.success);
    EXPECT_EQ(nothing.errorMessage, QStringLiteral("No audio segments found"));
    EXPECT_EQ(nothing.fileSize, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/silent.m4a")));
}

// The index of the frame among `frames` (ffmpeg's RGBA decode) that `image` is closest to.
int closestFrame(const QImage &image, const QList<QByteArray> &frames)
{
    // Adds up the absolute differences of all four channels over the whole picture and keeps the
    // smallest sum. The frames must have the image's size, as each is read as tightly packed rows
    // of width × 4 bytes. On a tie the earlier frame wins, and an empty list gives −1.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    int best = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int k = 0; k < frames.size(); ++k) {
        const auto *wanted = reinterpret_cast<const uchar *>(frames[k].constData());
        qint64 distance = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar *seen = pixels.constScanLine(y);
            for (int x = 0; x < pixels.width() * 4; ++x)
                distance += std::abs(int(seen[x]) - int(wanted[y * pixels.width() * 4 + x]));
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

// A moving clip placed a second into the timeline, and placed after a clip that ends in a
// dissolve (whose window showed its first half second, so its slot plays on from there, at its
// own speed while its file holds enough): each exported frame is the clip's own frame of that
// time, however the timeline's times round, so the export never repeats one frame and drops the
// next.
TEST(FrameExportFrameTimes, EachFrameOfAClipPlacedLaterIsTheClipsFrameOfThatTime)
{
    ScratchDir scratch;
    // Two seconds at 30 fps, which the decoded list must bear out with 60 frames. The picture has
    // to move from frame to frame, since closestFrame can tell frames apart only by their pixels.
    const QString clip = makeCameraClip(scratch.path(), QStringLiteral("moving.mp4"), 160, 120, 2, 30, 15);
    ASSERT_FALSE(clip.isEmpty());
    const QList<QByteArray> decoded = decodeFramesWithFFmpeg(clip, 160, 120);
    ASSERT_EQ(decoded.size(), 60);
    AssetModel video;
    video.assetKey = QUuid::createUuid();
    video.fileURL = QUrl::fromLocalFile(clip);
    video.type = AssetModelType::video;
    video.duration = 2;
    // Each call makes a segment with an id of its own over the same asset, so one file can be
    // placed several times on the timeline.
    const auto segmentAt = [&](double start) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("Video");
        segment.targetStart = start;
        segment.duration = 2;
        segment.assetKey = video.assetKey;
        return segment;
    };
    struct Case {
        const char *name;
        QList<SegmentModel> segments;
        int firstFrame; // of the draft
        int clipFrame;  // the clip's frame it shows
        int count;
    };
    // After the dissolve's window (1.5 s to 2.5 s) the clip plays half a second ahead to its end.
    SegmentModel outgoing = segmentAt(0);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
    SegmentModel incoming = segmentAt(2);
    incoming.duration = 1.5;
    // In the first case the clip starts at draft frame 30, so that frame shows clip frame 0. In
    // the second the later segment starts at 2 s, and the draft's frame 75 is at 2.5 s: half a
    // second into its slot plus the half second it plays ahead gives 1.0 s of the clip, its frame
    // 30. Thirty frames on, at 3.5 s, both the slot and the 2 s file end together.
    const Case cases[] = {{"placed a second in", {segmentAt(1)}, 30, 0, 60}, {"after a dissolve", {outgoing, incoming}, 75, 30, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Draft draft;
        draft.width = 160;
        draft.height = 120;
        draft.fps = 30;
        draft.duration = 4;
        draft.timeline.assets = {video};
        draft.timeline.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false, c.segments}};
        const QString folder = scratch.filePath(QString::fromLatin1(c.name));
        ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral(".mp4")));
        config.pngOnly = true;
        config.pngOutputDirectory = folder;
        // These bounds fall exactly on frame times and are rounded doubles, which puts the slice's
        // own choice of frames to the test too: the count asserted below fails if a bound slips to
        // the neighbouring frame.
        config.timeSlice = std::pair(c.firstFrame / 30.0, (c.firstFrame + c.count) / 30.0);
        const auto result = runTask(ImageRendererExport::exportToVideoViaImageRenderer(draft, config.outputPath, {config}));
        ASSERT_TRUE(result.success && result.framePaths);
        ASSERT_EQ(result.framePaths->size(), c.count);
        // Gathers every mismatch before failing, so the message shows the pattern. A frame
        // repeated and the next one dropped looks different from a steady shift by one.
        QStringList wrong;
        for (int i = 0; i < c.count; ++i) {
            const int shown = closestFrame(QImage(result.framePaths->at(i)), decoded);
            if (shown != c.clipFrame + i)
                wrong.append(QStringLiteral("%1 shows %2").arg(c.clipFrame + i).arg(shown));
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral(", ")).toStdString();
    }
}

// A looping sticker trimmed at its start shows in each exported frame the picture of its in-point
// plus its time into the loop over its second, as the editing canvas does: a movie, and a GIF
// (drawn from its own frames), whose last picture holds past its end until the loop starts again.
TEST(FrameExportStickers, ALoopingStickerLoopsFromItsInPoint)
{
    ScratchDir scratch;
    const QString movie = makeQuarterColourMovie(scratch.path(), QStringLiteral("wave.mov"));
    const QuarterColourGif quarters = makeQuarterColourGif(scratch.path());
    ASSERT_FALSE(movie.isEmpty() || quarters.gif.isEmpty());
    // Each case lists a few frame numbers with the colour due at that moment. Both files change
    // colour every quarter of a second. For the movie, frame 12 is at 0.25 + 0.4 = 0.65 s, the
    // third quarter, red; frame 35 is 1.167 s in, so 0.167 s into the second loop, and 0.417 s is
    // the second quarter, blue. For the GIF, frame 25 gives 0.3 + 0.833 = 1.133 s, past its end,
    // where the last yellow holds.
    struct Case {
        const char *name;
        QString file;
        double sourceStart;
        std::vector<std::pair<int, unsigned>> frames; // frame n at n / 30 s, and its colour
    };
    const Case cases[] = {
        // The red, blue, red, blue movie at 0.25 + (n / 30 mod 1).
        {"a movie", movie, 0.25, {{3, 0x0000FF}, {12, 0xFF0000}, {18, 0x0000FF}, {35, 0x0000FF}, {40, 0xFF0000}}},
        // The red, green, blue, yellow GIF at 0.3 + (n / 30 mod 1), yellow from its end.
        {"a GIF", quarters.gif, 0.3, {{3, 0x00FF00}, {10, 0x0000FF}, {18, 0xFFFF00}, {25, 0xFFFF00}, {33, 0x00FF00}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(c.file);
        asset.type = AssetModelType::sticker;
        asset.duration = 1;
        SegmentModel sticker;
        sticker.id = QUuid::createUuid();
        sticker.type = AssetModelType::sticker;
        sticker.trackName = QStringLiteral("Stickers");
        // Twice the asset's one second, so the frames from 30 on belong to the second loop. The
        // export has no slice and gives 60 frames, which covers the largest frame number listed.
        sticker.duration = 2;
        sticker.sourceStart = c.sourceStart;
        sticker.assetKey = asset.assetKey;
        Draft draft;
        draft.width = 160;
        draft.height = 120;
        draft.fps = 30;
        draft.duration = 2;
        draft.timeline.assets = {asset};
        draft.timeline.tracks = {
            TrackRowModel{QUuid::createUuid(), AssetModelType::sticker, QStringLiteral("Stickers"), 0, {}, false, false, {sticker}}};
        const QString folder = scratch.filePath(QFileInfo(c.file).baseName());
        ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral(".mp4")));
        config.pngOnly = true;
        config.pngOutputDirectory = folder;
        const auto result = runTask(ImageRendererExport::exportToVideoViaImageRenderer(draft, config.outputPath, {config}));
        ASSERT_TRUE(result.success && result.framePaths) << result.errorMessage.value_or(QString()).toStdString();
        for (const auto &[frame, rgb] : c.frames) {
            SCOPED_TRACE(frame);
            ASSERT_LT(frame, result.framePaths->size());
            // Above the middle, where the stand-in marker of an undrawn sticker would not reach.
            const QColor seen = QImage(result.framePaths->at(frame)).pixelColor(80, 35);
            EXPECT_TRUE(near(seen, rgb, 30)) << seen.name().toStdString();
        }
    }
}

// A clip of a real face exported once plain and once with eye brightening: the beauty filter
// reaches the exported frame, and it changes the face only, never the picture's corners.
TEST(FrameExportBeauty, ABeautyFilterEditsTheFaceInTheExportedFrame)
{
    ScratchDir scratch;
    const QString clip = scratch.filePath(QStringLiteral("face.mp4"));
    // Makes a one-second clip of 5 equal frames out of a still photograph that comes with dlib's
    // examples, so the test needs that package on the machine and stops here without it. The crop
    // gives even sides, which the 4:2:0 pixel format asks for.
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-loop"),
                            QStringLiteral("1"), QStringLiteral("-i"),
                            QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg"), QStringLiteral("-t"),
                            QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("5"), QStringLiteral("-vf"),
                            QStringLiteral("crop=500:374:0:0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip}),
              QString());
    AssetModel video;
    video.assetKey = QUuid::createUuid();
    video.fileURL = QUrl::fromLocalFile(clip);
    video.type = AssetModelType::video;
    video.duration = 1;
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = QStringLiteral("Video");
    segment.duration = 1;
    segment.assetKey = video.assetKey;
    Draft draft;
    draft.width = 500;
    draft.height = 374;
    draft.fps = 5;
    draft.duration = 1;
    draft.timeline.assets = {video};

    // Exports the draft's one clip with the given filters and returns the single picture. The
    // segment is copied for each call, so one call's filters do not carry over to the next, while
    // the draft's tracks are replaced outright. `name` has to differ between calls, as each writes
    // into a folder named after it.
    const auto exportFrame = [&](const QList<BeautyFilterModel> &beauty, const QString &name) {
        SegmentModel edited = segment;
        edited.beautyFilters = beauty;
        draft.timeline.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false, {edited}}};
        ImageRendererExportConfig config(QUrl::fromLocalFile(scratch.filePath(name + QStringLiteral(".mp4"))));
        config.pngOnly = true;
        config.pngOutputDirectory = scratch.filePath(name);
        // At 5 fps the frame at 0.4 s is inside and the one at 0.6 s is the excluded end, which
        // leaves one frame.
        config.timeSlice = std::pair(0.4, 0.6);
        const auto result = runTask(ImageRendererExport::exportToVideoViaImageRenderer(
            draft, QUrl::fromLocalFile(scratch.filePath(name + QStringLiteral(".mp4"))), {config}));
        // EXPECT and not ASSERT, because the lambda returns a picture and a fatal assertion can
        // only return nothing. A failed export gives a null image instead, which the checks after
        // the two calls catch.
        EXPECT_TRUE(result.success && result.framePaths && result.framePaths->size() == 1);
        return result.framePaths && !result.framePaths->isEmpty() ? QImage(result.framePaths->first()) : QImage();
    };
    const QImage plain = exportFrame({}, QStringLiteral("plain"));
    BeautyFilterModel brighten;
    brighten.type = BeautyFilterModel::BeautyEffectType::eyeBrightening;
    brighten.intensity = 1;
    const QImage edited = exportFrame({brighten}, QStringLiteral("edited"));
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(plain.size(), edited.size());

    int changed = 0; // inside the picture, clear of the layer's rounded corners
    for (int y = 10; y < plain.height() - 10; ++y) {
        for (int x = 10; x < plain.width() - 10; ++x) {
            // The mask takes off the alpha byte, since near() compares with a plain 0xRRGGBB.
            // Pixels that differ by 2 levels or less do not count, so the total speaks of a
            // visible edit and not of rounding.
            if (!near(edited.pixelColor(x, y), plain.pixelColor(x, y).rgb() & 0xFFFFFF, 2))
                ++changed;
        }
    }
    EXPECT_GT(changed, 50) << "the eyes were brightened";
    // Away from the face and from the layer's rounded corners, the picture is as it was.
    for (const QPoint corner : {QPoint(40, 40), QPoint(plain.width() - 41, 40), QPoint(40, plain.height() - 41),
                                QPoint(plain.width() - 41, plain.height() - 41)}) {
        // The four points lie 40 pixels in from each side: on a width of 500, x = 459 mirrors x =
        // 40. With only one level allowed, a filter that brightened the whole picture would fail
        // here even though it passes the count above.
        SCOPED_TRACE(corner.x());
        SCOPED_TRACE(corner.y());
        EXPECT_TRUE(near(edited.pixelColor(corner), plain.pixelColor(corner).rgb() & 0xFFFFFF, 1))
            << edited.pixelColor(corner).name().toStdString() << " against " << plain.pixelColor(corner).name().toStdString();
    }
}

// Compares the argument lists whole and in order, because ffmpeg reads options as belonging to the
// next input or output named. The test sets just the width and height, so the other values
// expected, such as 30 frames a second, libx264 and 16000k, come without being asked for.
TEST(FrameEncodingArguments, ListsFollowTheEncodeAndAudioOnlyLayouts)
{
    ImageRendererExportConfig config(QUrl::fromLocalFile(QStringLiteral("/o/out.mp4")));
    config.width = 320;
    config.height = 180;
    const QStringList head{QStringLiteral("ffmpeg"), "-y", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                           "-pix_fmt", "yuv420p", "-s", "640x360", "-r", "30", "-i", "-"};
    const QSize drawn(640, 360);
    // The same inputs are handed to the case without audio, whose expected list names none of
    // them: the flag decides whether they are used, not whether the list is empty. One is a plain
    // path, which gets -i put before it, and the other a ready list of arguments taken over as it
    // is.
    const QList<FFmpegInput> inputs{FFmpegInput::positional("/a.wav"), FFmpegInput::argumentList({"-f", "lavfi", "-i", "anullsrc"})};
    // The frames arrive drawn at twice the size, as BT.709 pictures, scaled to the output and tagged so.
    const QStringList bt709{"-c:v", "libx264", "-b:v", "16000k",
                            "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                            "-color_range", "tv"};
    // The numbers in the filter texts follow from the inputs' order. When encoding, the piped
    // frames are input 0, so the first sound is [1:a]; in the audio-only list there is no pipe and
    // the first sound is [0:a]. With sound, the scaling moves from -vf into the filter graph,
    // because ffmpeg does not take a simple filter on a stream that comes out of a complex one.
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList expected;
    };
    const Case cases[] = {
        {"no audio", ImageRendererExport::streamEncodeArguments("ffmpeg", "/o/out.mp4", config, drawn, {}, false, inputs),
         head + QStringList{"-vf", "scale=320:180"} + bt709 + QStringList{"-an", "/o/out.mp4"}},
        {"with audio",
         ImageRendererExport::streamEncodeArguments("ffmpeg", "/o/out.mp4", config, drawn, "[1:a]anull[final_audio]", true, inputs),
         head + QStringList{"-i", "/a.wav", "-f", "lavfi", "-i", "anullsrc", "-filter_complex",
                            "[0:v]scale=320:180[final_video]; [1:a]anull[final_audio]", "-map", "[final_video]"}
             + bt709 + QStringList{"-map", "[final_audio]", "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-ar", "48000", "/o/out.mp4"}},
        {"audio only", ImageRendererExport::audioOnlyArguments("ffmpeg", inputs.mid(0, 1), "[0:a]anull[final_audio]", config, "/o/a.m4a"),
         QStringList{"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-i", "/a.wav", "-filter_complex", "[0:a]anull[final_audio]",
                     "-map", "[final_audio]", "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-ar", "48000", "-vn", "/o/a.m4a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.arguments, c.expected);
    }
    // Two bytes that are not valid UTF-8 stand for error output that cannot be read as text. The
    // log line then says "Unknown error" and does not end in nothing or in replacement characters.
    EXPECT_EQ(ImageRendererExport::ffmpegErrorLine(QByteArray("\xff\xfe", 2)), QStringLiteral("[ImageRendererExport] FFmpeg error: Unknown error"));
}

TEST(FrameExportTimeSlices, DivideTheDurationWithoutGaps)
{
    // Ten seconds in three parts has no exact double for the inner bounds, so the neighbours are
    // compared for exact equality: a slice's end is excluded and the next one's start included,
    // and only one shared value makes sure that a frame at the bound is drawn once. The last end
    // must be exactly 10, without an error built up from adding thirds.
    const auto three = ImageRendererExport::makeTimeSlices(10, 3);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0].endTime, three[1].startTime);
    EXPECT_EQ(three[1].endTime, three[2].startTime);
    EXPECT_EQ(three[2].endTime, 10.0);
    EXPECT_EQ(ImageRendererExport::makeTimeSlices(10, 1), (QList<TimeSlice>{{0, 10}}));
    // Asking for no slices gives an empty list and does not divide by the count.
    EXPECT_TRUE(ImageRendererExport::makeTimeSlices(10, 0).isEmpty());
}

} // namespace

