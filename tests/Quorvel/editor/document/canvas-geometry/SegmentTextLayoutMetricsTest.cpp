/*
 * Checks how text is measured, wrapped, shortened and boxed, from a single line up to whole text
 * and caption segments. Font metrics depend on the machine, so expected sizes are mostly built
 * from the same lineWidth and lineHeight the layout uses, rather than from fixed pixels. The tests
 * go from wrap and its ellipsis, through text longer than one measuring piece, to fractional font
 * sizes and the sizes and labels of segments. A GUI application must exist before a font is
 * measured, and the first function here supplies it.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"

#include "shared/timeline-model/SegmentModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QGuiApplication>

#include <functional>

#include <gtest/gtest.h>

// Fonts are measured through the GUI platform; the test kit makes this application in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // The platform is chosen before the application is constructed, because Qt reads the variable
    // then. The offscreen plugin lets the tests run without a display; a value already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

using namespace quorvel;
using namespace quorvel::SegmentTextLayoutMetrics;

namespace {

// A box `lines` lines high and `words` widths of "wwww" wide, so tests follow the rules whatever
// the installed font measures.
QSizeF boxFor(int lines, double widthInWords)
{
    // Each word is measured with its trailing space, so a box of one word leaves a little room
    // beside "wwww". Padding is added because wrap takes it off again, and the half pixel keeps
    // rounding from costing the last line.
    const LayoutFont f = font(std::nullopt, 20);
    return {widthInWords * lineWidth(QStringLiteral("wwww "), f) + horizontalPadding,
            lines * lineHeight(f) + verticalPadding + 0.5};
}

TEST(SegmentTextLayoutMetrics, Wrap)
{
    struct Case {
        const char *name;
        QString text;
        bool truncate;
        int lines;
        double widthInWords;
        QString expected;
        bool truncated;
    };
    // The text can overflow in height, which drops lines and sets truncated, but a single word too
    // wide for the box is neither broken nor counted as truncated. The 1.2 words of width leave
    // room for the ellipsis after "wwww". Empty text gives one space, so there is still a line to
    // lay out.
    const Case cases[] = {
        {"double spaces kept when the line fits", "ab  cd", true, 2, 4, "ab  cd", false},
        {"an over-wide word stays whole", "wwwwwwwwwwwwwwwwwwww", true, 2, 1, "wwwwwwwwwwwwwwwwwwww", false},
        {"newlines never give a blank line", "one\n\ntwo", true, 3, 4, "one\ntwo", false},
        {"carriage returns are newlines", "one\r\ntwo\rthree", true, 3, 4, "one\ntwo\nthree", false},
        {"four lines into two with an ellipsis", "wwww\nwwww\nwwww\nwwww", true, 2, 1.2, "wwww\nwwww…", true},
        {"truncation off keeps the lines", "wwww\nwwww\nwwww\nwwww", false, 2, 1.2, "wwww\nwwww", true},
        {"empty text", "", true, 2, 2, " ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF box = boxFor(c.lines, c.widthInWords);
        const WrappedTextResult result = wrap(c.text, std::nullopt, c.truncate, 20, box.width(), box.height(), 0);
        EXPECT_EQ(result.wrappedText, c.expected);
        // The flag reports that lines were lost, whether or not an ellipsis was allowed: with
        // truncation off it is still true.
        EXPECT_EQ(result.truncated, c.truncated);
    }
}

TEST(SegmentTextLayoutMetrics, EllipsisDropsWholeGraphemes)
{
    // The last line is too wide for its ellipsis: characters go before "…", an emoji as a whole.
    const LayoutFont f = font(std::nullopt, 20);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one surrogate pair
    const QString second = QStringLiteral("ww") + emoji;
    // The width holds the second line with half a pixel to spare, too little for an ellipsis, and
    // the height holds two lines, so the third forces the cut.
    const double width = lineWidth(second, f) + horizontalPadding + 0.5;
    const double height = lineHeight(f) * 2 + verticalPadding + 0.5;
    const WrappedTextResult result =
        wrap(QStringLiteral("ww\n") + second + QStringLiteral("\nmore"), std::nullopt, true, 20, width, height, 0);
    EXPECT_TRUE(result.truncated);
    const QString last = result.wrappedText.split(u'\n').last();
    EXPECT_TRUE(last.endsWith(QChar(0x2026)));
    // The emoji takes two UTF-16 units. Removing one unit at a time could stop between them and
    // leave an invalid string.
    EXPECT_TRUE(last.isValidUtf16()) << "half a surrogate pair left";
    // The second line with the ellipsis simply appended would have size() + 1 units, so a smaller
    // size proves that something was dropped before it.
    EXPECT_LT(last.size(), second.size() + 1);
}

TEST(SegmentTextLayoutMetrics, LongLastLineKeepsTheLongestPrefixThatFitsItsEllipsis)
{
    // A 64,000-character word on the last line of a full box, more text after it.
    const LayoutFont f = font(std::nullopt, 20);
    const QSizeF box = boxFor(2, 3);
    // The room for text is the box without its horizontal padding, the same limit wrap works with.
    const double maxWidth = box.width() - horizontalPadding;
    const QString ellipsis(QChar(0x2026));
    const WrappedTextResult result = wrap(QStringLiteral("ww\n") + QString(64000, u'w') + QStringLiteral("\nmore"), std::nullopt,
                                          true, 20, box.width(), box.height(), 0);
    EXPECT_TRUE(result.truncated);
    const QStringList lines = result.wrappedText.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "ww");
    ASSERT_TRUE(lines[1].endsWith(ellipsis));
    const QString kept = lines[1].chopped(1);
    // What is left must be an unchanged run from the start of the word.
    EXPECT_EQ(kept, QString(kept.size(), u'w'));
    // The two checks pin the cut from both sides: the kept prefix fits with its ellipsis, and one
    // more letter would not. Checking only the first would let a far too short prefix pass.
    EXPECT_LE(lineWidth(lines[1], f), maxWidth);
    EXPECT_GT(lineWidth(kept + u'w' + ellipsis, f), maxWidth);
}

TEST(SegmentTextLayoutMetrics, TextLongerThanALayoutPieceIsMeasuredWhole)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one surrogate pair
    struct CutCase {
        const char *name;
        QString text;
        qsizetype length;
        QString expected;
    };
    // The length counts UTF-16 units and is an upper bound. The emoji fills units 2 and 3, so a
    // cut at 3 would split it and falls back to 2; in the last case the accent is unit 3, and its
    // letter goes with it.
    const CutCase cuts[] = {
        {"short text kept", "abc", 5, "abc"},
        {"cut between characters", "abcdef", 4, "abcd"},
        {"never inside a surrogate pair", "ab" + emoji + "cd", 3, "ab"},
        {"a combined sign stays with its letter", QString::fromUtf8("abe\xCC\x81"), 3, "ab"},
    };
    for (const CutCase &c : cuts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutText(c.text, c.length), c.expected);
    }

    // Wrapping a box too large to fill: every word is placed, and nothing is cut.
    const QString longText = QStringLiteral("w ").repeated(measuringPieceLength);
    const WrappedTextResult wrapped = wrap(longText, std::nullopt, true, 20, 1e7, 1e7, 0);
    EXPECT_FALSE(wrapped.truncated);
    EXPECT_FALSE(wrapped.wrappedText.endsWith(QChar(0x2026)));
    // Counting the letters rather than comparing the text leaves the line breaks free while
    // showing that no word went missing.
    EXPECT_EQ(wrapped.wrappedText.count(u'w'), measuringPieceLength);
    // A line longer than a piece measures as its pieces do together; a box of it holds all its lines.
    const LayoutFont f = font(std::nullopt, 20);
    // The text is a letter and a space for each unit of the piece length, thus two pieces long.
    // The tolerance of one pixel allows for rounding where the pieces meet.
    EXPECT_NEAR(lineWidth(longText, f), 2 * lineWidth(longText.left(measuringPieceLength), f), 1);
    // The padding occurs once per box, not once per line, so it is taken off both heights before
    // one line is compared with 20,000.
    const double oneLine = measuredSize(QStringLiteral("a"), std::nullopt, 1000, std::nullopt, 20).height() - verticalPadding;
    const double manyLines = measuredSize(QStringLiteral("a\n").repeated(20000), std::nullopt, 1000, std::nullopt, 20).height();
    EXPECT_NEAR(manyLines - verticalPadding, 20000 * oneLine, 20000 * oneLine / 1000);

    // A caption whose 3,000 render groups each show most of its 3,000 words: the tallest group,
    // the first, is all its words laid out alone.
    SegmentModel caption;
    caption.type = AssetModelType::caption;
    CaptionTranscriptModel transcript;
    QStringList words;
    for (int i = 0; i < 3000; ++i) {
        // Group i runs from word i to the last, so it shows 3000 - i words. Together the groups
        // hold 3000 × 3001 / 2 = 4,501,500 words, which makes laying out each group on its own
        // very costly.
        words.append(QStringLiteral("word%1").arg(i));
        transcript.words.append({words.last(), double(i), i + 0.5});
        transcript.renderGroups.append({QUuid::createUuid(), i, 2999, CaptionRenderGroupAlignment::center});
    }
    caption.caption = transcript;
    const double fontSize = 54;
    const double allWords = measuredSize(words.join(u' '), ".SFNS-Regular", 1080, std::nullopt, fontSize).height();
    // Makes sure the caption really wraps into many lines; with a few lines the comparison below
    // would say little.
    EXPECT_GT(allWords, 100 * lineHeight(font(".SFNS-Regular", fontSize)));
    ASSERT_TRUE(textContentSize(caption, 1080, 1920, 1));
    // The factor 1.2 is the default background padding, which textContentSize applies and
    // measuredSize does not.
    EXPECT_NEAR(textContentSize(caption, 1080, 1920, 1)->height(), allWords * 1.2, 0.01);
}

TEST(SegmentTextLayoutMetrics, HugeTextCostsBoundedWork)
{
    // A million characters for a box of two lines: the result depends on the first few words, so
    // wrapping need not lay out the rest.
    const QString huge = QStringLiteral("word ").repeated(200000);
    const QSizeF box = boxFor(2, 3);
    const WrappedTextResult result = wrap(huge, std::nullopt, true, 20, box.width(), box.height(), 0);
    EXPECT_TRUE(result.truncated);
    // One line break means two lines, the number the box holds.
    EXPECT_EQ(result.wrappedText.count(u'\n'), 1);
}

TEST(SegmentTextLayoutMetrics, SizesAndBoxes)
{
    const LayoutFont f = font(QString(), 54);
    // Pixel sizes are whole numbers of at least 1 in the font itself, with a separate scale beside
    // it for the rest. At 54 there is no rest, so the scale is 1; at 0.2 the size is raised to 1
    // and the scale does not undo that.
    EXPECT_EQ(f.font.pixelSize(), 54);
    EXPECT_EQ(f.scale, 1);
    EXPECT_EQ(font(std::nullopt, 0.2).font.pixelSize(), 1);
    EXPECT_EQ(font(std::nullopt, 0.2).scale, 1) << "never made smaller than 1";
    const QSizeF natural = naturalSize(QStringLiteral("Hi\nthere"), f, 54);
    // The natural size breaks only at newlines, so two lines give two line heights plus one
    // padding.
    EXPECT_DOUBLE_EQ(natural.height(), 2 * lineHeight(f) + verticalPadding);
    EXPECT_GT(natural.width(), horizontalPadding);

    // Given sides are taken as they are, and only a missing side is measured.
    EXPECT_EQ(contentSize("x", std::nullopt, 300, 200, 54), QSizeF(300, 200));
    EXPECT_EQ(contentSize("x", std::nullopt, 300, std::nullopt, 54).width(), 300);
    const QSizeF wrapped = measuredSize(QStringLiteral("word ").repeated(40), std::nullopt, 300, std::nullopt, 54);
    EXPECT_EQ(wrapped.width(), 300);
    EXPECT_GT(wrapped.height(), 3 * lineHeight(f));
    // With nothing given, the default box is three lines high plus 32. An explicit height of 0 is
    // not treated as missing; it is raised to 1.
    EXPECT_DOUBLE_EQ(boxSize(std::nullopt, std::nullopt, std::nullopt, 54).height(), 3 * lineHeight(f) + 32);
    EXPECT_DOUBLE_EQ(boxSize(std::nullopt, std::nullopt, 0, 54).height(), 1);

    // Sizes scale with the ratio of the heights: 54 × 960 / 1920 = 27. A source height of 0 has no
    // such ratio, and the padding still comes out finite.
    EXPECT_DOUBLE_EQ(scaledFontSize(54, {1080, 1920}, {540, 960}), 27);
    EXPECT_DOUBLE_EQ(scaledHorizontalPadding({1080, 1920}, {540, 960}), 12);
    EXPECT_DOUBLE_EQ(scaledVerticalPadding({1080, 0}, {540, 960}), 16);
}

TEST(SegmentTextLayoutMetrics, AFractionalFontSizeMeasuresWrapsAndBoxesAtItsOwnSize)
{
    // Each measure at 40.4 and at 40.6 lies strictly between the same measure at 40 and at 41.
    SegmentModel title;
    title.type = AssetModelType::text;
    title.text = QStringLiteral("Hello there");
    const QString line = QStringLiteral("Hello there");
    struct Measure {
        const char *name;
        std::function<double(double)> at;
    };
    // If a measure rounded the font size to whole pixels, 40.4 would measure like 40 and 40.6 like
    // 41. Each way into the layout has its own entry, so a failure names the path that lost the
    // fraction. The title entries write the size into the shared segment before measuring.
    const Measure measures[] = {
        {"line width", [&](double size) { return lineWidth(line, font(std::nullopt, size)); }},
        {"line height", [&](double size) { return lineHeight(font(std::nullopt, size)); }},
        {"natural width", [&](double size) { return measuredSize(line, std::nullopt, std::nullopt, std::nullopt, size).width(); }},
        {"natural height", [&](double size) { return measuredSize(line, std::nullopt, std::nullopt, std::nullopt, size).height(); }},
        {"laid out in a wide box", [&](double size) { return measuredSize(line, std::nullopt, 2000, std::nullopt, size).height(); }},
        {"laid out under a height", [&](double size) { return measuredSize(line, std::nullopt, std::nullopt, 40, size).width(); }},
        {"default box width", [&](double size) { return boxSize(std::nullopt, std::nullopt, std::nullopt, size).width(); }},
        {"default box height", [&](double size) { return boxSize(std::nullopt, std::nullopt, std::nullopt, size).height(); }},
        {"title box width", [&](double size) { title.fontSize = size; return textContentSize(title, 1920, 1080, 1)->width(); }},
        {"title box height", [&](double size) { title.fontSize = size; return textContentSize(title, 1920, 1080, 1)->height(); }},
    };
    for (const Measure &measure : measures) {
        SCOPED_TRACE(measure.name);
        const double at40 = measure.at(40), at404 = measure.at(40.4), at406 = measure.at(40.6), at41 = measure.at(41);
        // Strict comparisons are needed here: an equal pair is exactly what rounding would
        // produce.
        EXPECT_LT(at40, at404);
        EXPECT_LT(at404, at406);
        EXPECT_LT(at406, at41);
    }

    // A line that fits the box at 40.2 but not at 40.4 wraps between them: the box's room is
    // the line's width three tenths of the way from its width at 40 to its width at 41.
    const QString words = QStringLiteral("wwww wwww");
    const double at40 = lineWidth(words, font(std::nullopt, 40)), at41 = lineWidth(words, font(std::nullopt, 41));
    // The room matches a font size of about 40.3, so 40.2 fits and 40.4 does not. Whole-pixel
    // rounding would treat both as 40 and never wrap.
    const double room = at40 + 0.3 * (at41 - at40);
    // Ten lines of height, so that the width alone decides the result.
    const double height = 10 * lineHeight(font(std::nullopt, 41)) + verticalPadding;
    EXPECT_EQ(wrap(words, std::nullopt, true, 40.2, room + horizontalPadding, height, 0).wrappedText, words);
    EXPECT_EQ(wrap(words, std::nullopt, true, 40.4, room + horizontalPadding, height, 0).wrappedText,
              QStringLiteral("wwww\nwwww"));
}

TEST(SegmentTextLayoutMetrics, TextContentSize)
{
    SegmentModel text;
    text.type = AssetModelType::text;
    text.text = QStringLiteral("Hello");
    const QSizeF natural = naturalSize("Hello", font(std::nullopt, 54), 54);
    const auto size = textContentSize(text, 1080, 1920, 1);
    ASSERT_TRUE(size);
    // The padding factor applies to both sides, but the width is capped at the draft's 1080 while
    // the height is not capped here.
    EXPECT_DOUBLE_EQ(size->width(), std::min(1080.0, natural.width() * 1.2));
    EXPECT_DOUBLE_EQ(size->height(), natural.height() * 1.2);

    struct PadCase {
        const char *name;
        std::optional<double> pad;
        double factor;
    };
    // The padding scale is clamped to the range 1 to 2, so a background box is never smaller than
    // its text.
    for (const PadCase &c : {PadCase{"3 counts as 2", 3, 2}, PadCase{"0.5 counts as 1", 0.5, 1}}) {
        SCOPED_TRACE(c.name);
        text.backgroundBoxPadScale = c.pad;
        EXPECT_DOUBLE_EQ(textContentSize(text, 1080, 1920, 1)->height(), natural.height() * c.factor);
    }

    // These types have no text box of their own, so no size is returned and their geometry is not
    // overridden.
    for (AssetModelType type : {AssetModelType::subtitle, AssetModelType::image, AssetModelType::video})
        EXPECT_FALSE(textContentSize(SegmentModel{.type = type}, 1080, 1920, 1));

    SegmentModel caption;
    caption.type = AssetModelType::caption;
    caption.boxHeight = 200;
    CaptionTranscriptModel transcript;
    transcript.words = {{"a", 0, 1}, {"b", 1, 2}};
    // The group's word range reaches past both ends of the two words and must be clamped to them,
    // not read out of bounds.
    transcript.renderGroups = {{QUuid::createUuid(), -3, 99, CaptionRenderGroupAlignment::center}};
    caption.caption = transcript;
    // The box height wins over the measured one and is then padded: 200 × 1.2 = 240. The width is
    // already the draft's and stays at 1080.
    EXPECT_EQ(textContentSize(caption, 1080, 1920, 1), QSizeF(1080, 240));

    // Without groups a caption is one box as wide as the draft.
    caption.caption->renderGroups.clear();
    caption.boxHeight.reset();
    EXPECT_EQ(textContentSize(caption, 1080, 1920, 1)->width(), 1080);
    // With no groups left, the shown text is the transcript's words joined by single spaces.
    EXPECT_EQ(captionDisplayText(caption), QStringLiteral("a b"));
    EXPECT_EQ(textFontName(caption), QStringLiteral(".SFNS-Regular"));
}

TEST(SegmentTextLayoutMetrics, DisplayLabel)
{
    SegmentModel text;
    text.type = AssetModelType::text;
    // A text segment whose text is missing, empty or made of white space is labelled with its
    // kind, so it stays recognisable.
    EXPECT_EQ(displayLabel(text).wrappedText, QStringLiteral("Text"));
    for (const char *blank : {"", "  \n "}) {
        text.text = QString::fromUtf8(blank);
        EXPECT_EQ(displayLabel(text).wrappedText, QStringLiteral("Text")) << "a text of blanks: " << blank;
    }
    SegmentModel image;
    image.type = AssetModelType::image;
    image.text = QString();
    // Other types get no such name: a null text becomes a single space, and blanks around a real
    // text are kept.
    EXPECT_EQ(displayLabel(image), (WrappedTextResult{" ", false}));
    image.text = QStringLiteral("  raw  ");
    EXPECT_EQ(displayLabel(image).wrappedText, QStringLiteral("  raw  "));
}

} // namespace
