// The filter graph and the text pre-render against the real ffmpeg, on clips of a second or two.

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/workspace/RGBAColor.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QString probe(const QString &path, const QStringList &selection)
{
    QStringList arguments{"-v", "error"};
    arguments << selection << QStringList{"-of", "default=nokey=1:noprint_wrappers=1", path};
    return FFprobeService::run(arguments).stdout.trimmed();
}

// A clip of `seconds` with a test picture and, when asked, a tone.
QString makeClip(const QString &folder, const QString &name, double seconds, bool withSound)
{
    const QString path = QDir(folder).filePath(name);
    QStringList arguments{"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                          QStringLiteral("testsrc=size=320x240:rate=30:duration=%1").arg(seconds)};
    if (withSound)
        arguments << QStringList{"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
    arguments << QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    if (withSound)
        arguments << QStringList{"-c:a", "aac", "-shortest"};
    arguments << path;
    FFmpegService::run(arguments);
    return path;
}

SegmentModel clip(const QUuid &key, double start, double duration)
{
    SegmentModel s;
    s.id = QUuid::createUuid();
    s.type = AssetModelType::video;
    s.trackName = QStringLiteral("main");
    s.targetStart = start;
    s.duration = duration;
    s.assetKey = key;
    return s;
}

QStringList runExport(VideoCompositionEngine &engine, const QHash<QUuid, QString> &texts, const QString &output)
{
    const auto graph = engine.generateFilterGraph(texts, {});
    VideoExportConfig config;
    config.outputPath = QUrl::fromLocalFile(output);
    config.width = engine.width();
    config.height = engine.height();
    config.fps = engine.fps();
    config.preset = QStringLiteral("ultrafast");
    config.videoBitrate = QStringLiteral("1000k");
    QStringList arguments = buildFFmpegArguments(graph.inputs, graph.videoGraph, graph.audioGraph.value_or(QString()), config);
    arguments.removeFirst();
    FFmpegService::run(arguments);
    return arguments;
}

class FFmpegExportTest : public ::testing::Test {
protected:
    void SetUp() override { exportVerboseLogging = false; }
    void TearDown() override { exportVerboseLogging = true; }
};

} // namespace

TEST_F(FFmpegExportTest, ThreeClipsWithDissolvesAndSoundExport)
{
    const quorvel::testing::ScratchDir scratch;
    const QUuid withSound = QUuid::createUuid();
    const QUuid silent = QUuid::createUuid();
    const QHash<QUuid, QString> files{{withSound, makeClip(scratch.path(), "a.mp4", 2, true)},
                                      {silent, makeClip(scratch.path(), "b.mp4", 2, false)}};
    SegmentModel first = clip(withSound, 0, 2);
    first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
    SegmentModel second = clip(silent, 2, 2);
    second.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.5};
    SegmentModel third = clip(withSound, 4, 2);
    third.sourceStart = 0.5;
    third.speed = 0.75;
    VideoCompositionEngine engine({first, second, third}, {}, 320, 240, 30, std::nullopt, {}, {},
                                  [&](const std::optional<QUuid> &key) -> std::optional<QString> {
                                      if (!key || !files.contains(*key))
                                          return std::nullopt;
                                      return files.value(*key);
                                  });
    const QString output = scratch.filePath("out.mp4");
    runExport(engine, {}, output);
    EXPECT_EQ(probe(output, {"-select_streams", "v:0", "-show_entries", "stream=width,height"}), "320\n240");
    EXPECT_EQ(probe(output, {"-show_entries", "stream=codec_type"}), "video\naudio");
    EXPECT_NEAR(probe(output, {"-show_entries", "format=duration"}).toDouble(), 6.0, 0.1);
}

TEST_F(FFmpegExportTest, TextWithQuotesColonsAndLineBreaksRenders)
{
    const quorvel::testing::ScratchDir scratch;
    // The working folder itself holds the characters a filter graph would trip over.
    const QString folder = QDir(scratch.path()).filePath(QStringLiteral("it's: [a,b];c\\d"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SegmentModel text;
    text.id = QUuid::createUuid();
    text.type = AssetModelType::text;
    text.trackName = QStringLiteral("titles");
    text.targetStart = 0.5;
    text.duration = 1;
    text.text = QStringLiteral("Don't: stop, \"now\";\n[line two] \\ 100%");
    text.fontName = QStringLiteral("DejaVu Sans:Bold");
    text.fontSize = 23.5;
    text.fontColorHex = QStringLiteral("#FFCC00");
    text.borderWidth = 2;
    text.backgroundColorHex = QStringLiteral("#000000");
    text.backgroundAlpha = 0.5;
    VideoCompositionEngine engine({text}, {}, 320, 240, 30, 2.0, {}, {}, [](const std::optional<QUuid> &) { return std::nullopt; });
    engine.setTitlePainter(&ExportPlaybackView::titleAlone);
    const auto texts = engine.prerenderTextSegments(folder);
    ASSERT_TRUE(texts.contains(text.id));
    const QString movie = texts.value(text.id);
    // One frame cut to the text's box, with its transparency.
    const QStringList shape = probe(movie, {"-select_streams", "v:0", "-show_entries", "stream=codec_name,pix_fmt,width,height"}).split('\n');
    ASSERT_EQ(shape.size(), 4);
    EXPECT_EQ(shape.at(0), "png");
    EXPECT_EQ(shape.at(3), "rgba");
    EXPECT_LE(shape.at(1).toInt(), 320); // its box spans the frame it is placed in
    EXPECT_LT(shape.at(2).toInt(), 240);

    const QString output = scratch.filePath("text.mp4");
    runExport(engine, texts, output);
    EXPECT_NEAR(probe(output, {"-show_entries", "format=duration"}).toDouble(), 2.0, 0.1);
}

// A title is drawn in the face its family names: a family the system knows gives that family's
// glyphs.
TEST_F(FFmpegExportTest, TitlesAreDrawnInTheFaceTheirFamilyNames)
{
    const quorvel::testing::ScratchDir scratch;
    const QList<std::optional<QString>> families{std::nullopt, QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans Mono")};
    QList<SegmentModel> titles;
    for (const std::optional<QString> &family : families) {
        SegmentModel text;
        text.id = QUuid::createUuid();
        text.type = AssetModelType::text;
        text.trackName = QStringLiteral("titles");
        text.duration = 1;
        text.text = QStringLiteral("Quorvel 42");
        text.fontName = family;
        text.fontSize = 40;
        titles << text;
    }
    VideoCompositionEngine engine(titles, {}, 320, 240, 30, 1.0, {}, {}, [](const std::optional<QUuid> &) { return std::nullopt; });
    engine.setTitlePainter(&ExportPlaybackView::titleAlone);
    const auto drawn = engine.prerenderTextSegments(scratch.path());
    QList<QImage> pictures;
    for (const SegmentModel &title : titles) {
        const QImage picture(drawn.value(title.id));
        ASSERT_FALSE(picture.isNull()) << title.fontName.value_or(QStringLiteral("(default)")).toStdString();
        pictures << picture.convertToFormat(QImage::Format_ARGB32);
    }
    EXPECT_NE(pictures.at(1), pictures.at(0));
    EXPECT_NE(pictures.at(2), pictures.at(0));
    EXPECT_NE(pictures.at(2), pictures.at(1));
}

// The pre-render tells in its log what it draws, title by title; a title that cannot be drawn is
// left out with the reason, and the others are still drawn.
TEST_F(FFmpegExportTest, PrerenderLogsEachTitleAndLeavesOutOneThatCannotBeDrawn)
{
    const quorvel::testing::ScratchDir scratch;
    QList<SegmentModel> segments{clip(QUuid::createUuid(), 0, 1)};
    for (const QString &words : {QStringLiteral("Hé \"you\"\n"), QStringLiteral("broken"), QStringLiteral("grey")}) {
        SegmentModel text;
        text.id = QUuid::createUuid();
        text.type = AssetModelType::text;
        text.duration = 1.5;
        text.text = words;
        segments << text;
    }
    segments.last().fontSize = std::numeric_limits<double>::infinity(); // a size no export draws
    const SegmentModel &good = segments.at(1), &broken = segments.at(2), &unreadable = segments.at(3);
    VideoCompositionEngine engine(segments, {}, 320, 240, 30, std::nullopt, {}, {}, [](const std::optional<QUuid> &) { return std::nullopt; });
    engine.setTitlePainter([](const SegmentModel &title, QSize frame) {
        return title.text == QStringLiteral("broken") ? QImage() : ExportPlaybackView::titleAlone(title, frame);
    });
    QStringList lines;
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        if (category == QLatin1String("Export2VideoService") || level == LogSink::Level::error)
            lines << message;
    });
    const auto drawn = engine.prerenderTextSegments(scratch.path());
    LogSink::install({});

    const QString goodFile = scratch.filePath(QStringLiteral("title_%1.png").arg(uuidText(good.id)));
    const QString brokenFile = scratch.filePath(QStringLiteral("title_%1.png").arg(uuidText(broken.id)));
    const QString unreadableFile = scratch.filePath(QStringLiteral("title_%1.png").arg(uuidText(unreadable.id)));
    ASSERT_EQ(drawn.keys(), QList<QUuid>{good.id});
    const auto textFile = [&](const SegmentModel &title) { return scratch.filePath("text_" + uuidText(title.id) + ".txt"); };
    const auto processing = [&](const SegmentModel &title, const QString &hex, const QString &output) {
        return QStringList{"[TEXT_PRERENDER] Processing text segment:",
                           "[TEXT_PRERENDER]   ID: " + uuidText(title.id),
                           "[TEXT_PRERENDER]   Text (raw): \"" + *title.text + "\"",
                           "[TEXT_PRERENDER]   Text (hex): " + hex,
                           "[TEXT_PRERENDER]   Text file: " + textFile(title),
                           "[TEXT_PRERENDER]   Duration: 1.5s",
                           "[TEXT_PRERENDER]   Output path: " + output,
                           "[TEXT_PRERENDER] === CODE VERSION: 2024-11-27-v4-textfile ==="};
    };
    QStringList expected{"[TEXT_PRERENDER] Starting pre-render for 3 text segments",
                         "[TEXT_PRERENDER] Total segments in sortedSegmentModels: 4"};
    expected << processing(good, "48 C3 A9 20 22 79 6F 75 22 0A", goodFile)
             << "[TEXT_PRERENDER]   ✅ Successfully created intermediate"
             << QStringLiteral("[TEXT_PRERENDER]   File exists: true, Size: %1 bytes").arg(QFileInfo(goodFile).size());
    expected << processing(broken, "62 72 6F 6B 65 6E", brokenFile)
             << "Exception during prerender: the title was drawn at another size";
    expected << processing(unreadable, "67 72 65 79", unreadableFile)
             << "Exception during prerender: Unsupported feature: Text segment " + uuidText(unreadable.id) + " has a font size that is not a finite number in range"
             << "[TEXT_PRERENDER] Completed pre-render. Created 1 intermediates:"
             << "[TEXT_PRERENDER]   " + uuidText(good.id) + " -> " + QFileInfo(goodFile).fileName();
    EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(brokenFile));
    EXPECT_FALSE(QFileInfo::exists(unreadableFile));
    for (const SegmentModel &title : {good, broken, unreadable}) {
        QFile words(textFile(title));
        ASSERT_TRUE(words.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(words.readAll()), *title.text); // as stored, not trimmed
    }
}

TEST_F(FFmpegExportTest, StyleValuesThatCouldInjectOptionsAreRefused)
{
    const quorvel::testing::ScratchDir scratch;
    SegmentModel text;
    text.id = QUuid::createUuid();
    text.type = AssetModelType::text;
    text.duration = 1;
    text.text = QStringLiteral("x");
    // A colour text never reaches an option: the title painter reads it as no colour and draws
    // its white letters, the picture the graph lays over the frame.
    text.fontColorHex = QStringLiteral("red:textfile=/etc/passwd");
    VideoCompositionEngine engine({text}, {}, 320, 240, 30, std::nullopt, {}, {}, [](const std::optional<QUuid> &) { return std::nullopt; });
    engine.setTitlePainter(&ExportPlaybackView::titleAlone);
    const auto drawn = engine.prerenderTextSegments(scratch.path());
    ASSERT_EQ(drawn.keys(), QList<QUuid>{text.id});
    EXPECT_FALSE(engine.generateFilterGraph(drawn, {}).videoGraph.contains(QStringLiteral("passwd")));

    text.fontColorHex.reset();
    text.fontSize = std::numeric_limits<double>::infinity();
    VideoCompositionEngine huge({text}, {}, 320, 240, 30, std::nullopt, {}, {}, [](const std::optional<QUuid> &) { return std::nullopt; });
    huge.setTitlePainter(&ExportPlaybackView::titleAlone);
    EXPECT_TRUE(huge.prerenderTextSegments(scratch.path()).isEmpty());
}

TEST_F(FFmpegExportTest, ProbesReadSoundAndTheShownSize)
{
    const quorvel::testing::ScratchDir scratch;
    // A phone's portrait clip: stored landscape, shown after a quarter turn.
    const QString stored = makeClip(scratch.path(), "stored.mp4", 0.3, false);
    const QString portrait = scratch.filePath("portrait.mp4");
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", portrait});
    const QUuid key = QUuid::createUuid();
    VideoCompositionEngine engine({}, {}, 320, 240, 30, std::nullopt, {}, {}, [](const std::optional<QUuid> &) { return std::nullopt; });
    EXPECT_EQ(engine.videoSize(key, portrait), QSizeF(240, 320));
    EXPECT_FALSE(engine.hasAudio(key, portrait));
    // Answers are cached per key, also when the file goes away.
    QFile::remove(portrait);
    EXPECT_EQ(engine.videoSize(key, portrait), QSizeF(240, 320));
    EXPECT_EQ(engine.videoSize(std::nullopt, portrait), std::nullopt);

    const QString withSound = makeClip(scratch.path(), "sound.mp4", 0.5, true);
    int registered = 0;
    SegmentModel video = clip(QUuid::createUuid(), 1, 0.5);
    SegmentModel image = clip(video.assetKey.value(), 0, 1);
    image.type = AssetModelType::image;
    const auto graph = ExportAudioProcessingHelper::buildExportAudioFilterGraph(
        {image, video}, {{"video::main", 0.5}}, [&](const QUuid &) -> std::optional<QString> { return withSound; },
        [](const QUuid &, const QString &path) { return ExportMediaProbe::hasAudioTrack(path); },
        [&](const FFmpegInput &, int) { return ++registered; }, 2.0);
    EXPECT_TRUE(graph.hasAudio);
    // The clip's sound is mono: it is copied to both sides at its own level first; silence fills it to the end.
    EXPECT_EQ(graph.graph, "[1:a]pan=stereo|c0=c0|c1=c0,atrim=start=0.0:end=0.5,asetpts=PTS-STARTPTS,volume=0.5[aseg_0]; "
                           "[aseg_0]adelay=1000|1000[aseg_delayed_1]; [aseg_delayed_1]apad=whole_dur=2.0,atrim=end=2.0[final_audio]");
}

// The output's frame at a time, decoded.
QImage frameOf(const QString &movie, double seconds)
{
    const QString picture = QFileInfo(movie).dir().filePath(QStringLiteral("frame-%1.png").arg(seconds));
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-ss", QString::number(seconds), "-i", movie, "-frames:v", "1",
                        picture});
    return QImage(picture).convertToFormat(QImage::Format_RGB32);
}

// The colour a pixel shows most: "red", "green", "blue", "magenta" or "dark".
QString hueAt(const QImage &frame, int x, int y)
{
    const QColor c = frame.pixelColor(x, y);
    const auto strong = [](int v) { return v > 160; };
    const auto weak = [](int v) { return v < 90; };
    if (strong(c.red()) && weak(c.green()) && strong(c.blue()))
        return QStringLiteral("magenta");
    if (strong(c.red()) && weak(c.green()) && weak(c.blue()))
        return QStringLiteral("red");
    if (weak(c.red()) && strong(c.green()) && weak(c.blue()))
        return QStringLiteral("green");
    if (weak(c.red()) && weak(c.green()) && strong(c.blue()))
        return QStringLiteral("blue");
    if (weak(c.red()) && weak(c.green()) && weak(c.blue()))
        return QStringLiteral("dark");
    return c.name();
}

// Half a second at 64 × 64, red then blue, with a tone.
QString makeRedThenBlueMovie(const QString &path)
{
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64:r=30:d=0.25",
                        "-f", "lavfi", "-i", "color=c=blue:s=64x64:r=30:d=0.25", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                        "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-c:v", "libx264",
                        "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
    return path;
}

// A sticker is drawn by what its file is: a movie (any case of .mp4 or .mov) loops for the
// sticker's whole time without its sound, a still picture is drawn as an image, and anything else
// is a magenta square.
TEST_F(FFmpegExportTest, StickersLoopStayStillOrStandIn)
{
    const quorvel::testing::ScratchDir scratch;
    const QString movie = makeRedThenBlueMovie(scratch.filePath("wave.MP4"));
    const QString still = scratch.filePath("leaf.webp");
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=lime:s=64x64", "-frames:v", "1",
                        still});
    const QString drawing = scratch.filePath("shape.svg");
    QFile svg(drawing);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"/>");
    svg.close();

    const QHash<QUuid, QString> files{{QUuid::createUuid(), movie}, {QUuid::createUuid(), still}, {QUuid::createUuid(), drawing}};
    QList<SegmentModel> stickers;
    QList<AssetModel> assets;
    double x = -0.5;
    for (const QString &path : {movie, still, drawing}) {
        const QUuid key = files.key(path);
        SegmentModel s = clip(key, 0, 1.5);
        s.type = AssetModelType::sticker;
        s.trackName = QFileInfo(path).baseName();
        s.transform.transformX = x;
        s.transform.scaleX = s.transform.scaleY = 0.25;
        x += 0.5;
        stickers << s;
        AssetModel a;
        a.assetKey = key;
        a.type = AssetModelType::sticker;
        a.fileURL = QUrl::fromLocalFile(path);
        a.metadata = QMap<QString, QString>{{"width", "64"}, {"height", "64"}};
        assets << a;
    }
    VideoCompositionEngine engine(stickers, assets, 320, 240, 30, std::nullopt, {}, {},
                                  [&](const std::optional<QUuid> &key) -> std::optional<QString> {
                                      if (!key || !files.contains(*key))
                                          return std::nullopt;
                                      return files.value(*key);
                                  });
    const QString output = scratch.filePath("stickers.mp4");
    const QStringList arguments = runExport(engine, {}, output);
    EXPECT_TRUE(arguments.join(' ').contains("-stream_loop -1 -i " + movie)) << arguments.join(' ').toStdString();
    EXPECT_TRUE(arguments.join(' ').contains("-loop 1 -t 1.5 -i " + still)) << arguments.join(' ').toStdString();
    // The movie's tone is not the sticker's: the export has no sound.
    EXPECT_EQ(probe(output, {"-show_entries", "stream=codec_type"}), "video");
    EXPECT_NEAR(probe(output, {"-show_entries", "format=duration"}).toDouble(), 1.5, 0.1);
    struct Moment {
        double seconds;
        const char *movie; // what the looping movie shows then: its first quarter second is red
    };
    for (const Moment &m : {Moment{0.1, "red"}, Moment{0.35, "blue"}, Moment{0.6, "red"}, Moment{0.85, "blue"}, Moment{1.1, "red"},
                            Moment{1.35, "blue"}}) {
        SCOPED_TRACE(m.seconds);
        const QImage frame = frameOf(output, m.seconds);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(hueAt(frame, 80, 120), m.movie);
        EXPECT_EQ(hueAt(frame, 160, 120), "green");
        EXPECT_EQ(hueAt(frame, 240, 120), "magenta");
        EXPECT_EQ(hueAt(frame, 20, 20), "dark");
    }
}

// A looping sticker plays from its own in-point: one that starts a quarter second into the movie
// shows its blue first, and holds it past the movie's end until the loop starts again there.
TEST_F(FFmpegExportTest, ALoopingStickerPlaysFromItsInPoint)
{
    const quorvel::testing::ScratchDir scratch;
    const QString movie = makeRedThenBlueMovie(scratch.filePath("wave.mp4"));
    const QUuid key = QUuid::createUuid();
    SegmentModel sticker = clip(key, 0, 1.5);
    sticker.type = AssetModelType::sticker;
    sticker.sourceStart = 0.25;
    sticker.transform.scaleX = sticker.transform.scaleY = 0.25;
    AssetModel asset;
    asset.assetKey = key;
    asset.type = AssetModelType::sticker;
    asset.fileURL = QUrl::fromLocalFile(movie);
    asset.metadata = QMap<QString, QString>{{"width", "64"}, {"height", "64"}};
    VideoCompositionEngine engine({sticker}, {asset}, 320, 240, 30, std::nullopt, {}, {},
                                  [&](const std::optional<QUuid> &asked) -> std::optional<QString> {
                                      return asked == key ? std::optional<QString>(movie) : std::nullopt;
                                  });
    const QString output = scratch.filePath("sticker.mp4");
    runExport(engine, {}, output);
    const std::pair<double, const char *> moments[] = {{0.1, "blue"}, {0.35, "blue"}, {0.6, "blue"}, {0.85, "blue"}, {1.1, "blue"}};
    for (const auto &[seconds, colour] : moments) {
        SCOPED_TRACE(seconds);
        const QImage frame = frameOf(output, seconds);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(hueAt(frame, 160, 120).toStdString(), colour);
    }
}

// A looping sticker shows, in both exports, the picture of its in-point plus its time into the
// loop (its local time at its speed, over its movie's second), its last picture held where that
// passes the movie's end until the loop starts again there: a red, blue, red, blue movie, each
// case read at output frames.
TEST_F(FFmpegExportTest, AStickerPastItsMoviesEndHoldsItsLastPictureInBothExports)
{
    const quorvel::testing::ScratchDir scratch;
    const QString movie = quorvel::testing::makeQuarterColourMovie(scratch.path(), QStringLiteral("wave.mp4"));
    ASSERT_FALSE(movie.isEmpty());
    struct Case {
        const char *name;
        double sourceStart;
        double speed;
        double targetStart;
        std::vector<std::pair<int, const char *>> frames;
    };
    // Past the end at frames 13, 18 and 45 of the first (blue held where reading on from the
    // movie's start shows red), 21 and 24 of the second and 7 and 22 of the third; frames 0, 30
    // and 60 of the second start a loop on the picture due at its in-point, not the movie's first.
    const Case cases[] = {
        {"from 0.6 s", 0.6, 1, 0, {{1, "red"}, {7, "blue"}, {13, "blue"}, {18, "blue"}, {33, "red"}, {45, "blue"}, {61, "red"}}},
        {"from 0.3 s", 0.3, 1, 0, {{0, "blue"}, {15, "blue"}, {21, "blue"}, {24, "blue"}, {30, "blue"}, {37, "red"}, {60, "blue"}}},
        {"at twice its speed, off the frame grid", 0.6, 2, 0.01,
         {{1, "red"}, {4, "blue"}, {7, "blue"}, {16, "red"}, {19, "blue"}, {22, "blue"}, {46, "red"}}},
    };
    for (const Case &c : cases) {
        const QUuid key = QUuid::createUuid();
        SegmentModel sticker = clip(key, c.targetStart, 3);
        sticker.type = AssetModelType::sticker;
        sticker.trackName = QStringLiteral("Stickers");
        sticker.sourceStart = c.sourceStart;
        sticker.speed = c.speed;
        AssetModel asset;
        asset.assetKey = key;
        asset.type = AssetModelType::sticker;
        asset.fileURL = QUrl::fromLocalFile(movie);
        asset.duration = 1;
        asset.metadata = QMap<QString, QString>{{"width", "64"}, {"height", "64"}};
        VideoCompositionEngine engine({sticker}, {asset}, 320, 240, 30, 3.5, {}, {},
                                      [&](const std::optional<QUuid> &asked) -> std::optional<QString> {
                                          return asked == key ? std::optional<QString>(movie) : std::nullopt;
                                      });
        const QString graphed = scratch.filePath("graph.mp4");
        runExport(engine, {}, graphed);
        Draft draft;
        draft.width = 320;
        draft.height = 240;
        draft.fps = 30;
        draft.duration = 3.5;
        draft.timeline.assets = {asset};
        draft.timeline.tracks = {
            TrackRowModel{QUuid::createUuid(), AssetModelType::sticker, sticker.trackName, 0, {}, false, false, {sticker}}};
        const QString framed = scratch.filePath("frames.mp4");
        const auto result =
            quorvel::testing::runTask(ImageRendererExport::exportToVideoViaImageRenderer(draft, QUrl::fromLocalFile(framed)));
        ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
        for (const QString &output : {graphed, framed}) {
            for (const auto &[frame, colour] : c.frames) {
                SCOPED_TRACE(QStringLiteral("%1, %2 at frame %3")
                                 .arg(QString::fromUtf8(c.name), QFileInfo(output).fileName())
                                 .arg(frame)
                                 .toStdString());
                // A quarter frame before it: ffmpeg's seek lands on the first frame from there on.
                const QImage picture = frameOf(output, std::max(frame - 0.25, 0.0) / 30);
                ASSERT_FALSE(picture.isNull());
                EXPECT_EQ(hueAt(picture, 160, 120).toStdString(), colour);
            }
        }
    }
}

// A sped-up last clip that starts part-way into its source ends with the draft, frame for frame,
// alone on its track or after another clip.
TEST_F(FFmpegExportTest, ASpedUpLastClipEndsWithTheDraft)
{
    const quorvel::testing::ScratchDir scratch;
    const QUuid key = QUuid::createUuid();
    const QString file = makeClip(scratch.path(), "long.mp4", 10, true);
    const auto resolver = [&](const std::optional<QUuid> &) -> std::optional<QString> { return file; };
    for (const int speed : {2, 3}) {
        SCOPED_TRACE(speed);
        SegmentModel first = clip(key, 0, 1);
        SegmentModel last = clip(key, 1, 1.5);
        last.sourceStart = 1;
        last.speed = speed;
        for (const QList<SegmentModel> &segments : {QList<SegmentModel>{first, last}, QList<SegmentModel>{last}}) {
            VideoCompositionEngine engine(segments, {}, 160, 120, 30, std::nullopt, {}, {}, resolver);
            const QString output = scratch.filePath(QStringLiteral("sped%1.mp4").arg(speed));
            runExport(engine, {}, output);
            EXPECT_EQ(probe(output, {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames"}),
                      QString::number(int(engine.durationSeconds() * 30 + 0.5)));
        }
    }
}

// A flash and a beep at one moment of the clip after a one-second dissolve come out together: the
// clip plays from the half second the window showed, the rest of its range (its file's, without a
// source end) over its slot, picture and sound alike.
TEST_F(FFmpegExportTest, PictureAndSoundOfTheClipAfterATransitionStayTogether)
{
    const quorvel::testing::ScratchDir scratch;
    const QUuid quiet = QUuid::createUuid();
    const QUuid flashing = QUuid::createUuid();
    const QHash<QUuid, QString> files{{quiet, quorvel::testing::makeFlashBeepClip(scratch.path(), "a.mp4", 3, 100)},
                                      {flashing, quorvel::testing::makeFlashBeepClip(scratch.path(), "b.mp4", 5, 2)}};
    struct Case {
        const char *name;
        std::optional<double> sourceEnd;
        double flashAt; // on the timeline
    };
    const Case cases[] = {{"a trimmed range, slowed", 4.0, 3 + 1.5 / 0.875}, {"the file plays on", std::nullopt, 4.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel first = clip(quiet, 0, 3);
        first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
        SegmentModel second = clip(flashing, 3, 4);
        second.sourceEnd = c.sourceEnd;
        VideoCompositionEngine engine({first, second}, {}, 160, 120, 30, std::nullopt, {}, {},
                                      [&](const std::optional<QUuid> &key) { return key ? std::optional(files.value(*key)) : std::nullopt; });
        const QString output = scratch.filePath(QStringLiteral("%1.mp4").arg(c.sourceEnd ? "trimmed" : "whole"));
        runExport(engine, {}, output);
        const double flash = quorvel::testing::firstFlashSeconds(output, 3.5);
        const double beep = quorvel::testing::firstBeepSeconds(output, 3.5);
        EXPECT_NEAR(flash, c.flashAt, 1.5 / 30);
        EXPECT_NEAR(beep, flash, 1.5 / 30);
    }
}

// A clip with ten seconds of media before its in-point (its range 10 to 14 s) plays at its own
// speed after a one-second dissolve into it: the window shows the half second before the in-point,
// so its flashes and beeps, a second apart in its source, come out a second apart and together.
TEST_F(FFmpegExportTest, AClipWithMediaBeforeItsInPointPlaysAtItsOwnSpeedAfterATransition)
{
    const quorvel::testing::ScratchDir scratch;
    const QUuid quiet = QUuid::createUuid();
    const QUuid flashing = QUuid::createUuid();
    const QHash<QUuid, QString> files{{quiet, quorvel::testing::makeFlashBeepClip(scratch.path(), "a.mp4", 3, 100)},
                                      {flashing, quorvel::testing::makeFlashBeepClip(scratch.path(), "b.mp4", 16, 0.25, 1)}};
    SegmentModel first = clip(quiet, 0, 3);
    first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    SegmentModel second = clip(flashing, 3, 4);
    second.sourceStart = 10;
    second.sourceEnd = 14;
    VideoCompositionEngine engine({first, second}, {}, 160, 120, 30, std::nullopt, {}, {},
                                  [&](const std::optional<QUuid> &key) { return key ? std::optional(files.value(*key)) : std::nullopt; });
    const QString output = scratch.filePath(QStringLiteral("out.mp4"));
    runExport(engine, {}, output);
    // Its source's 11.25, 12.25 and 13.25 s, past the window.
    quorvel::testing::expectFlashesWithBeepsASecondApart(quorvel::testing::flashOnsets(output, 3.5),
                                                         quorvel::testing::beepOnsets(output, 3.5), 4.25, 3);
}

// The middle of a one-second dissolve from red to blue at 1080p is the half mix of the two clips'
// pictures as ffmpeg decodes them, within a few levels, as the player, the canvas and the
// frame-rendered export draw it: of pure colours, and of colours whose YUV holds more than RGB can
// (mixed as RGB, each clipped first, not as YUV).
TEST_F(FFmpegExportTest, TheMiddleOfADissolveIsTheHalfMixOfItsClips)
{
    const quorvel::testing::ScratchDir scratch;
    for (const bool beyondRGB : {false, true}) {
        SCOPED_TRACE(beyondRGB ? "beyond RGB" : "pure colours");
        const quorvel::testing::DissolveColourClips clips = quorvel::testing::makeDissolveColourClips(scratch.path(), beyondRGB);
        ASSERT_FALSE(clips.red.isEmpty() || clips.blue.isEmpty());
        const QUuid red = QUuid::createUuid();
        const QUuid blue = QUuid::createUuid();
        const QHash<QUuid, QString> files{{red, clips.red}, {blue, clips.blue}};
        SegmentModel first = clip(red, 0, 2);
        first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
        SegmentModel second = clip(blue, 2, 2);
        VideoCompositionEngine engine({first, second}, {}, 1920, 1080, 30, std::nullopt, {}, {},
                                      [&](const std::optional<QUuid> &key) { return key ? std::optional(files.value(*key)) : std::nullopt; });
        const QString output = scratch.filePath("graph.mp4");
        runExport(engine, {}, output);
        const QList<QByteArray> middle = quorvel::testing::decodeFramesWithFFmpeg(output, 2, 2, "select=eq(n\\,60),crop=2:2");
        ASSERT_FALSE(middle.isEmpty());
        const QColor c = QColor(quint8(middle[0][0]), quint8(middle[0][1]), quint8(middle[0][2]));
        const QColor mix(clips.halfMix);
        EXPECT_LE(std::max({std::abs(c.red() - mix.red()), std::abs(c.green() - mix.green()), std::abs(c.blue() - mix.blue())}), 4)
            << c.name().toStdString() << " " << mix.name().toStdString();
    }
}
