#include "Quorvel/editor/document/draft-document/CaptionVideoRenderer.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/process/ChildProcess.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/FFprobeService.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>

// Text is drawn through the GUI platform; the test kit makes this application in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

using namespace quorvel;

namespace {

// Doubles the spoken word's size and paints it red, at order `order`.
class ScalingCompiler : public CaptionEffectPresetCompiler {
public:
    QList<CompiledCaptionEffectPreset> compile(const std::optional<QList<CaptionEffectPreset>> &presets) const override
    {
        QList<CompiledCaptionEffectPreset> compiled;
        for (const auto &preset : presets.value_or(QList<CaptionEffectPreset>{})) {
            if (preset.preset != QLatin1String("pop"))
                continue;
            compiled.append({preset.preset, preset.on_change_color,
                             [](const TextStyle &style, double, double, double) {
                                 TextStyle red = style;
                                 red.fontColor = RGBAColor::make(1, 0, 0, 1);
                                 return red;
                             },
                             10, 1.35});
        }
        return compiled;
    }
};

CaptionSegment caption()
{
    CaptionSegment segment;
    segment.text = QStringLiteral("Hello brave world");
    segment.style.fontSize = 40;
    segment.style.fontColor = RGBAColor::make(1, 1, 1, 1);
    segment.style.backgroundColor = RGBAColor::make(0, 0, 0, 1);
    segment.style.backgroundAlpha = 0.5;
    return segment;
}

QList<CaptionWordModel> words()
{
    return {{"Hello", 0, 0.3, {}, {}}, {"brave", 0.3, 0.6, {}, {}}, {"world", 0.6, 1.0, {}, {}}};
}

QString probe(const QString &path, const QString &entry)
{
    return FFprobeService::run({"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=" + entry,
                                "-of", "default=nokey=1:noprint_wrappers=1", path})
        .stdout.trimmed();
}

} // namespace

TEST(CaptionVideoRendererTest, FrameCounts)
{
    struct Case {
        const char *name;
        double duration;
        double fps;
        std::optional<qint64> frames;
    };
    const Case cases[] = {
        {"zero length", 0, 30, 1},
        {"one second", 1, 30, 30},
        {"a little more", 1.01, 30, 31},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 30, std::nullopt},
        {"infinite", std::numeric_limits<double>::infinity(), 30, std::nullopt},
        {"seven hours", 7 * 3600, 10, 252000},
        {"a billion seconds", 1e9, 30, 30000000000},
        {"beyond 64 bits", 1e300, 30, std::nullopt},
        {"no rate", 1, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptionVideoRenderer::frameCount(c.duration, c.fps), c.frames);
    }
}

TEST(CaptionVideoRendererTest, RendersATransparentOverlayOfTheCaptionsSize)
{
    const quorvel::testing::ScratchDir scratch;
    const ScalingCompiler compiler;
    const CaptionVideoRenderer renderer({30, 1080, 1920, scratch.path()}, &compiler);
    const QString output = scratch.filePath("caption.mov");
    CaptionSegment segment = caption();
    segment.presets = QList<CaptionEffectPreset>{{"pop", std::nullopt}, {"unknown", std::nullopt}};
    quorvel::testing::runTask(renderer.render(segment, std::nullopt, words(), QUrl::fromLocalFile(output), 1.01));

    ASSERT_TRUE(QFileInfo::exists(output));
    EXPECT_EQ(probe(output, "nb_read_frames"), "31");
    EXPECT_EQ(probe(output, "pix_fmt"), "yuva444p12le");
    // The frames went into a private folder that is gone again.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

TEST(CaptionVideoRendererTest, EveryFrameOfACaptionWithoutWordsSaysItIsSkipped)
{
    const quorvel::testing::ScratchDir scratch;
    const CaptionVideoRenderer renderer({30, 1080, 1920, scratch.path()});
    QStringList skipped;
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        if (level == LogSink::Level::warning && category == QLatin1String("Export") && message.startsWith("Skipping caption rendering due to empty word list for segment "))
            skipped << message;
    });
    const QString output = scratch.filePath("empty.mov");
    quorvel::testing::runTask(renderer.render(caption(), std::nullopt, QList<CaptionWordModel>{}, QUrl::fromLocalFile(output), 0.1));
    LogSink::install({});

    EXPECT_EQ(probe(output, "nb_read_frames"), "3");
    EXPECT_EQ(skipped.size(), 3);
    // The frames are empty: the style's half-black box is not drawn without words.
    const QString still = scratch.filePath("first.png");
    ASSERT_EQ(FFmpegService::run({"-v", "error", "-i", output, "-frames:v", "1", still}).exitCode, 0);
    const QImage first(still);
    ASSERT_FALSE(first.isNull());
    for (const QPoint at : {first.rect().center(), QPoint(2, 2), QPoint(first.width() - 3, first.height() - 3)})
        EXPECT_EQ(first.pixelColor(at).alpha(), 0) << at.x() << "," << at.y();
}

TEST(CaptionVideoRendererTest, RefusesDurationsThatAreNoFrameCount)
{
    const quorvel::testing::ScratchDir scratch;
    const CaptionVideoRenderer renderer({30, 1080, 1920, scratch.path()});
    try {
        quorvel::testing::runTask(renderer.render(caption(), std::nullopt, words(), QUrl::fromLocalFile(scratch.filePath("x.mov")),
                                         std::numeric_limits<double>::quiet_NaN()));
        ADD_FAILURE() << "rendered";
    } catch (const ExportError &error) {
        EXPECT_EQ(error.payload(), "Cannot render a caption of nan s at 30 fps");
    }
}

// The program the test below runs: it starts a long render, and once its first frame is drawn it
// ends, the render still drawing on its worker thread. Once the application object has gone (at
// exit), no drawing may still be running: the program then ends with status 3.
TEST(CaptionVideoRendererTest, ProgramThatQuitsMidRender)
{
    const QString folder = qEnvironmentVariable("QUORVEL_QUIT_MID_RENDER_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run as its own program by QuittingMidRenderStopsTheDrawingWithTheApplication";
    const auto *renderer = new CaptionVideoRenderer({30, 1080, 1920, folder});
    // Ten minutes of frames: far more than are drawn before the program ends.
    const QList<CaptionWordModel> spoken{{"Hello", 0, 600, {}, {}}};
    new QCoro::Task<void>(renderer->render(caption(), std::nullopt, spoken, QUrl::fromLocalFile(folder + "/caption.mov"), 600));
    ASSERT_TRUE(quorvel::testing::processEventsUntil(
        [&] {
            QDirIterator frames(folder, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
            return frames.hasNext();
        },
        std::chrono::minutes(5)));
    std::atexit([] {
        if (!BlockingExecutor::shared().waitUntilIdle(std::chrono::seconds(60)))
            std::_Exit(3);
    });
}

// Quitting while a caption is being drawn stops the drawing with the application object, which
// takes the fonts it draws with, instead of drawing on without them.
TEST(CaptionVideoRendererTest, QuittingMidRenderStopsTheDrawingWithTheApplication)
{
    const quorvel::testing::ScratchDir scratch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEL_QUIT_MID_RENDER_FOLDER", scratch.path());
    // The program ends with its render still held on purpose; under the leak checker that would be
    // reported as a leak and end the program with a failure the check below is not about.
    const QString sanitizerOptions = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", sanitizerOptions.isEmpty() ? "detect_leaks=0" : sanitizerOptions + ":detect_leaks=0");
    auto run = ChildProcess::spawn({.program = QCoreApplication::applicationFilePath(),
                                    .arguments = {"--gtest_filter=CaptionVideoRendererTest.ProgramThatQuitsMidRender"},
                                    .environment = environment});
    const auto output = run->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(5));
    ASSERT_FALSE(output.timedOut);
    const ExitStatus status = run->waitForExit();
    EXPECT_TRUE(status.succeeded()) << "3: still drawing after the application went\n"
                                    << output.standardOutput.toStdString() << output.standardError.toStdString();
    EXPECT_TRUE(output.standardOutput.contains("[  PASSED  ] 1 test.")) << output.standardOutput.toStdString();
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("caption.mov")));
}

TEST(CaptionVideoRendererTest, EncoderChecksItsInputs)
{
    const quorvel::testing::ScratchDir scratch;
    const QUrl output = QUrl::fromLocalFile(scratch.filePath("x.mov"));
    const auto failure = [&](QList<QImage> frames, QRectF rect) -> QString {
        try {
            quorvel::testing::runTask(encodeOverlayVideo(frames, output, scratch.path(), std::nullopt, 30, rect));
        } catch (const ExportError &error) {
            return error.payload();
        }
        return {};
    };
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    EXPECT_EQ(failure({}, QRectF(0, 0, 8, 8)), "No frames to encode");
    EXPECT_EQ(failure({frame}, QRectF(0, 0, 0.5, 8)), "Invalid caption overlay bounds 0.5x8.0");
    EXPECT_EQ(failure({frame, frame}, QRectF(0, 0, 8, 8)), "");
    EXPECT_EQ(probe(output.toLocalFile(), "nb_read_frames"), "2");
}

namespace {

// Every line written under "CaptionOverlay" while it lives, as "<level> <message>".
class OverlayLog {
public:
    OverlayLog()
    {
        LogSink::install([this](LogSink::Level level, const QString &category, const QString &message) {
            if (category == QLatin1String("CaptionOverlay"))
                lines << (level == LogSink::Level::warning ? QStringLiteral("warning ") : QStringLiteral("info ")) + message;
        });
    }
    ~OverlayLog() { LogSink::install({}); }
    QStringList lines;
};

// A shell script standing in for ffmpeg through the lookup's environment override while it lives.
class FakeFFmpeg {
public:
    FakeFFmpeg(const QString &folder, const QByteArray &body)
        : m_previous(qgetenv("FFMPEG_PATH"))
    {
        const QString path = QDir(folder).filePath("ffmpeg");
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n" + body);
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("FFMPEG_PATH", path.toUtf8());
    }
    ~FakeFFmpeg() { qputenv("FFMPEG_PATH", m_previous); }

private:
    QByteArray m_previous;
};

// An ffmpeg that fails with the given standard error.
QByteArray failingWith(const QByteArray &standardError)
{
    return "printf '%s' '" + standardError + "' >&2\nexit 1\n";
}

// An ffmpeg that writes its arguments to `record`, one a line, then the folder it runs in, and
// succeeds.
QByteArray recordingTo(const QString &record)
{
    return "printf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\npwd -P >> '" + record.toUtf8() + "'\n";
}

// The frame files left below `folder`, in the encodes' private folders.
QStringList leftFrames(const QString &folder)
{
    QStringList names;
    for (const QString &sub : QDir(folder).entryList({"caption-frames-*"}, QDir::Dirs))
        names << QDir(QDir(folder).filePath(sub)).entryList(QDir::Files, QDir::Name);
    return names;
}

// frame_00000.png up to, not including, frame `count`.
QStringList framesUpTo(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::asprintf("frame_%05d.png", i);
    return names;
}

} // namespace

// FFmpeg is run in the frames' folder with its nineteen arguments in their order: the rate with
// two decimals, the frames' pattern, the overlay's whole pixels and the ProRes 4444 with alpha.
TEST(CaptionVideoRendererTest, EncoderRunsFFmpegOverTheFramesWithItsArgumentsInOrder)
{
    const quorvel::testing::ScratchDir scratch;
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    const QString record = scratch.filePath("arguments.txt");
    const QString output = scratch.filePath("overlay.mov");
    struct Case {
        double fps;
        const char *rate;
        QRectF bounds;
        const char *scale;
    };
    // Any whole size is the scale's, however wide (here 200,000 pixels).
    for (const Case &c : {Case{29.97, "29.97", QRectF(3, 4, 1919.9, 1080.4), "scale=1919:1080"},
                          Case{24.0, "24.00", QRectF(3, 4, 1919.9, 1080.4), "scale=1919:1080"},
                          Case{30.0, "30.00", QRectF(0, 0, 200000.7, 100.2), "scale=200000:100"}}) {
        SCOPED_TRACE(c.scale);
        {
            const FakeFFmpeg fake(scratch.path(), recordingTo(record));
            quorvel::testing::runTask(encodeOverlayVideo({frame, frame}, QUrl::fromLocalFile(output), scratch.path(), std::nullopt, c.fps,
                                                         c.bounds));
        }
        QFile recorded(record);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        QStringList arguments = QString::fromUtf8(recorded.readAll()).split(u'\n');
        arguments.removeLast();
        ASSERT_EQ(arguments.size(), 20);
        // It runs in the frames' folder.
        EXPECT_EQ(arguments.takeLast(), QFileInfo(scratch.path()).canonicalFilePath() + u'/' + QFileInfo(QFileInfo(arguments[9]).path()).fileName());
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(scratch.path()) + "/caption-frames-[^/]+/frame_%05d\\.png$")
                        .match(arguments[9])
                        .hasMatch())
            << arguments[9].toStdString();
        arguments[9] = "<pattern>";
        EXPECT_EQ(arguments, (QStringList{"-y", "-hide_banner", "-loglevel", "error", "-f", "image2", "-framerate", c.rate, "-i",
                                          "<pattern>", "-vf", c.scale, "-c:v", "prores_ks", "-pix_fmt", "yuva444p10le",
                                          "-profile:v", "4444", output}));
    }
}

// An FFmpeg the caller names is the one run, whatever the lookup would find (here one that fails).
TEST(CaptionVideoRendererTest, EncoderRunsTheFFmpegItIsGiven)
{
    const quorvel::testing::ScratchDir scratch;
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    const QString record = scratch.filePath("arguments.txt");
    QDir(scratch.path()).mkdir("own");
    const QString own = scratch.filePath("own/ffmpeg");
    {
        const FakeFFmpeg named(scratch.filePath("own"), recordingTo(record));
        QFile::rename(own, own + "-named"); // out of the lookup's way: the lookup's is the failing one below
    }
    const FakeFFmpeg lookedUp(scratch.path(), failingWith("the looked-up ffmpeg"));
    const QString output = scratch.filePath("overlay.mov");
    OverlayLog log;
    quorvel::testing::runTask(encodeOverlayVideo({frame}, QUrl::fromLocalFile(output), scratch.path(),
                                                 QUrl::fromLocalFile(own + "-named"), 30, QRectF(0, 0, 8, 8)));
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(recorded.readAll()).split(u'\n').contains(output));
    EXPECT_EQ(log.lines.last(), "info Caption overlay video encoded successfully at " + output + ".");
}

// The encode runs its FFmpeg at once, even while the application's other FFmpeg runs hold every
// one of their turns.
TEST(CaptionVideoRendererTest, EncoderRunsWhileOtherFFmpegRunsHoldEveryTurn)
{
    const quorvel::testing::ScratchDir scratch;
    FIFOPermitLimiter &limiter = FFmpegService::permitLimiter();
    std::vector<std::unique_ptr<PermitGuard>> held;
    while (limiter.activeCount() < limiter.limit()) {
        quorvel::testing::runTask(limiter.acquire());
        held.push_back(std::make_unique<PermitGuard>(limiter));
    }
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    const QString output = scratch.filePath("overlay.mov");
    bool done = false;
    auto encode = [](QList<QImage> frames, QUrl to, QString folder, bool *finished) -> QCoro::Task<void> {
        co_await encodeOverlayVideo(frames, to, folder, std::nullopt, 30, QRectF(0, 0, 8, 8));
        *finished = true;
    }({frame, frame}, QUrl::fromLocalFile(output), scratch.path(), &done);
    const bool ranAtOnce = quorvel::testing::processEventsUntil([&] { return done; }, quorvel::testing::startupWait());
    held.clear();
    quorvel::testing::runTask(std::move(encode));
    EXPECT_TRUE(ranAtOnce);
    EXPECT_EQ(probe(output, "nb_read_frames"), "2");
}

TEST(CaptionVideoRendererTest, EncoderReportsEachFailureAndItsSuccess)
{
    const quorvel::testing::ScratchDir scratch;
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    struct Case {
        const char *name;
        QList<QImage> frames;
        QRectF bounds;
        QString output;
        std::optional<QByteArray> fakeStandardError;
        std::optional<ExportError::Kind> error;
        QString line; // the start of the last line written
        int framesLeft = 0; // frame files that stay, FFmpeg never having run over them
    };
    const QString missingFolder = scratch.filePath("missing/out.mov");
    const Case cases[] = {
        {"no frames", {}, QRectF(0, 0, 8, 8), scratch.filePath("a.mov"), {}, ExportError::Kind::unsupportedFeature,
         "warning Cannot encode caption overlay video: frame sequence is empty."},
        {"bounds", {frame}, QRectF(0, 0, 0.5, 8), scratch.filePath("a.mov"), {}, ExportError::Kind::unsupportedFeature,
         "warning Cannot encode caption overlay video: invalid bounds 0.50x8.00."},
        {"ffmpeg fails", {frame}, QRectF(0, 0, 8, 8), missingFolder, {}, ExportError::Kind::processLaunchFailed,
         "warning FFmpeg failed while encoding caption overlay video (status=1, output=out.mov, stderr="},
        {"silent failure", {frame}, QRectF(0, 0, 8, 8), scratch.filePath("a.mov"), QByteArray(), ExportError::Kind::processLaunchFailed,
         "warning FFmpeg failed while encoding caption overlay video (status=1, output=a.mov, stderr=<empty>)."},
        {"long standard error", {frame}, QRectF(0, 0, 8, 8), scratch.filePath("a.mov"), QByteArray(5000, 'e'),
         ExportError::Kind::processLaunchFailed,
         "warning FFmpeg failed while encoding caption overlay video (status=1, output=a.mov, stderr=" + QString(1000, u'e') + ")."},
        {"a standard error cut between characters", {frame}, QRectF(0, 0, 8, 8), scratch.filePath("a.mov"),
         QByteArray(999, 'e') + "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "zzz", ExportError::Kind::processLaunchFailed,
         "warning FFmpeg failed while encoding caption overlay video (status=1, output=a.mov, stderr=" + QString(999, u'e') +
             QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA") + ")."},
        {"a frame that is no picture", {frame, QImage()}, QRectF(0, 0, 8, 8), scratch.filePath("a.mov"), {},
         ExportError::Kind::unsupportedFeature, "warning Failed to encode caption frame 1 to PNG before FFmpeg step.", 1},
        {"success", {frame, frame}, QRectF(0, 0, 8.9, 8), scratch.filePath("b.mov"), {}, {},
         "info Caption overlay video encoded successfully at " + scratch.filePath("b.mov") + "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FakeFFmpeg> fake;
        if (c.fakeStandardError)
            fake.emplace(scratch.path(), failingWith(*c.fakeStandardError));
        OverlayLog log;
        std::optional<ExportError::Kind> error;
        try {
            quorvel::testing::runTask(encodeOverlayVideo(c.frames, QUrl::fromLocalFile(c.output), scratch.path(), std::nullopt, 30, c.bounds));
        } catch (const ExportError &thrown) {
            error = thrown.kind();
        }
        EXPECT_EQ(error, c.error);
        ASSERT_FALSE(log.lines.isEmpty());
        EXPECT_TRUE(log.lines.last().startsWith(c.line)) << log.lines.last().toStdString();
        if (!c.error) {
            EXPECT_TRUE(log.lines.contains("info Encoding caption overlay video (frames=2, fps=30.00, size=8x8, output=b.mov)."));
        }
        // The encode is announced before its frames are written, so a frame's failure follows it.
        if (c.frames.size() == 2) {
            EXPECT_TRUE(log.lines.first().startsWith("info Encoding caption overlay video (frames=2, fps=30.00, size=8x8"));
        }
        // Frames live in a private folder, gone with them once FFmpeg has run over them.
        EXPECT_EQ(leftFrames(scratch.path()), framesUpTo(c.framesLeft));
        for (const QString &folder : QDir(scratch.path()).entryList({"caption-frames-*"}, QDir::Dirs))
            QDir(scratch.filePath(folder)).removeRecursively();
    }
}

// A frame file that cannot be written fails with the write's own error, not as a frame that could
// not become PNG: here the process may write no file past 64 bytes.
TEST(CaptionVideoRendererTest, AFrameFileThatCannotBeWrittenFailsWithTheWritesError)
{
    const quorvel::testing::ScratchDir scratch;
    QImage frame(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (x * y) % 256, (x + 3 * y) % 256, 255));
    OverlayLog log;
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<QString> failure;
    try {
        quorvel::testing::runTask(encodeOverlayVideo({frame}, QUrl::fromLocalFile(scratch.filePath("a.mov")), scratch.path(), std::nullopt, 30,
                                                     QRectF(0, 0, 64, 64)));
    } catch (const FileSystemError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QStringLiteral("not a file error: ") + QString::fromUtf8(error.what());
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("frame_00000.png")) << failure->toStdString();
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains("PNG")) << line.toStdString();
}

// An encode that stops before FFmpeg runs leaves the frames it wrote: a frame that cannot become
// PNG (frame 3 of 10; FFmpeg is never started) and an FFmpeg that cannot be started.
TEST(CaptionVideoRendererTest, FramesWrittenBeforeTheEncodeStopsShortOfFFmpegStay)
{
    const quorvel::testing::ScratchDir scratch;
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QList<QImage> tenWithABadFourth(10, frame);
    tenWithABadFourth[3] = QImage();
    const QString record = scratch.filePath("ran.txt");
    QDir(scratch.path()).mkdir("tools");
    { const FakeFFmpeg recording(scratch.filePath("tools"), recordingTo(record)); }
    const QString recordingFFmpeg = scratch.filePath("tools/ffmpeg");
    // Found and executable, but its interpreter is missing: the kernel cannot start it.
    const QString unstartable = scratch.filePath("tools/unstartable");
    {
        QFile script(unstartable);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/nonexistent/interpreter\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    struct Case {
        const char *name;
        QList<QImage> frames;
        QString ffmpeg;
        QString error;
        int framesLeft;
    };
    const Case cases[] = {
        {"frame 3 of 10 is no picture", tenWithABadFourth, recordingFFmpeg, "Failed to convert frame 3 to PNG", 3},
        {"ffmpeg cannot start", {frame, frame}, unstartable, "", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch.filePath(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        std::optional<QString> error;
        try {
            quorvel::testing::runTask(encodeOverlayVideo(c.frames, QUrl::fromLocalFile(scratch.filePath("a.mov")), folder,
                                                         QUrl::fromLocalFile(c.ffmpeg), 30, QRectF(0, 0, 8, 8)));
        } catch (const ExportError &thrown) {
            error = thrown.payload();
        } catch (const std::exception &) {
            error = QString();
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(leftFrames(folder), framesUpTo(c.framesLeft));
        EXPECT_FALSE(QFileInfo::exists(record));
    }
}

// A folder for the frames that cannot be made fails as a frame file that cannot be written does,
// with the system's reason, after the encode is announced.
TEST(CaptionVideoRendererTest, AFrameFolderThatCannotBeMadeFailsWithTheSystemsReason)
{
    const quorvel::testing::ScratchDir scratch;
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    OverlayLog log;
    std::optional<QString> failure;
    try {
        quorvel::testing::runTask(encodeOverlayVideo({frame}, QUrl::fromLocalFile(scratch.filePath("a.mov")), scratch.filePath("missing"),
                                                     std::nullopt, 30, QRectF(0, 0, 8, 8)));
    } catch (const FileSystemError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QStringLiteral("not a file error: ") + QString::fromUtf8(error.what());
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(scratch.filePath("missing")) && failure->contains("No such file or directory")) << failure->toStdString();
    ASSERT_FALSE(log.lines.isEmpty());
    EXPECT_EQ(log.lines.last(), "info Encoding caption overlay video (frames=1, fps=30.00, size=8x8, output=a.mov).");
}
