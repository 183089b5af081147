/*
 * Runs the validation rules one at a time on small hand-written documents, without the full
 * validation around them. Each test parses its text into a tree, hands the root or one element to
 * a static rule, and compares the messages it returns. Rules that need to know about assets or
 * effects take a table built from the same root, so the table tests come before the rules that
 * rely on them. Most expectations are whole lists, which fixes the wording, the order and the
 * absence of further messages at once.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/XmlDocument.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Service = FCPXMLProfileService;

namespace {

// A parsed document and its root, as validation parses it (blank text nodes dropped).
struct Doc {
    // The root is taken from the document member, so document has to stay declared before root:
    // members are initialised in declaration order, whatever the list here says.
    explicit Doc(const char *xml)
        : document(XmlDocument::parse(QByteArray(xml), XmlParseOptions{.keepBlankNodes = false}))
        , root(document.root())
    {
    }
    // Searches from the root and gives an empty element when the name is not found, so misspelt
    // names show up as failed checks later on.
    FCPXMLElement first(const char *name) const { return Service::firstElement(name, root); }

    XmlDocument document;
    FCPXMLElement root;
};

// Reduces elements to their names so that a whole traversal can be compared as one text.
QStringList names(const std::vector<FCPXMLElement> &elements)
{
    QStringList result;
    for (const FCPXMLElement &element : elements)
        result << element.name();
    return result;
}

} // namespace

TEST(FCPXMLTreeOperations, DocumentOrderAndFirstElement)
{
    const Doc doc(R"(<fcpxml><resources><format/><asset/></resources>
        <library><event><project><sequence><spine><asset-clip/></spine></sequence></project></event></library></fcpxml>)");
    // A parent comes before its children, and one branch is finished before the next begins:
    // format and asset precede library. The root itself is part of the list.
    EXPECT_EQ(names(Service::allElements(doc.root)).join(QLatin1Char(',')),
              QStringLiteral("fcpxml,resources,format,asset,library,event,project,sequence,spine,asset-clip"));
    EXPECT_EQ(Service::firstElement("fcpxml", doc.root), doc.root);
    // Names are compared with case, so Spine does not find spine.
    EXPECT_FALSE(Service::firstElement("Spine", doc.root));

    const Doc nested(R"(<spine><asset-clip name="outer"><asset-clip name="inner"><adjust-transform id="n"/></asset-clip>
        <adjust-transform id="o"/></asset-clip></spine>)");
    // The search goes down before it goes across. The transform inside the inner clip comes first
    // in the document, so it is found ahead of the one that is a direct child of the outer clip.
    EXPECT_EQ(Service::firstElement("adjust-transform", nested.first("asset-clip")).attribute("id"), QStringLiteral("n"));
}

TEST(FCPXMLTreeOperations, NumberPairs)
{
    // Spaces, commas, tabs and line feeds separate the numbers, and a run of them counts as one.
    // The first two numbers are taken and later parts ignored, but both must be readable,
    // otherwise there is no pair at all.
    struct Case {
        const char *name;
        const char *text;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {"space", "10 20", std::pair(10.0, 20.0)},
        {"comma", "10,20", std::pair(10.0, 20.0)},
        {"mixed separators", "10  ,  20", std::pair(10.0, 20.0)},
        {"tab", "10\t20", std::pair(10.0, 20.0)},
        {"line feed and leading separators", "\n, 10\n20", std::pair(10.0, 20.0)},
        {"third ignored", "10 20 30", std::pair(10.0, 20.0)},
        {"exponent", "1e2 -5", std::pair(100.0, -5.0)},
        {"one number", "10", std::nullopt},
        {"empty", "", std::nullopt},
        {"word", "10 abc", std::nullopt},
        {"carriage return is no separator", "10\r20", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pair = Service::parseNumberPair(QString::fromLatin1(c.text));
        // Has to stop the test on a mismatch, because the branch below reads c.expected on the
        // strength of pair alone.
        ASSERT_EQ(pair.has_value(), c.expected.has_value());
        if (pair) {
            EXPECT_EQ(pair->x, c.expected->first);
            EXPECT_EQ(pair->y, c.expected->second);
        }
    }
}

TEST(FCPXMLResources, AssetTableAndStillDecision)
{
    // Each asset varies one thing that bears on the still decision. The format f1 appears twice,
    // first with and then without a frameDuration, and the ids include blank, empty, absent and
    // repeated ones.
    const Doc doc(R"(<fcpxml><resources>
        <format id="f1" frameDuration="1/30s"/><format id="f1"/><format id="still" name="FFVideoFormatRateUndefined"/>
        <asset id="jpg" hasVideo="1" hasAudio="0" format="f1"><media-rep src="file:///m/PIC.JPG?raw=1"/></asset>
        <asset id="nodur" hasVideo="1" format="f1"/>
        <asset id="zero" hasVideo="1" format="f1" duration="0s"/>
        <asset id="ten" hasVideo="1" format="f1" duration="10s"/>
        <asset id="bad" hasVideo="1" format="f1" duration="ten"/>
        <asset id="true" hasVideo="true"/>
        <asset id="sound" hasVideo="1" hasAudio="1" name="a.png"/>
        <asset id="rate" hasVideo="1" format="still" duration="10s"/>
        <asset id=" " name="space"/><asset id=""/><asset/>
        <asset id="dup" name="first"/><asset id="dup" name="last"/>
        <effect id=" "/><effect id="e1" name="Basic Title"/><effect id="e1" uid="u"/>
        </resources></fcpxml>)");
    const Service::AssetTable assets = Service::assetResources(doc.root);
    // The keys come out in sorted order, not document order. An id made of one space is kept as a
    // key, while empty and absent ids are dropped.
    EXPECT_EQ(assets.keys(), (QStringList{QStringLiteral(" "), QStringLiteral("bad"), QStringLiteral("dup"),
                                          QStringLiteral("jpg"), QStringLiteral("nodur"), QStringLiteral("rate"),
                                          QStringLiteral("sound"), QStringLiteral("ten"), QStringLiteral("true"),
                                          QStringLiteral("zero")}));
    // A missing or zero duration makes a video asset a still, and so does a rate-undefined format
    // even with 10s. An unreadable duration does not. Sound rules a still out despite the .png
    // name, and hasVideo must be 1, so the text true does not count.
    struct Case {
        const char *id;
        bool isStill;
    } cases[] = {{"jpg", true}, {"nodur", true}, {"zero", true}, {"ten", false}, {"bad", false},
                 {"true", false}, {"sound", false}, {"rate", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(assets[QString::fromLatin1(c.id)].isStill, c.isStill);
    }
    // The second f1 has no frameDuration, yet the asset still counts as having a timed format.
    EXPECT_TRUE(assets[QStringLiteral("jpg")].formatHasFrameDuration);
    EXPECT_EQ(assets[QStringLiteral("jpg")].src, QStringLiteral("file:///m/PIC.JPG?raw=1"));
    // An asset without a name takes its id, so messages always have something to show.
    EXPECT_EQ(assets[QStringLiteral("jpg")].name, QStringLiteral("jpg"));
    // With a repeated id the later asset replaces the earlier one.
    EXPECT_EQ(assets[QStringLiteral("dup")].name, QStringLiteral("last"));

    const Service::EffectTable effects = Service::effectResources(doc.root);
    // Unlike the asset table, this one drops an id that is only a space.
    EXPECT_EQ(effects.keys(), QStringList{QStringLiteral("e1")});
    EXPECT_EQ(effects[QStringLiteral("e1")].uid, QStringLiteral("u"));
    // The later effect replaces the earlier one whole: its missing name is not filled in from
    // Basic Title.
    EXPECT_EQ(effects[QStringLiteral("e1")].name, std::nullopt);
}

TEST(FCPXMLResources, SecondsCanvasAndFrameRate)
{
    // 120 divided by 30 gives 4 seconds. The s may be left out and outer blanks are ignored, as
    // the next two lines show.
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("120/30s")), 4.0);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("4")), 4.0);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral(" 1.5s ")), 1.5);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("/30s")), std::nullopt);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("1/0s")), std::nullopt);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("1//2s")), std::nullopt);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("1/2/3s")), std::nullopt);
    // A leading slash is passed over when two numbers follow, so this is 1 divided by 4. A doubled
    // slash in the middle, a third number or a zero divisor gives no value.
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral("/1/4s")), 0.25);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(QStringLiteral(" ")), std::nullopt);
    EXPECT_EQ(Service::fcpxmlTimeSeconds(std::nullopt), std::nullopt);

    // 30000 divided by 1001 is about 29.97, which becomes a whole rate of 30.
    const Doc hd(R"(<fcpxml><format id="r1" width="1280" height="720" frameDuration="1001/30000s"/>
        <sequence format="r1"/></fcpxml>)");
    EXPECT_EQ(Service::sequenceCanvas(hd.root), (Service::SequenceCanvas{1280, 720, 30}));
    // Leading zeros do not change a number however many there are, so these must still read as
    // 1280 and 720 and not fall back to the defaults.
    const Doc padded(R"(<fcpxml><format id="r1" width="0000000000000000000000000000000000000000000001280"
        height="000000000000000000000000000000000000000000000720" frameDuration="1/25s"/><sequence format="r1"/></fcpxml>)");
    EXPECT_EQ(Service::sequenceCanvas(padded.root), (Service::SequenceCanvas{1280, 720, 25}));
    // Nothing here is usable: the width is no number, the height is missing and the frame rate
    // would be far too large for an integer. Each value falls back by itself, to 1920, 1080 and
    // 30.
    const Doc tiny(R"(<fcpxml><format id="r1" width="x" frameDuration="1/100000000000000000000s"/><sequence format="r1"/></fcpxml>)");
    EXPECT_EQ(Service::sequenceCanvas(tiny.root), (Service::SequenceCanvas{1920, 1080, 30}));
    // A frame of 2 seconds is half a frame per second, and the result is 1, not 0, so the rate can
    // be used as a divisor.
    EXPECT_EQ(Service::framesPerSecond(QStringLiteral("2s")), 1);
    EXPECT_EQ(Service::framesPerSecond(QStringLiteral("0s")), std::nullopt);
    EXPECT_TRUE(Service::hasStillImageExtension(QStringLiteral(" /a/b.TIFF#x ")));
    // Only the last part of the path counts, so a folder called a.png does not make its content an
    // image. The line above shows that case, outer blanks and a # fragment are ignored.
    EXPECT_FALSE(Service::hasStillImageExtension(QStringLiteral("/a.png/b")));
}

TEST(FCPXMLIdentityRules, DuplicatesAndMissingReferences)
{
    // The ids " r1" and "r1 " are equal once trimmed, and they clash although one belongs to a
    // format and the other to an asset: all ids share one space of names.
    const Doc doc(R"(<fcpxml><resources><format id=" r1"/><asset id="r1 " format="r1"/><effect id="fx" uid="  "/>
        <media id="m1"/></resources>
        <spine><asset-clip ref="fx"/><video ref="fx" name="generator"/><video ref="gone" format="nofmt"/><text-style ref="ts9"/><ref-clip ref="m1"/>
        <title ref=" "/><mc-clip ref="m2"/>
        <filter-video ref="fx"/><filter-video ref="fx"/><filter-audio ref="fx"/><marker ref="anything"/></spine></fcpxml>)");
    EXPECT_EQ(Service::duplicateIDErrors(doc.root),
              QStringList{QStringLiteral("Duplicate XML id 'r1' appears more than once; FCPXML references cannot resolve that id unambiguously.")});
    // The kind of resource matters. An asset-clip may not point to the effect fx, while a video
    // may, as a generator. One element can give two errors, as the video with both ref and format
    // does. The blank title ref and the marker's ref are passed over.
    EXPECT_EQ(Service::missingReferenceErrors(doc.root),
              (QStringList{QStringLiteral("<asset-clip> references missing asset resource 'fx'."),
                           QStringLiteral("<video> references missing asset resource 'gone'."),
                           QStringLiteral("<video> references missing format resource 'nofmt'."),
                           QStringLiteral("<text-style> references missing text-style-def 'ts9'."),
                           QStringLiteral("<mc-clip> references missing media resource 'm2'.")}));
    const Service::EffectTable effects = Service::effectResources(doc.root);
    // Two filter-video nodes and one filter-audio make three. The asset-clip and the video that
    // also point to fx are not counted, because only filter nodes are.
    EXPECT_EQ(Service::blankEffectUIDWarnings(doc.root, effects),
              QStringList{QStringLiteral("Effect resource 'fx' has a blank uid and is referenced by 3 filter node(s). Final Cut imports this with warnings; remove the filter nodes or replace the effect with a proven FCPXML uid.")});
}

TEST(FCPXMLTimeRules, DocumentRules)
{
    // Mixes legal, illegal and blank times so that each of the rules below picks out its own: a
    // negative or zero fraction is well formed, a decimal is not, and a blank offset is treated as
    // absent.
    const Doc doc(R"(<fcpxml><format id="f" frameDuration="1/29.97s"/><spine>
        <gap offset=" " duration="0s"/><title duration="-1/30s" offset="1.5s"/>
        <timept time="2.5s"/><marker time="2.5s"/><asset duration="0s"/><video duration="0.0s" quorvel-offset-seconds="2.5"/>
        <transition/><transition/></spine></fcpxml>)");
    const QString invalid = QStringLiteral("'. Use whole seconds like 4s or rational seconds like 120/30s; decimal seconds such as 1.5s are not valid FCPXML time values.");
    // The time attribute is checked on timept but not on marker, so only one of the two 2.5s
    // values is reported. The seconds in quorvel-offset-seconds belong to the authoring rule that
    // follows.
    EXPECT_EQ(Service::invalidTimeErrors(doc.root),
              (QStringList{QStringLiteral("<format> has invalid FCPXML time frameDuration='1/29.97s") + invalid,
                           QStringLiteral("<title> has invalid FCPXML time offset='1.5s") + invalid,
                           QStringLiteral("<timept> has invalid FCPXML time time='2.5s") + invalid,
                           QStringLiteral("<video> has invalid FCPXML time duration='0.0s") + invalid}));
    EXPECT_EQ(Service::authoringAttributeErrors(doc.root),
              QStringList{QStringLiteral("<video> still has Quorvel authoring attribute 'quorvel-offset-seconds'. Run normalize_fcpxml_times before validate/propose so only legal FCPXML reaches Final Cut.")});
    const QString unpredictable = QStringLiteral("'. Final Cut may import it unpredictably or make it hard to edit.");
    // The asset's 0s gives no warning, and neither does the video's 0.0s, which is already an
    // error as an invalid time.
    EXPECT_EQ(Service::nonPositiveDurationWarnings(doc.root),
              (QStringList{QStringLiteral("<gap> has non-positive duration '0s") + unpredictable,
                           QStringLiteral("<title> has non-positive duration '-1/30s") + unpredictable}));
    const auto diagnostics = Service::transitionTimingDiagnostics(doc.root);
    // Two transitions share one diagnostic that carries their number; a document without
    // transitions gives none.
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(diagnostics[0].severity, QStringLiteral("info"));
    EXPECT_EQ(diagnostics[0].code, QStringLiteral("transition_time_arithmetic"));
    EXPECT_TRUE(diagnostics[0].message.startsWith(QStringLiteral("Found 2 native <transition> node(s). ")));
    EXPECT_TRUE(Service::transitionTimingDiagnostics(Doc("<fcpxml/>").root).isEmpty());
}

TEST(FCPXMLLabels, LabelsUseUntrimmedValuesOfNonBlankAttributes)
{
    // Holds one element for each way a label can differ: all attributes filled, a blank one, none
    // at all, and an adjustment under two kinds of parent.
    const Doc doc(R"(<spine><video name="Still" offset="10s" ref="r2" lane="1"/><video name="  "/><gap/>
        <asset-clip name=" Interview " ref="r3" start=""><adjust-crop/></asset-clip>
        <ref-clip name="R"><adjust-crop/></ref-clip></spine>)");
    const std::vector<FCPXMLElement> videos = doc.root.childElements("video");
    // The attributes stand in the label's own order, whatever order the document uses, and lane is
    // not among them.
    EXPECT_EQ(Service::elementLabel(videos[0]), QStringLiteral("<video (name=\"Still\" offset=\"10s\" ref=\"r2\")>"));
    EXPECT_EQ(Service::elementLabel(videos[1]), QStringLiteral("<video>"));
    EXPECT_EQ(Service::elementLabel(doc.first("gap")), QStringLiteral("<gap>"));
    // An adjustment inside an asset-clip is shown with its parent, since its own tag would not
    // tell the reader which clip is meant. The name keeps its outer spaces, and the empty start is
    // left out.
    EXPECT_EQ(Service::elementLabel(doc.first("adjust-crop")),
              QStringLiteral("<asset-clip (name=\" Interview \" ref=\"r3\")>/<adjust-crop>"));
    // A ref-clip parent is not added, so here the label is the bare tag.
    EXPECT_EQ(Service::elementLabel(Service::firstElement("adjust-crop", doc.first("ref-clip"))), QStringLiteral("<adjust-crop>"));
}

TEST(FCPXMLStillImageRules, TimedFormatsAndPlacements)
{
    // The asset png breaks the rule for formats, pic is a proper still used for all the
    // placements, and mov is time-based, so its start of 0s is allowed. The asset-clip inside the
    // event is allowed as well, because only timeline placements are checked.
    const Doc doc(R"(<fcpxml><resources><format id="f30" frameDuration="1/30s"/><format id="fs"/>
        <asset id="png" name="Logo" hasVideo="1" format="f30"><media-rep src="logo.png"/></asset>
        <asset id="pic" name="Pic" hasVideo="1" format="fs"/>
        <asset id="mov" hasVideo="1" hasAudio="1" duration="10s"/></resources>
        <event><asset-clip ref="pic"/></event>
        <spine><asset-clip ref="pic" start="3600s" duration="5s"/>
        <video ref="pic" start="3600s" duration="5s"/><video ref="pic" start="216000/60s" duration="5s"/>
        <video ref="pic" start="72000001/20000s" duration="5s"/>
        <video ref="pic" start="86399313/24000s" duration="5s"/><video ref="pic" start="3700s" duration="5s"/>
        <video ref="pic" start="3599s" duration="5s"/><video ref="pic" name="blank" start=" " duration="5s"/>
        <video ref="pic" start="0s" duration="5s"/><video ref="pic" offset="1s"/><video ref="mov" start="0s"/>
        <spine><video ref="pic" name="n" start="0s" duration="1s"/></spine></spine></fcpxml>)");
    // Asset errors come first, then placements in document order. Three starts pass unmentioned:
    // 3600s, 216000/60s, which is exactly 3600, and 72000001/20000s, which is 3600.00005 and so
    // within the tolerance. The video with neither duration nor start gives two errors, the
    // duration first.
    const QStringList errors = Service::stillImageErrors(doc.root, Service::assetResources(doc.root));
    const QString startRule = QStringLiteral(". Timeline still-image <video> placements must use start=\"3600s\" (or a semantically equivalent rational value).");
    EXPECT_EQ(errors,
              (QStringList{
                  QStringLiteral("Still-image asset 'png' (Logo) uses a timed format='f30' with frameDuration. Still images must use a rate-undefined format; the timeline <video> placement supplies duration."),
                  QStringLiteral("<asset-clip (start=\"3600s\" ref=\"pic\")> references still-image asset 'pic' (Pic). Timeline still images must use <video ref=\"pic\" start=\"3600s\" duration=\"...\">; reserve <asset-clip> for time-based media or Event-browser asset entries."),
                  // Only a start within 0.0001 s of the hour passes: the hour snapped to a
                  // fractional frame grid is 0.04 s off it.
                  QStringLiteral("<video (start=\"86399313/24000s\" ref=\"pic\")> references still-image asset 'pic' but has start=\"86399313/24000s\"") + startRule,
                  QStringLiteral("<video (start=\"3700s\" ref=\"pic\")> references still-image asset 'pic' but has start=\"3700s\"") + startRule,
                  QStringLiteral("<video (start=\"3599s\" ref=\"pic\")> references still-image asset 'pic' but has start=\"3599s\"") + startRule,
                  QStringLiteral("<video (name=\"blank\" ref=\"pic\")> references still-image asset 'pic' but has start=missing") + startRule,
                  QStringLiteral("<video (start=\"0s\" ref=\"pic\")> references still-image asset 'pic' but has start=\"0s\"") + startRule,
                  QStringLiteral("<video (offset=\"1s\" ref=\"pic\")> references still-image asset 'pic' but is missing a positive duration. A still asset has no source duration; the timeline <video> placement must provide one."),
                  QStringLiteral("<video (offset=\"1s\" ref=\"pic\")> references still-image asset 'pic' but has start=missing") + startRule,
                  QStringLiteral("<video (name=\"n\" start=\"0s\" ref=\"pic\")> references still-image asset 'pic' but has start=\"0s\"") + startRule,
                  // The nested spine is visited from both spines.
                  QStringLiteral("<video (name=\"n\" start=\"0s\" ref=\"pic\")> references still-image asset 'pic' but has start=\"0s\"") + startRule,
              }));
}

TEST(FCPXMLAdjustmentRules, CropModesAndValues)
{
    // The expected list may be empty, which means that the crop must pass without a warning.
    struct Case {
        const char *name;
        const char *xml;
        QStringList expected;
    };
    const QString label = QStringLiteral("<adjust-crop>");
    // The mode is trimmed and lowercased before use, and a missing one means trim. Values are
    // compared by size without sign, so -120 is reported like 150, while 100 is still allowed and
    // 12px is skipped as no number. Pan rectangles are exempt from the limit, hence the 900 that
    // passes.
    const Case cases[] = {
        {"default mode is trim", "<adjust-crop/>",
         {label + QStringLiteral(" uses mode=\"trim\" but has no <trim-rect>; Final Cut will not receive the intended trim values.")}},
        {"capital crop with both rects", "<adjust-crop mode=\" CROP \"><crop-rect/><trim-rect/></adjust-crop>",
         {label + QStringLiteral(" uses mode=\"crop\" with <trim-rect>. Use <crop-rect> for crop mode.")}},
        {"pan with one", "<adjust-crop mode=\"pan\"><pan-rect/></adjust-crop>",
         {label + QStringLiteral(" uses mode=\"pan\" but has 1 <pan-rect> child element(s). FCPXML pan crops require two pan-rect children copied from a verified export.")}},
        {"pan with two", "<adjust-crop mode=\"pan\"><pan-rect left=\"900\"/><pan-rect/></adjust-crop>", {}},
        {"zoom still checks values", "<adjust-crop mode=\"Zoom\"><crop-rect left=\"150\" top=\"100\" right=\" -120 \" bottom=\"12px\"/></adjust-crop>",
         {label + QStringLiteral(" has unsupported crop mode \"zoom\". Use crop, trim, or a verified pan export."),
          label + QStringLiteral(" has <crop-rect> left=\"150\". Crop/trim values are percent-like FCPXML units, not pixels; values over 100 usually mean a pixel value was used."),
          label + QStringLiteral(" has <crop-rect> right=\"-120\". Crop/trim values are percent-like FCPXML units, not pixels; values over 100 usually mean a pixel value was used.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Doc doc(c.xml);
        EXPECT_EQ(Service::cropRuleWarnings(doc.root), c.expected);
    }
}

TEST(FCPXMLAdjustmentRules, TransformPositionAndScale)
{
    // The position limit is 100 in either direction and is itself allowed; a text without two
    // numbers is not judged. For scale, a slight difference such as 1 to 1.04 passes, mirroring
    // with -1 counts as the same size, and 0 by 0 must not lead to a division.
    struct Case {
        const char *name;
        const char *attributes;
        int warnings;
    } cases[] = {
        {"far position", R"(position="10 150")", 1}, {"edge position", R"(position="100 -100")", 0},
        {"single number", R"(position="500")", 0},  {"near uniform", R"(scale="1 1.04")", 0},
        {"half", R"(scale="1 0.5")", 1},            {"tiny", R"(scale="0 0")", 0},
        {"mirrored", R"(scale="-1 1")", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml = "<asset-clip name=\"A\"><adjust-transform " + QByteArray(c.attributes) + "/></asset-clip>";
        const Doc doc(xml.constData());
        const QStringList warnings = Service::transformRuleWarnings(doc.first("adjust-transform"));
        // Has to stop the test on a mismatch, as the first warning is read right after it.
        ASSERT_EQ(warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("<asset-clip (name=\"A\")>/<adjust-transform> has "))) << warnings[0].toStdString();
        }
    }
}

TEST(FCPXMLBasicTitleRules, ParamsStrokesAndEnvelope)
{
    // The effect bt is recognised by its name in any case and bt2 by the end of its uid; other is
    // neither, so its title is left alone. The text styles cover widths taken from a definition,
    // widths written directly, and texts that some number parsers would accept, such as 0x2, INF
    // and nan.
    const Doc doc(R"(<fcpxml><resources><effect id="bt" name="BASIC title" uid=" "/><effect id="bt2" uid=".../Basic Title.MOTI"/>
        <effect id="other" name="Custom"/></resources><spine>
        <title ref="bt" name="T1"><param name="Position" value="0 0"/><param name="Alignment" value="1"/>
          <text><text-style ref="d1">a</text-style><text-style ref="d2" strokeWidth="2">b</text-style>
                <text-style strokeWidth="-2">c</text-style><text-style ref="d0">d</text-style>
                <text-style strokeWidth="0x2">e</text-style><text-style strokeWidth="INF">f</text-style>
                <text-style strokeWidth="nan">g</text-style><text-style strokeWidth=" 1e1 ">h</text-style></text>
          <text-style-def id="d1"><text-style strokeWidth="1"/></text-style-def>
          <text-style-def id="d1"><text-style strokeWidth="3"/></text-style-def>
          <text-style-def id="d0"><text-style strokeWidth="0"/></text-style-def></title>
        <title ref="bt2"><param name="Position" value=" "/></title>
        <title ref="other"/></spine></fcpxml>)");
    const Service::EffectTable effects = Service::effectResources(doc.root);
    const QStringList warnings = Service::mediaAdjustmentWarnings(doc.root, effects);
    const QString strokeTail = QStringLiteral("\". Basic Title outline widths must be non-positive; serialize a nonzero thickness as -abs(width), for example strokeWidth=\"-3\". Positive widths import without an error but Final Cut does not render the requested Face color correctly.");
    // The style d1 is defined twice and the later width, 3, is the one reported. The reference to
    // the undefined d2 does no harm, and that style's own width of 2 counts. Padded 1e1 is read as
    // 10 and shown trimmed. In the last title the blank Position counts as missing, so all three
    // params are listed.
    EXPECT_EQ(warnings,
              (QStringList{
                  QStringLiteral("<title (name=\"T1\" ref=\"bt\")> references Basic Title but is missing required published param(s): Flatten. Add Position, Flatten, and Alignment before proposing."),
                  QStringLiteral("<title (name=\"T1\" ref=\"bt\")> references Basic Title and has strokeWidth=\"3") + strokeTail,
                  QStringLiteral("<title (name=\"T1\" ref=\"bt\")> references Basic Title and has strokeWidth=\"2") + strokeTail,
                  QStringLiteral("<title (name=\"T1\" ref=\"bt\")> references Basic Title and has strokeWidth=\"1e1") + strokeTail,
                  QStringLiteral("<title (ref=\"bt2\")> references Basic Title but is missing required published param(s): Position, Flatten, Alignment. Add Position, Flatten, and Alignment before proposing."),
              }));
}

TEST(FCPXMLBasicTitleRules, PositionEnvelope)
{
    // The values fit a limit of 1.2 times half the canvas in template units. For 1920 by 1080 that
    // is 1152 across and 648 up or down. For 1080 by 1920, half the width is 540, scaled by
    // 1080/1920 to 303.75, and 1.2 times that is 364.5, which is still inside while 365 is not.
    struct Case {
        const char *name;
        qint64 width;
        qint64 height;
        const char *position;
        bool warns;
    } cases[] = {
        {"inside x", 1920, 1080, "1100 0", false}, {"outside x", 1920, 1080, "1200 0", true},
        {"inside y", 1920, 1080, "0 640", false},  {"outside y", 1920, 1080, "0 700", true},
        {"portrait limit", 1080, 1920, "364.5 0", false}, {"portrait outside", 1080, 1920, "365 0", true},
        {"single number", 1920, 1080, "5000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flatten and Alignment are filled in so that the position is the only thing left to warn
        // about.
        const QByteArray xml = QByteArray(R"(<title><param name="Position" value=")") + c.position
                               + R"("/><param name="Flatten" value="1"/><param name="Alignment" value="1"/></title>)";
        const Doc doc(xml.constData());
        const QStringList warnings = Service::basicTitleWarnings(doc.root, c.width, c.height);
        EXPECT_EQ(warnings.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_EQ(warnings[0], QStringLiteral("<title> has Basic Title Position=\"") + QString::fromLatin1(c.position)
                                       + QStringLiteral("\" outside the plausible canvas envelope. Basic Title Position uses 1920x1080 template units scaled by project height, not media transform units or pixels."));
        }
    }
    // Without a usable sequence format the canvas is 1920 by 1080.
    const Doc defaults(R"(<fcpxml><resources><effect id="e" name="Basic Title"/></resources><title ref="e">
        <param name="Position" value="1200 0"/><param name="Flatten" value="1"/><param name="Alignment" value="1"/></title></fcpxml>)");
    // The 1200 lies beyond the 1152 allowed for a 1920 wide canvas, and the other params are
    // present, so the one warning must come from the position.
    EXPECT_EQ(Service::mediaAdjustmentWarnings(defaults.root, Service::effectResources(defaults.root)).size(), 1);
}

TEST(FCPXMLElementOrder, ReportsTheFirstViolationPerElement)
{
    // The expected list holds at most one message per element, since checking an element ends at
    // its first child out of order.
    struct Case {
        const char *name;
        const char *xml;
        QStringList expected;
    };
    // Children are compared by rank, and equal ranks may follow each other, as the two markers do.
    // A child without a rank under its parent is skipped: audio-channel-source has one in an
    // asset-clip but not in a ref-clip. Parents without an order of their own, such as spine, are
    // not checked. In the nested case the outer gap is reported before the video inside it.
    const Case cases[] = {
        {"marker before note", R"(<asset-clip name="A" offset="0s"><marker/><note/></asset-clip>)",
         {QStringLiteral("<asset-clip> (name=\"A\" offset=\"0s\") has child <note> after <marker>. Final Cut requires <note> before timing, adjustment, child clip, marker, filter, and metadata nodes.")}},
        {"in order", "<asset-clip><adjust-transform/><marker/><marker/><filter-video/><metadata/></asset-clip>", {}},
        {"filter before source", "<asset-clip><filter-video/><audio-channel-source/></asset-clip>",
         {QStringLiteral("<asset-clip> has child <audio-channel-source> after <filter-video>. Final Cut requires <note> before timing, adjustment, child clip, marker, filter, and metadata nodes.")}},
        {"unranked under ref-clip", "<ref-clip><filter-video/><audio-channel-source/></ref-clip>", {}},
        {"title text after definition", "<title><text-style-def/><text/></title>",
         {QStringLiteral("<title> has child <text> after <text-style-def>. Final Cut requires <param>, <text>, and <text-style-def> before <note>, then adjustment, child clip, marker, filter, and metadata nodes.")}},
        {"spine children unchecked", "<spine><metadata/><note/></spine>", {}},
        {"sequence", "<sequence><metadata/><spine/></sequence>",
         {QStringLiteral("<sequence> has child <spine> after <metadata>. Final Cut requires <note> before <spine> before <metadata>.")}},
        {"two violations, one error", "<gap><metadata/><marker/><note/></gap>",
         {QStringLiteral("<gap> has child <marker> after <metadata>. Final Cut requires <note> before child clip, marker, and metadata nodes.")}},
        {"nested elements each checked", "<gap><video><marker/><param/></video><metadata/><note/></gap>",
         {QStringLiteral("<gap> has child <note> after <metadata>. Final Cut requires <note> before child clip, marker, and metadata nodes."),
          QStringLiteral("<video> has child <param> after <marker>. Final Cut requires <param> before <note>, then timing, adjustment, child clip, marker, filter, and reserved nodes.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Service::elementOrderErrors(Doc(c.xml).root), c.expected);
    }
    // Ranks depend on the parent as well as the child, and a parent without an order gives no rank
    // instead of 0, which keeps unchecked apart from first.
    EXPECT_EQ(Service::childOrderRank(QStringLiteral("sync-clip"), QStringLiteral("sync-source")), 7);
    EXPECT_EQ(Service::childOrderRank(QStringLiteral("spine"), QStringLiteral("note")), std::nullopt);
    // The sync-clip and the five clips, video and gap inside it make six. The spines only hold
    // other elements and the transition sits between them, so neither adds to the count.
    EXPECT_EQ(Service::timelineElementCount(
                  Doc("<spine><sync-clip><asset-clip/><asset-clip/><video/><gap/><clip/><spine/></sync-clip><transition/></spine>").root),
              6);
}
