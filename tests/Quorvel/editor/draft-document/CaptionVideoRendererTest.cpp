/*
 * Renders a short caption to a video file and examines the result with ffprobe, then checks the
 * refusals for bad durations, empty frame lists and bad bounds. The tests put their files in a
 * ScratchDir and drive the asynchronous calls with runTask, which lets a CaptionOverlayError reach
 * the catch blocks here. ScalingCompiler stands in for the preset compiler, and
 * makeTestApplication provides the GUI application that drawing text needs.
 */
#include "Quorvel/editor/draft-document/CaptionVideoRenderer.h"

#include "Quorvel/editor/draft-document/ExportValues.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/FFmpegService.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Text is drawn through the GUI platform; the test kit makes this application in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // Must come before the application is constructed, because Qt chooses its platform plugin
    // then. A value already set in the environment is kept, so the tests can also run on another
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

using namespace quorvel;

namespace {

// Doubles the spoken word's size and paints it red, at order `order`.
class ScalingCompiler : public CaptionEffectPresetCompiler {
public:
    // Yields one entry per "pop" preset and skips other names. Missing presets count as an empty
    // list.
    QList<CompiledCaptionEffectPreset> compile(const std::optional<QList<CaptionEffectPreset>> &presets) const override
    {
        QList<CompiledCaptionEffectPreset> compiled;
        for (const auto &preset : presets.value_or(QList<CaptionEffectPreset>{})) {
            if (preset.preset != QLatin1String("pop"))
                continue;
            // The callback ignores its three numbers and changes a copy, so the caller's style
            // keeps its own colour.
            compiled.append({preset.preset, preset.on_change_color, 10, 1.35, [](double, double, double, const TextStyle &style) {
                                 TextStyle red = style;
                                 red.fontColor = RGBAColor::make(1, 0, 0, 1);
                                 return red;
                             }});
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

// The words follow the caption's text in order and without gaps, from 0 to 1.0 s.
QList<CaptionWordModel> words()
{
    return {{"Hello", 0, 0.3, {}, {}}, {"brave", 0.3, 0.6, {}, {}}, {"world", 0.6, 1.0, {}, {}}};
}

// With -count_frames ffprobe decodes the stream, so nb_read_frames is a real count and not a value
// from the header. The output options leave the bare value, and trimming removes its line break.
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
    // Counts are rounded up and are at least one: 1.01 × 30 = 30.3 gives 31, and a length of zero
    // gives 1. Durations that are not finite, too long a duration and a rate of 0 give no count.
    const Case cases[] = {
        {"zero length", 0, 30, 1},
        {"one second", 1, 30, 30},
        {"a little more", 1.01, 30, 31},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 30, std::nullopt},
        {"infinite", std::numeric_limits<double>::infinity(), 30, std::nullopt},
        {"too long", 1e9, 30, std::nullopt},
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
    // The renderer gets only a pointer to the compiler. Declared first, the compiler is destroyed
    // last.
    const ScalingCompiler compiler;
    const CaptionVideoRenderer renderer({30, 1080, 1920, scratch.path()}, &compiler);
    const QString output = scratch.filePath("caption.mov");
    CaptionSegment segment = caption();
    // The compiler does not know the second preset and leaves it out, and rendering has to succeed
    // all the same.
    segment.presets = QList<CaptionEffectPreset>{{"pop", std::nullopt}, {"unknown", std::nullopt}};
    quorvel::testing::runTask(renderer.render(segment, std::nullopt, words(), QUrl::fromLocalFile(output), 1.01));

    ASSERT_TRUE(QFileInfo::exists(output));
    EXPECT_EQ(probe(output, "nb_read_frames"), "31");
    // The "a" in yuva stands for the alpha plane, without which the overlay would not be
    // transparent.
    EXPECT_EQ(probe(output, "pix_fmt"), "yuva444p12le");
    // The frames went into a private folder that is gone again.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

TEST(CaptionVideoRendererTest, RefusesDurationsThatAreNoFrameCount)
{
    const quorvel::testing::ScratchDir scratch;
    const CaptionVideoRenderer renderer({30, 1080, 1920, scratch.path()});
    try {
        quorvel::testing::runTask(renderer.render(caption(), std::nullopt, words(), QUrl::fromLocalFile(scratch.filePath("x.mov")),
                                         std::numeric_limits<double>::quiet_NaN()));
        // Reached only if render returns normally, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "rendered";
    } catch (const CaptionOverlayError &error) {
        EXPECT_EQ(error.description(), "Cannot render a caption of nan s at 30 fps");
    }
}

TEST(CaptionVideoRendererTest, EncoderChecksItsInputs)
{
    const quorvel::testing::ScratchDir scratch;
    const QUrl output = QUrl::fromLocalFile(scratch.filePath("x.mov"));
    // Returns the error's description, or an empty string when encoding succeeds, so "" below
    // means success.
    const auto failure = [&](QList<QImage> frames, QRectF rect) -> QString {
        try {
            quorvel::testing::runTask(encodeOverlayVideo(frames, output, scratch.path(), 30, rect));
        } catch (const CaptionOverlayError &error) {
            return error.description();
        }
        return {};
    };
    QImage frame(8, 8, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size alone has uninitialized pixels, so it is filled before use.
    frame.fill(Qt::transparent);
    EXPECT_EQ(failure({}, QRectF(0, 0, 8, 8)), "No frames to encode");
    EXPECT_EQ(failure({frame}, QRectF(0, 0, 0.5, 8)), "Invalid caption overlay bounds 0.5x8");
    EXPECT_EQ(failure({frame, frame}, QRectF(0, 0, 8, 8)), "");
    // Relies on the call just before, the only one here that succeeds and writes the file: two
    // frames in, two counted.
    EXPECT_EQ(probe(output.toLocalFile(), "nb_read_frames"), "2");
}
