/*
 * Checks how GIF and WebP animations are analysed, turned into video and handled by the command
 * around these steps. ffmpeg draws the sources at run time, so frame count, size and rate are
 * known in advance. An analysis feeds both the frame rate argument and the conversion, so a wrong
 * duration would show again as a wrong rate in the clip. The command tests read what was reported
 * from the application log, which has to be emptied before a run.
 */
#include "shared/media/GifConversionService.h"
#include "shared/media/VideoRepresentationService.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// An animated test pattern of `frames` frames at `rate` per second, in the format of the path.
QString makeAnimation(const QString &path, int frames, int rate, const QStringList &codec = {})
{
    // ffmpeg applies options to the next file named, so the codec options have to stand before the
    // path.
    testing::makeMedia(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                   QStringLiteral("testsrc=size=64x48:rate=%1").arg(rate), QStringLiteral("-frames:v"),
                                   QString::number(frames)} +
                       codec + QStringList{path});
    return path;
}

// The file at `path` extended to `bytes` with zeros after its own end.
QString padded(const QString &path, qint64 bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.resize(bytes));
    return path;
}

TEST(GifConversionServiceTest, AnalysesGifAndWebPTiming)
{
    testing::ScratchDir scratch;
    const GifConversionService service;
    const struct {
        const char *name;
        QString path;
        // Holds animated, frames, width, height and seconds. Twelve GIF frames at 10 a second give
        // 1.2 s. The animated WebP is written at 25 a second, which would be 0.48 s, so its
        // expected 1.2 s comes from 12 frames of 0.1 s.
        GifConversionAnalysis expected;
    } cases[] = {
        {"animated GIF in upper case", makeAnimation(scratch.filePath(QStringLiteral("A.GIF")), 12, 10),
         {true, 12, 64, 48, 1.2}},
        {"animated WebP counts 0.1 s a frame",
         makeAnimation(scratch.filePath(QStringLiteral("b.webp")), 12, 25,
                       {QStringLiteral("-c:v"), QStringLiteral("libwebp_anim"), QStringLiteral("-loop"), QStringLiteral("0")}),
         {true, 12, 64, 48, 1.2}},
        // Padded after its trailer to 600 MB (a sparse file): its frames are still counted.
        {"GIF of 600 MB", padded(makeAnimation(scratch.filePath(QStringLiteral("big.gif")), 5, 10), 600'000'000),
         {true, 5, 64, 48, 0.5}},
        {"single-image WebP", makeAnimation(scratch.filePath(QStringLiteral("c.webp")), 1, 10, {QStringLiteral("-c:v"), QStringLiteral("libwebp")}),
         {false, 1, 64, 48, 0.1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const GifConversionAnalysis analysis = service.analyze(c.path);
        EXPECT_EQ(analysis.isAnimated, c.expected.isAnimated);
        EXPECT_EQ(analysis.frameCount, c.expected.frameCount);
        EXPECT_EQ(analysis.width, c.expected.width);
        EXPECT_EQ(analysis.height, c.expected.height);
        // An empty optional must not be dereferenced, so the test ends here without a duration.
        // Even the single image is expected to have one, 0.1 s.
        ASSERT_TRUE(analysis.duration);
        EXPECT_NEAR(*analysis.duration, *c.expected.duration, 1e-9);
    }
    // Ten delays of 10 hundredths are exactly one second, not 0.9999999999999999.
    EXPECT_EQ(service.analyze(makeAnimation(scratch.filePath(QStringLiteral("d.gif")), 10, 10)).duration, 1.0);
    const auto missing = testing::errorOf<GifConversionError>([&] { service.analyze(scratch.filePath(QStringLiteral("none.gif"))); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->description(), QStringLiteral("File not found: ") + scratch.filePath(QStringLiteral("none.gif")));
    const QString png = scratch.filePath(QStringLiteral("d.png"));
    QImage(4, 4, QImage::Format_RGB32).save(png);
    const auto unsupported = testing::errorOf<GifConversionError>([&] { service.analyze(png); });
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->description(), QStringLiteral("Failed to analyze GIF: Unsupported file format: .png. Only .gif and .webp are supported."));
}

// Works on analyses written by hand, with no file. Frames divided by seconds give the rate: 12 /
// 1.2 is 10.00, 100 / 1.0 is cut to 60.00 and 2 / 10.0 = 0.2 is raised to 1.00. The last two cases
// expect no rate at all.
TEST(GifConversionServiceTest, FrameRateIsClampedAndWrittenWithTwoDecimals)
{
    const struct {
        const char *name;
        GifConversionAnalysis analysis;
        std::optional<QString> rate;
    } cases[] = {
        {"twelve frames over 1.2 s", {true, 12, 1, 1, 1.2}, QStringLiteral("10.00")},
        {"clamped to 60", {true, 100, 1, 1, 1.0}, QStringLiteral("60.00")},
        {"clamped to 1", {true, 2, 1, 1, 10.0}, QStringLiteral("1.00")},
        {"one frame", {false, 1, 1, 1, 0.1}, std::nullopt},
        {"no duration", {false, 5, 1, 1, std::nullopt}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GifConversionService::frameRateArgument(c.analysis), c.rate);
    }
}

TEST(GifConversionServiceTest, ConvertsAnimationsToProResWithAlphaAndStillsToPNG)
{
    testing::ScratchDir scratch;
    const GifConversionService service;
    const struct {
        const char *name;
        QString source;
    } cases[] = {
        {"GIF", makeAnimation(scratch.filePath(QStringLiteral("a.gif")), 12, 10)},
        {"WebP through Qt frames",
         makeAnimation(scratch.filePath(QStringLiteral("b.webp")), 12, 10,
                       {QStringLiteral("-c:v"), QStringLiteral("libwebp_anim"), QStringLiteral("-loop"), QStringLiteral("0")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The test does not create the out folder itself, so convert() has to cope with a missing
        // one. For a.gif the path is out/a.mov.
        const QString output = scratch.filePath(QStringLiteral("out/%1.mov").arg(QFileInfo(c.source).baseName()));
        service.convert(c.source, output, service.analyze(c.source));
        const VideoMediaInfo info = testing::runTask(VideoRepresentationService::inspectVideo(output));
        EXPECT_EQ(info.codecName, QStringLiteral("prores"));
        EXPECT_EQ(info.pixelFormat, QStringLiteral("yuva444p12le")); // as ffmpeg's ProRes decoder reports it
        EXPECT_TRUE(info.hasAlpha);
        EXPECT_FALSE(info.hasAudio);
        EXPECT_DOUBLE_EQ(info.frameRate, 10);
        // A frame lasts 0.1 s, so the tolerance is half a frame: 11 or 13 frames, at 1.1 or 1.3 s,
        // would fail.
        EXPECT_NEAR(info.durationSeconds, 1.2, 0.05);
    }
    const QString still = makeAnimation(scratch.filePath(QStringLiteral("still.webp")), 1, 10, {QStringLiteral("-c:v"), QStringLiteral("libwebp")});
    const QString png = scratch.filePath(QStringLiteral("still.png"));
    service.convert(still, png, service.analyze(still));
    // A picture that failed to load is 0x0, so this comparison covers a missing or unreadable PNG
    // as well as a wrong size.
    EXPECT_EQ(QImage(png).size(), QSize(64, 48));
}

// gtest builds a new fixture for each test, so each has its own scratch object. The log is not
// part of the fixture, so SetUp() empties it; otherwise report() could return lines from an
// earlier test.
class GifConversionCommandTest : public ::testing::Test {
protected:
    void SetUp() override { testing::resetApplicationLog(); }
    QStringList report() const { return testing::applicationLogMessages(QStringLiteral("GifConversionService")); }
    testing::ScratchDir m_scratch;
};

TEST_F(GifConversionCommandTest, ConvertsAnAnimatedGifAndReportsEachStep)
{
    const QString gif = makeAnimation(m_scratch.filePath(QStringLiteral("loop.gif")), 12, 10);
    // Asks for a .gif, but an animation is written as .mov. Only the last extension is replaced;
    // the .gif inside the name stays.
    const QString requested = m_scratch.filePath(QStringLiteral("loop.gif.out.gif"));
    const QString written = m_scratch.filePath(QStringLiteral("loop.gif.out.mov"));
    EXPECT_EQ(runGifConversionCommand({QStringLiteral("gif_conversion"), gif, requested}), 0);
    // The log keeps each report on one line, a line break in it written as "\n".
    const QStringList lines = report();
    // Ten fixed lines and the size line are needed, and stopping here keeps lines[10] below within
    // the list.
    ASSERT_GE(lines.size(), 11) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.mid(0, 10),
              (QStringList{QStringLiteral("GIF Analysis:"), QStringLiteral("  Animated: true"),
                           QStringLiteral("  Frame count: 12"), QStringLiteral("  Dimensions: 64x48"),
                           QStringLiteral("  Duration: 1.200s"), QStringLiteral("  Target format: MOV"),
                           QStringLiteral("\\nConverting GIF..."), QStringLiteral("  Input: ") + gif,
                           QStringLiteral("  Output: ") + written, QStringLiteral("\\nConversion successful!")}));
    // The size depends on the encoder, so only the text around the number is fixed.
    EXPECT_TRUE(lines[10].startsWith(QStringLiteral("  Output file size: ")) && lines[10].endsWith(QStringLiteral(" MB")));
    EXPECT_TRUE(QFileInfo(written).isFile());
}

TEST_F(GifConversionCommandTest, BadInvocationsReportAndFail)
{
    const QString gif = makeAnimation(m_scratch.filePath(QStringLiteral("x.gif")), 2, 10);
    const struct {
        const char *name;
        QStringList arguments;
        QString firstLine;
        int exitStatus;
    } cases[] = {
        {"input only", {gif}, QStringLiteral("Usage: gif_conversion <input.gif|input.webp> <output_path> [--analyze-only]"), 1},
        {"unknown option", {gif, QStringLiteral("o"), QStringLiteral("--fast")}, QStringLiteral("Unknown argument: --fast"), 1},
        {"missing input", {QStringLiteral("/nope.gif"), QStringLiteral("o")}, QStringLiteral("Error: Input file not found: /nope.gif"), 1},
        {"wrong type", {m_scratch.path(), QStringLiteral("o")}, QStringLiteral("Error: Input file must be a GIF or WebP (got .)"), 1},
        {"analyze only", {gif, QStringLiteral("o"), QStringLiteral("--analyze-only")}, QStringLiteral("GIF Analysis:"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One test runs five commands, so SetUp() is not enough: without this reset front() would
        // still return the usage line of the first case.
        testing::resetApplicationLog();
        EXPECT_EQ(runGifConversionCommand(QStringList{QStringLiteral("gif_conversion")} + c.arguments), c.exitStatus);
        const QStringList lines = report();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.front(), c.firstLine);
    }
    EXPECT_FALSE(QFileInfo::exists(m_scratch.filePath(QStringLiteral("o.mov"))));
}

} // namespace
} // namespace quorvel
