/*
 * Checks which colour texts are read, which are refused, and that the results agree with the
 * ffmpeg program. A shared table and local tables of cases go through one comparison helper. Two
 * of the tests start ffmpeg as a child process, so they need it on the search path: one compares
 * the list of names, the other asks it to accept or reject each opacity text.
 */
#include "tests/shared/timeline-model/ColorTextCases.h"

#include "shared/timeline-model/ColorText.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Has the same three fields as an entry of the shared table, so those entries can be copied over
// and pass through the same helper. An absent colour means the text must be refused.
struct Case {
    const char *name;
    QString text;
    std::optional<QColor> colour;
};

void expectRead(const Case &c)
{
    const std::optional<QColor> colour = Color::fromText(c.text);
    // A fatal failure here leaves just this helper, so the caller's loop goes on with its next
    // case. It also ensures that the expected colour exists before it is dereferenced below.
    ASSERT_EQ(colour.has_value(), c.colour.has_value());
    if (colour) {
        // Compares the four channels at 8 bits each, opacity included. QColor's own equality would
        // also compare its colour model and its wider stored channels.
        EXPECT_EQ(colour->rgba(), c.colour->rgba());
    }
}

TEST(ColorText, TheTableOfColourTextsReadsAsItSays)
{
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        SCOPED_TRACE(c.name);
        expectRead({c.name, c.text, c.colour});
    }
}

TEST(ColorText, DigitsNamesAndOpacities)
{
    const QColor orange(255, 0x88, 0);
    // A decimal opacity is scaled to 255 and rounded: 0.5 gives 127.5 and becomes 128, 0.25 gives
    // 63.75 and becomes 64. It replaces an opacity given by digits seven and eight, so FF followed
    // by @0.25 ends as 64. Blanks are dropped at the outer ends but refused inside the text, even
    // right before the @ sign.
    const Case cases[] = {
        {"lower-case three digits", QStringLiteral("#f80"), orange},
        {"bare eight digits", QStringLiteral("ff880040"), QColor(255, 0x88, 0, 0x40)},
        {"an opacity replaces the eight digits' own", QStringLiteral("#FF8800FF@0.25"), QColor(255, 0x88, 0, 64)},
        {"a bare hexadecimal colour with an opacity", QStringLiteral("FF0000@0.5"), QColor(255, 0, 0, 128)},
        {"a name in capitals", QStringLiteral("NAVY"), QColor(0, 0, 128)},
        {"blanks around a name and its opacity", QStringLiteral("\tblue@0.25 \n"), QColor(0, 0, 255, 64)},
        {"two hashes", QStringLiteral("##ff8800"), std::nullopt},
        {"a hash after", QStringLiteral("ff8800#"), std::nullopt},
        {"a leading plus", QStringLiteral("+ff880"), std::nullopt},
        {"five digits", QStringLiteral("#ff880"), std::nullopt},
        {"seven digits", QStringLiteral("#ff88000"), std::nullopt},
        {"a combining accent makes a character", QStringLiteral("ff880e\u0301"), std::nullopt},
        {"not hexadecimal", QStringLiteral("#gg0000"), std::nullopt},
        {"a space inside", QStringLiteral("#ff 800"), std::nullopt},
        {"a blank before the at", QStringLiteral("red @0.5"), std::nullopt},
        {"random, a new colour on every run", QStringLiteral("random"), std::nullopt},
        {"an unknown name", QStringLiteral("notacolour"), std::nullopt},
        {"no colour before the at", QStringLiteral("@0.5"), std::nullopt},
        {"a hash alone", QStringLiteral("#"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c);
    }
}

// Every colour name FFmpeg lists reads as FFmpeg's own value of it, and no other name reads.
TEST(ColorText, FFmpegsColourNamesReadAsFFmpegListsThem)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-colors")});
    // This also fails when ffmpeg cannot be started, so a machine without it fails the test
    // instead of skipping it.
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    const QStringList lines = QString::fromLatin1(ffmpeg.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList names;
    // The first line is the column heading, not a colour.
    for (const QString &line : lines.mid(1)) {
        // The columns are padded with runs of blanks, so empty parts must be skipped to get
        // exactly a name and a value.
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        ASSERT_EQ(fields.size(), 2) << line.toStdString();
        SCOPED_TRACE(fields[0].toStdString());
        // Stored in lower case because the names from QColor below are in lower case; the lookup
        // there is case-sensitive.
        names << fields[0].toLower();
        const std::optional<QColor> colour = Color::fromText(fields[0]);
        ASSERT_TRUE(colour.has_value());
        EXPECT_EQ(colour->name(), fields[1].toLower());
    }
    // Guards against a listing that is empty or cut short, with which the loop above would have
    // checked little or nothing.
    EXPECT_GT(names.size(), 100);
    // Qt knows names that FFmpeg does not, such as grey. These must be refused, so reading a name
    // cannot simply be left to QColor.
    for (const QString &name : QColor::colorNames()) {
        if (!names.contains(name)) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(Color::fromText(name).has_value());
        }
    }
}

// The opacity after the "@" is read by FFmpeg's own rule, and ffmpeg itself is asked whether it
// takes each text.
TEST(ColorText, OpacitiesAreReadAsFFmpegReadsThem)
{
    // After a lower-case 0x the opacity is a whole number from 0 to 255, so 0x4 means 4 and 0x100,
    // being 256, is refused. Otherwise it is a fraction from 0 to 1 in which a sign and an
    // exponent may appear: +1e-1 is 0.1, which gives 25.5 and becomes 26.
    const Case cases[] = {
        {"one hex digit of opacity", QStringLiteral("red@0x4"), QColor(255, 0, 0, 4)},
        {"hex opacity with leading zeros", QStringLiteral("red@0x0040"), QColor(255, 0, 0, 64)},
        {"a decimal opacity with a sign and an exponent", QStringLiteral("red@+1e-1"), QColor(255, 0, 0, 26)},
        {"a hex opacity with a minus", QStringLiteral("red@0x-4"), std::nullopt},
        {"a hex opacity with a plus", QStringLiteral("red@0x+4"), std::nullopt},
        {"a hex opacity with a blank", QStringLiteral("red@0x 4"), std::nullopt},
        {"a hex opacity of minus one", QStringLiteral("red@0x-1"), std::nullopt},
        {"a hex colour with a negative opacity", QStringLiteral("#FF0000@0x-8"), std::nullopt},
        {"a hex opacity above 0xff", QStringLiteral("red@0x100"), std::nullopt},
        {"an upper-case 0X", QStringLiteral("red@0X40"), std::nullopt},
        {"a bare 0x", QStringLiteral("red@0x"), std::nullopt},
        {"no opacity after the at", QStringLiteral("red@"), std::nullopt},
        {"an opacity above 1", QStringLiteral("red@1.5"), std::nullopt},
        {"an infinite opacity", QStringLiteral("red@inf"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c);
        QProcess ffmpeg;
        // Renders one 2x2 frame of the colour and discards it. The text is pasted into a filter
        // description, so a new case containing a colon or comma would be split there before
        // FFmpeg reads it as a colour.
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                               QStringLiteral("color=c=%1:s=2x2").arg(c.text), QStringLiteral("-frames:v"),
                                               QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        // Compares acceptance only; the opacity value itself is checked against the table by the
        // helper above.
        EXPECT_EQ(ffmpeg.exitCode() == 0, c.colour.has_value()) << ffmpeg.readAllStandardError().constData();
    }
}

} // namespace
