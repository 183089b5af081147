/*
 * Checks the two readers of colour text. Color::fromHex takes three or six hexadecimal digits with
 * blanks and hashes around them, while Color::fromFFmpegText also takes names, eight digits, a 0x
 * prefix and an opacity after an at sign. In the tables a row without a colour is a text that must
 * be refused. The opacity table is also run through the ffmpeg program, so that test needs ffmpeg
 * on the path.
 */
#include "tests/Quorvel/editor/document/canvas-geometry/ColorTextCases.h"

#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(ColorHexTest, ThreeOrSixDigitsWithBlanksAndHashesTrimmed)
{
    // The comparison below uses rgba(), 8 bits per channel, so it makes no difference that this
    // colour is built from floats and others from bytes.
    const QColor orange = QColor::fromRgbF(1.0f, float(0x88 / 255.0), 0.0f);
    struct Case {
        const char *name;
        QString text;
        std::optional<QColor> color;
    };
    // The plus counts as one of the six characters but adds nothing to the value, so "+ff880" is
    // 0x0ff880. Three characters are doubled one by one first, which turns "+f8" into "++ff88",
    // and that is no number.
    const Case cases[] = {
        {"upper case", QStringLiteral("#FF8800"), orange},
        {"no hash", QStringLiteral("ff8800"), orange},
        {"blanks around", QStringLiteral("  #ff8800\n"), orange},
        {"hashes at both ends", QStringLiteral("##ff8800#"), orange},
        {"three digits", QStringLiteral("#f80"), orange},
        {"a leading plus", QStringLiteral("+ff880"), QColor(0x0f, 0xf8, 0x80)},
        {"a plus with three characters doubles it", QStringLiteral("+f8"), std::nullopt},
        {"a minus", QStringLiteral("-ff880"), std::nullopt},
        {"five digits", QStringLiteral("#ff880"), std::nullopt},
        {"eight digits", QStringLiteral("#ff880080"), std::nullopt},
        {"a combining accent makes a character", QStringLiteral("ff880e\u0301"), std::nullopt},
        {"not hexadecimal", QStringLiteral("#gg0000"), std::nullopt},
        {"a space inside", QStringLiteral("#ff 800"), std::nullopt},
        {"a hash inside", QStringLiteral("ff#800"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QColor> color = Color::fromHex(c.text);
        ASSERT_EQ(color.has_value(), c.color.has_value());
        if (color) {
            EXPECT_EQ(color->rgba(), c.color->rgba());
        }
    }
}

// The rows come from a header of their own, so an edit there changes what fromHex must accept
// here.
TEST(ColorHexTest, TheTableOfColourTextsReadsAsItSays)
{
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        SCOPED_TRACE(c.name);
        const std::optional<QColor> colour = Color::fromHex(c.text);
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (colour) {
            EXPECT_EQ(colour->rgba(), c.colour->rgba());
        }
    }
}

// Both FFmpeg tables use this type. Its colour includes the alpha, which is 255 where the text
// gives no opacity.
struct FFmpegTextCase {
    const char *name;
    QString text;
    std::optional<QColor> color;
};

// A failed ASSERT leaves only this helper, so the caller's loop goes on, and the caller's
// SCOPED_TRACE names the row.
void expectRead(const FFmpegTextCase &c)
{
    const std::optional<QColor> color = Color::fromFFmpegText(c.text);
    ASSERT_EQ(color.has_value(), c.color.has_value());
    if (color) {
        EXPECT_EQ(color->rgba(), c.color->rgba());
    }
}

TEST(ColorHexTest, FFmpegColourTextsReadAsFFmpegReadsThem)
{
    const FFmpegTextCase cases[] = {
        {"hex as the canvas reads it", QStringLiteral("#F00"), QColor(255, 0, 0)},
        {"hash and eight digits", QStringLiteral("#FF000080"), QColor(255, 0, 0, 128)},
        {"bare six digits with an opacity", QStringLiteral("FF0000@0.5"), QColor(255, 0, 0, 128)},
        {"a name at half opacity", QStringLiteral("red@0.5"), QColor(255, 0, 0, 128)},
        {"a name in mixed case", QStringLiteral("DarkSlateGray"), QColor(47, 79, 79)},
        {"0x and six digits", QStringLiteral("0x00FF00"), QColor(0, 255, 0)},
        {"0x and eight digits", QStringLiteral("0x00FF0080"), QColor(0, 255, 0, 128)},
        {"hex opacity after the at", QStringLiteral("blue@0x40"), QColor(0, 0, 255, 64)},
        {"hash hex with an opacity", QStringLiteral("#FFFFFF@0.25"), QColor(255, 255, 255, 64)},
        {"a spelling FFmpeg lacks", QStringLiteral("grey"), std::nullopt},
        {"random", QStringLiteral("random"), std::nullopt},
        {"an opacity above 1", QStringLiteral("red@1.5"), std::nullopt},
        {"no colour before the at", QStringLiteral("@0.5"), std::nullopt},
        {"an unknown name", QStringLiteral("notacolour"), std::nullopt},
    };
    for (const FFmpegTextCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c);
    }
}

// The opacity after the "@" is read by FFmpeg's own rule, and ffmpeg itself is asked whether it
// takes each text: a see-through canvas colour that no export can write is a lie.
TEST(ColorHexTest, OpacitiesAreReadAsFFmpegReadsThem)
{
    // A hex digit must follow 0x directly, so a sign, a blank or nothing there refuses the text,
    // while leading zeros do no harm. In decimal a sign and an exponent are allowed: +1e-1 is 0.1,
    // which gives 25.5 and so 26.
    const FFmpegTextCase cases[] = {
        {"one hex digit of opacity", QStringLiteral("red@0x4"), QColor(255, 0, 0, 4)},
        {"hex opacity with leading zeros", QStringLiteral("red@0x0040"), QColor(255, 0, 0, 64)},
        {"a decimal opacity with a sign and an exponent", QStringLiteral("red@+1e-1"), QColor(255, 0, 0, 26)},
        {"a hex opacity with a minus", QStringLiteral("red@0x-4"), std::nullopt},
        {"a hex opacity with a plus", QStringLiteral("red@0x+4"), std::nullopt},
        {"a hex opacity with a blank", QStringLiteral("red@0x 4"), std::nullopt},
        {"a hex opacity of minus one", QStringLiteral("red@0x-1"), std::nullopt},
        {"a hex colour with a negative opacity", QStringLiteral("0xFF0000@0x-8"), std::nullopt},
        {"a hex opacity above 0xff", QStringLiteral("red@0x100"), std::nullopt},
        {"an upper-case 0X", QStringLiteral("red@0X40"), std::nullopt},
        {"a bare 0x", QStringLiteral("red@0x"), std::nullopt},
        {"no opacity after the at", QStringLiteral("red@"), std::nullopt},
        {"an infinite opacity", QStringLiteral("red@inf"), std::nullopt},
    };
    for (const FFmpegTextCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c);
        QProcess ffmpeg;
        // One 2 by 2 frame goes to the null output, so no file is written and the exit code tells
        // whether ffmpeg took the text. The arguments are passed as a list without a shell, which
        // keeps the blank of "red@0x 4" inside one argument.
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               QStringLiteral("color=c=%1:s=2x2").arg(c.text), QStringLiteral("-frames:v"),
                                               QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        // This also fails when ffmpeg can't be started or is still running after 30 seconds.
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        // Only acceptance is compared with ffmpeg; the colour was checked against the table by
        // expectRead.
        EXPECT_EQ(ffmpeg.exitCode() == 0, c.color.has_value()) << ffmpeg.readAllStandardError().constData();
    }
}

} // namespace
