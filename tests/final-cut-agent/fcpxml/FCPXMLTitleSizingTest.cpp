/*
 * Checks how title bounds are estimated and which warning each title gets. Titles are wrapped in a
 * small sequence document and passed to the validator with a measurer whose sizes follow simple
 * formulas, so expected bounds can be worked out by hand on any machine. Further tests look at the
 * steps beneath: splitting text into styled runs, reading alignments and formatting coordinates.
 * The last test measures with real fonts and therefore checks inequalities instead of exact sizes.
 */
#include "final-cut-agent/fcpxml/FCPXMLTitleSizingValidator.h"

#include "platform/foundation/XmlDocument.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Validator = FCPXMLTitleSizingValidator;

namespace {

// Every character is half its size wide and inks from the baseline up to 0.7 of its size;
// lines are exactly as tall as the size. Families named "Missing ..." or "Helvetica Neue"
// come back as another font, as an engine substitutes one.
class FakeMeasurer : public TextMeasurer {
public:
    QStringList fontNames(const QString &family, bool, bool) const override
    {
        // A returned name that differs from the requested family is what marks a font as
        // unresolved.
        if (family.startsWith(QStringLiteral("Missing")) || family.startsWith(QStringLiteral("Helvetica")))
            return {QStringLiteral("Substitute Sans")};
        return {family};
    }
    LineMetrics measureLine(const std::vector<Fragment> &fragments) const override
    {
        LineMetrics metrics;
        double size = 0;
        bool inked = false;
        for (const Fragment &fragment : fragments) {
            // Kerning is added once per character, the last included. "Hello" at size 60 without
            // kerning is 5 * 30 = 150 wide.
            metrics.width += fragment.text.size() * (fragment.size / 2 + fragment.kerning);
            size = std::max(size, fragment.size);
            inked = inked || !fragment.text.trimmed().isEmpty();
        }
        // Ascent and descent add up to the size, so lines of size 100 lie exactly 100 apart.
        metrics.ascent = 0.8 * size;
        metrics.descent = 0.2 * size;
        // A blank line keeps its width and height but has no ink, which differs from having an
        // empty ink box.
        if (inked)
            metrics.ink = InkBounds{0, metrics.width, 0, 0.7 * size};
        return metrics;
    }
};

// The titles fill the last placeholder, so a percent sign inside them is not taken for another
// one.
const QString sizingDocument = QStringLiteral(R"(<fcpxml><resources><format id="r1" width="%1" height="%2"/></resources>
    <sequence format="r1"><spine>%3</spine></sequence></fcpxml>)");

QStringList warningsFor(const QString &titles, int width = 1920, int height = 1080)
{
    const XmlDocument doc = XmlDocument::parse(sizingDocument.arg(width).arg(height).arg(titles).toUtf8(), XmlParseOptions{.keepBlankNodes = false});
    // The temporary measurer lives until the end of this full expression, and the returned strings
    // do not depend on it.
    return Validator::titleBoundsWarnings(FCPXMLElement(doc.root()), FakeMeasurer());
}

QString title(const char *params, const char *text, const char *name = "T")
{
    // No definition exists for the style "s", so size and position can come only from the given
    // params. The three values are replaced in a single pass, so a value containing %2 would stay
    // as it is.
    return QStringLiteral("<title name=\"%1\">%2<text><text-style ref=\"s\">%3</text-style></text></title>")
        .arg(QLatin1String(name), QLatin1String(params), QLatin1String(text));
}

} // namespace

TEST(FCPXMLTitleSizing, WarningsPerTitle)
{
    struct Case {
        const char *name;
        QString titles;
        QStringList expected;
    };
    // Positions are measured from the canvas centre with y upwards, so on a height of 1080 the
    // upper edge is at 540: y 600 lies outside, y 450 inside but too near the edge. "Hi" at size
    // 100 is 2 * 50 = 100 wide and 70 high. The eleven lines span 10 * 100 + 70 = 1070, which
    // would fit the canvas if centred. Counting CR and LF as two breaks would double the spacing.
    // The character references matter because an XML parser turns a literal CR LF into a single
    // LF.
    const Case cases[] = {
        {"centred short line", title(R"(<param name="size" value="60"/><param name="Position" value="0 0"/>)", "Hello"), {}},
        {"blank text is skipped", title("", "   "), {}},
        {"no size at all", title(R"(<param name="Size" value="0"/><param name="Position" value="0 0"/>)", "Hi"),
         {QStringLiteral("Cannot estimate title bounds for <title name=\"T\"> because it is missing a usable title font size. Add <param name=\"Size\" value=\"...\"> or text-style fontSize before proposing this FCPXML.")}},
        {"no position", title(R"(<param name="Size" value="60"/><param name="Position" value="5"/>)", "Hi"),
         {QStringLiteral("Cannot estimate title bounds for <title name=\"T\"> because it is missing a usable title Position parameter. Add <param name=\"Position\" value=\"x y\"> before proposing this FCPXML.")}},
        {"above the canvas", title(R"(<param name="Size" value="100"/><param name="Position" value="0 600"/>)", "Hi"),
         {QStringLiteral("Estimated title bounds for <title name=\"T\"> exceed the canvas bounds on a 1920x1080 canvas. Estimated visible bounds: 100x70 from Basic Title Position (0,600). Reduce font size, split the text into multiple title clips, shorten the line, or move the title closer to center.")}},
        {"inside the canvas, outside the safe area", title(R"(<param name="Size" value="100"/><param name="Position" value="12.34 450"/>)", "Hi"),
         {QStringLiteral("Estimated title bounds for <title name=\"T\"> exceed the 5% safe area on a 1920x1080 canvas. Estimated visible bounds: 100x70 from Basic Title Position (12.3,450). Reduce font size, split the text into multiple title clips, shorten the line, or move the title closer to center.")}},
        {"CR LF lines stack downwards", title(R"(<param name="Size" value="100"/><param name="Position" value="0 350"/>)", "A&#13;&#10;B&#13;&#10;C&#13;&#10;D&#13;&#10;E&#13;&#10;F&#13;&#10;G&#13;&#10;H&#13;&#10;I&#13;&#10;J&#13;&#10;K"),
         {QStringLiteral("Estimated title bounds for <title name=\"T\"> exceed the canvas bounds on a 1920x1080 canvas. Estimated visible bounds: 50x1070 from Basic Title Position (0,350). Reduce font size, split the text into multiple title clips, shorten the line, or move the title closer to center.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so an additional warning for the same title fails as well.
        EXPECT_EQ(warningsFor(c.titles), c.expected);
    }
}

TEST(FCPXMLTitleSizing, MissingCanvasAndUnresolvedFonts)
{
    const XmlDocument noCanvas = XmlDocument::parse(
        QByteArray(R"(<fcpxml><sequence format="none"><spine><title ref="x"><text><text-style>Hi</text-style></text></title>
            <title><text><text-style> </text-style></text></title></spine></sequence></fcpxml>)"),
        XmlParseOptions{.keepBlankNodes = false});
    // The first title lacks size and position too, but only the canvas problem is reported, so one
    // cause does not produce several warnings. Without a name the title is identified by its ref.
    // The blank title gives no warning even here.
    EXPECT_EQ(Validator::titleBoundsWarnings(FCPXMLElement(noCanvas.root()), FakeMeasurer()),
              QStringList{QStringLiteral("Cannot estimate title bounds for <title ref=\"x\"> because the <sequence> format is missing or does not reference a <format> with valid width and height.")});

    const QString fonts = QStringLiteral(R"(<title name="F"><param name="Size" value="40"/><param name="Position" value="0 0"/><text>
        <text-style font="Helvetica Neue">a</text-style><text-style font="HelveticaNeue">b</text-style>
        <text-style font="Missing Serif">c</text-style><text-style font="Present Sans">d</text-style></text></title>)");
    // The fake substitutes both Helvetica spellings, yet they appear as one entry, in the spelling
    // with the space. "Present Sans" resolves and is not listed. This warning takes the place of a
    // bounds estimate.
    EXPECT_EQ(warningsFor(fonts),
              QStringList{QStringLiteral("Cannot estimate title bounds reliably for <title name=\"F\"> because CoreText could not resolve font(s) \"Helvetica Neue\", \"Missing Serif\" on this machine. Use an installed font before proposing this FCPXML.")});
}

TEST(FCPXMLTitleSizing, RunsTakeStylesFromTheLaterDefinition)
{
    // Both definitions share one ID and the later replaces the earlier as a whole: "Bold Italic"
    // from the first does not reach the run.
    const XmlDocument doc = XmlDocument::parse(QByteArray(R"(<title>
        <text><text-style ref="d" fontSize="x">A<text-style bold="YES">B</text-style></text-style></text>
        <text-style-def id="d"><text-style fontSize="10" font="One" fontFace="Bold Italic"/></text-style-def>
        <text-style-def id="d"><text-style fontSize="20" font="Two" alignment="right" kerning="1.5, 2"/></text-style-def></title>)"),
                                               XmlParseOptions{.keepBlankNodes = false});
    const std::vector<Validator::TextRun> runs = Validator::textRuns(FCPXMLElement(doc.root()));
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(runs.size(), 2u);
    // A run's text includes that of nested styles, so B belongs to the outer run and also forms a
    // run of its own. Joining all runs would repeat it.
    EXPECT_EQ(runs[0].text, QStringLiteral("AB"));
    EXPECT_EQ(runs[0].fontSize, std::nullopt); // unreadable on the run: no fallback
    EXPECT_EQ(runs[0].fontFamily, QStringLiteral("Two"));
    EXPECT_EQ(runs[0].alignment, QStringLiteral("right"));
    // Only the first number of "1.5, 2" is used.
    EXPECT_EQ(runs[0].kerning, 1.5);
    EXPECT_FALSE(runs[0].bold);
    EXPECT_EQ(runs[1].text, QStringLiteral("B"));
    EXPECT_TRUE(runs[1].bold);

    EXPECT_EQ(Validator::parseAlignment(QStringLiteral(" Centre ")), Validator::Alignment::center);
    // The word in brackets decides, not the number before it.
    EXPECT_EQ(Validator::parseAlignment(QStringLiteral("2 (Right)")), Validator::Alignment::right);
    EXPECT_EQ(Validator::parseAlignment(QStringLiteral("justified")), std::nullopt);
    EXPECT_EQ(Validator::formatCoordinate(12.34), QStringLiteral("12.3"));
    EXPECT_EQ(Validator::formatCoordinate(12.0), QStringLiteral("12"));
    // Coordinates are rounded to one decimal, with halves going away from zero; plain printf
    // rounding would give -0.2, since -0.25 is an exact tie.
    EXPECT_EQ(Validator::formatCoordinate(-0.25), QStringLiteral("-0.3"));
}

TEST(FCPXMLTitleSizing, RealFontsMeasureThroughFontconfigAndFreeType)
{
    // DejaVu Sans must be installed, since a substitute would fail the name check below.
    const TextMeasurer &system = TextMeasurer::system();
    EXPECT_TRUE(system.fontNames(QStringLiteral("DejaVu Sans"), false, false).contains(QStringLiteral("DejaVu Sans")));
    const auto narrow = system.measureLine({{QStringLiteral("i"), QStringLiteral("DejaVu Sans"), 50}});
    const auto wide = system.measureLine({{QStringLiteral("WWWW"), QStringLiteral("DejaVu Sans"), 50}});
    ASSERT_TRUE(wide.ink.has_value());
    // Four equally wide glyphs would only tie, so this holds only if each character is really
    // measured.
    EXPECT_GT(wide.width, 4 * narrow.width);
    EXPECT_GT(wide.ascent, 30);
    EXPECT_GT(wide.ink->maxY, 20);
    EXPECT_FALSE(system.measureLine({{QStringLiteral("  "), QStringLiteral("DejaVu Sans"), 50}}).ink.has_value());

    const XmlDocument doc = XmlDocument::parse(sizingDocument.arg(1920).arg(1080).arg(QStringLiteral(
        R"(<title name="Wide"><param name="Position" value="0 0"/><text><text-style font="DejaVu Sans" fontSize="200">A very long headline indeed</text-style></text></title>
           <title name="Small"><param name="Position" value="0 0"/><text><text-style font="DejaVu Sans" fontSize="40">Hello</text-style></text></title>)")).toUtf8(),
        XmlParseOptions{.keepBlankNodes = false});
    // No measurer is passed, so this goes through the function's default one.
    const QStringList warnings = Validator::titleBoundsWarnings(FCPXMLElement(doc.root()));
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Estimated title bounds for <title name=\"Wide\"> exceed the canvas bounds")));
}
