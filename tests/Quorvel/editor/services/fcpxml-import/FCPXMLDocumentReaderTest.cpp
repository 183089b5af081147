/*
 * Feeds small in-memory FCPXML texts to FCPXMLImportModel::read and checks which of three outcomes
 * each one gets: a value in the model, an entry in parseFindings, or a thrown FCPXMLImportError.
 * Most tests pass a fragment through document(), which wraps it in a complete one-project file, so
 * a test spells out just the part it is about. That file's sequence starts at 3600s, and expected
 * absolute times are therefore the written offset less 3600. Table-driven tests name the running
 * case with SCOPED_TRACE. The tests share no state, and one alone touches the disk, in a scratch
 * directory.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"

#include "tests/testkit/HostileXml.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

using namespace quorvel;
using Kind = FCPXMLImportModel::StoryItem::Kind;

namespace {

// The spine goes inside <spine>, the extra resources behind format r1 and asset r2, and the
// attributes into the <sequence> tag behind its own three. All three are pasted in unescaped, so
// they must be well-formed XML by themselves. Clips in the tests refer to r2, and the sequence
// refers to r1.
QByteArray document(const QString &spine, const QString &extraResources = {}, const QString &sequenceAttributes = {})
{
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="100/2400s" width="1920" height="1080"/>
    <asset id="r2" name="A" src="x" hasVideo="1" duration="60s"><media-rep kind="original-media" src="file:///media/clips/My%20Clip.mov"/></asset>
    )") + extraResources + QStringLiteral(R"(
  </resources>
  <library><event name="Ev"><project name="P"><sequence format="r1" tcStart="3600s" duration="30s" )")
            + sequenceAttributes + QStringLiteral("><spine>") + spine + QStringLiteral("</spine></sequence></project></event></library>\n</fcpxml>\n"))
        .toUtf8();
}

} // namespace

TEST(FCPXMLDocumentReaderTest, ReadsResourcesProjectAndSequence)
{
    // The second r1 comes behind the one document() writes, so the two compete for the same id.
    // With a single project in the file no selection is needed, hence nullopt.
    const auto model = FCPXMLImportModel::read(document("", R"(<effect-bundle id="e"/><media id="m"/><format id="r1" frameDuration="1001/30000s" width="1280" height="720"/>)"), std::nullopt);
    EXPECT_EQ(model.project.name, "P");
    EXPECT_EQ(model.project.eventName, "Ev");
    EXPECT_EQ(model.sequence.width, 1280) << "the later format of one id wins";
    // The rate is the inverse of frameDuration: 1001/30000s gives 30000/1001 = 29.97002997. The
    // quotient has no exact double, so it is compared with a tolerance.
    EXPECT_NEAR(model.sequence.exactFPS, 29.97002997, 1e-8);
    EXPECT_EQ(model.sequence.tcStartSeconds, 3600);
    EXPECT_EQ(model.sequence.durationSeconds, 30);
    EXPECT_EQ(model.assetsByID.at("r2").path, "/media/clips/My Clip.mov");
    // Of the two elements that are neither format nor asset, <media> passes without a finding and
    // <effect-bundle> is reported.
    ASSERT_EQ(model.parseFindings.size(), 1);
    EXPECT_EQ(model.parseFindings[0].fcpxmlPath, "resources/effect-bundle");
    EXPECT_EQ(model.parseFindings[0].disposition, "Unrecognized resource element; ignored.");
}

TEST(FCPXMLDocumentReaderTest, MediaReferencesNameTheFilesTheyPointTo)
{
    struct Case {
        const char *name;
        const char *src;
        const char *path;
    };
    // Only a file URL that is local, with an empty host or localhost, becomes a plain path with
    // %20 decoded. Every other reference here must come back exactly as written, its escapes
    // included.
    const Case cases[] = {
        {"file URL", "file:///Volumes/Media/My%20Clip.mov", "/Volumes/Media/My Clip.mov"},
        {"file URL with localhost", "file://localhost/Volumes/Media/My%20Clip.mov", "/Volumes/Media/My Clip.mov"},
        {"file URL on another host", "file://server/Share/a.mov", "file://server/Share/a.mov"},
        {"relative reference", "clips/My%20Clip.mov", "clips/My%20Clip.mov"},
        {"web address", "https://example.com/clip.mov", "https://example.com/clip.mov"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One .arg() is all this text can take: a second one chained on would treat the %20 that
        // came in with src as its place marker.
        const QString asset = QStringLiteral(R"(<asset id="r9" hasVideo="1" duration="5s"><media-rep kind="original-media" src="%1"/></asset>)")
                                  .arg(QString::fromUtf8(c.src));
        const auto model = FCPXMLImportModel::read(document("", asset), std::nullopt);
        EXPECT_EQ(model.assetsByID.at("r9").path, QString::fromUtf8(c.path));
    }
}

TEST(FCPXMLDocumentReaderTest, SpineCursorPlacesOffsetlessItems)
{
    // Only the first item has an offset, 3610s - 3600s = 10. The others follow from the durations:
    // the gap starts at 10 + 5 = 15, and both the transition and the title at 15 + 2 = 17. The
    // caption's 1s must not move the cursor either, or the title would land at 18.
    const auto model = FCPXMLImportModel::read(
        document(R"(<asset-clip ref="r2" offset="3610s" duration="5s"/><gap duration="2s"/><transition duration="1s"/><caption duration="1s"/><title duration="3s"/>)"),
        std::nullopt);
    const auto &spine = model.sequence.spine;
    ASSERT_EQ(spine.size(), 4) << "a caption in the spine is no story item";
    EXPECT_EQ(spine[0].absoluteStart, 10);
    EXPECT_EQ(spine[1].absoluteStart, 15);
    EXPECT_EQ(spine[2].absoluteStart, 17);
    EXPECT_EQ(spine[3].absoluteStart, 17) << "a transition does not move the cursor";
    // The index in a path counts every element of the spine, the caption too, so the title is
    // spine[4] in the path although it is spine[3] in the model.
    EXPECT_EQ(spine[3].fcpxmlPath, "spine[4]/title");
}

TEST(FCPXMLDocumentReaderTest, ConnectedClipsAndSecondaryStorylinesLandAtAbsoluteTimes)
{
    // A child's offset is measured on its parent's own clock, which begins at the parent's start
    // value. The first clip sits at 10 with start 100s, so a child offset of 105s means 10 + (105
    // - 100) = 15. The second clip has no start and its clock begins at 0.
    const auto model = FCPXMLImportModel::read(document(R"(
      <asset-clip ref="r2" offset="3610s" start="100s" duration="20s">
        <asset-clip ref="r2" offset="105s" lane="1" duration="2s"/>
        <title offset="abc" duration="1s"><text>T</text></title>
        <asset-clip ref="r2" lane="-1" duration="1s"/>
        <mc-source angleID="x"/>
        <marker start="1s"/>
        <caption offset="101s" duration="2s" role="en"><text>Hello</text><text> world </text></caption>
      </asset-clip>
      <asset-clip ref="r2" offset="3630s" duration="10s">
        <spine offset="2s" lane="2" duration="8s"><asset-clip ref="r2" offset="0s" duration="4s"/><audio ref="r2" offset="4s" duration="4s"/></spine>
      </asset-clip>)"),
                                               std::nullopt);
    const auto &clip = model.sequence.spine[0];
    // The two connected clips and the title are children. The caption goes to captionBlocks
    // instead, and the mc-source and the marker become neither.
    ASSERT_EQ(clip.children.size(), 3);
    EXPECT_EQ(clip.children[0].absoluteStart, 15);
    EXPECT_EQ(clip.children[0].lane, 1);
    // Among children the index counts elements of the same name, unlike in the spine: the title
    // between the two clips is title[0] and leaves the second clip at asset-clip[1].
    EXPECT_EQ(clip.children[0].fcpxmlPath, "spine[0]/asset-clip/asset-clip[0]");
    EXPECT_EQ(clip.children[1].absoluteStart, 10) << "an offset-less child starts with its parent";
    EXPECT_EQ(clip.children[1].fcpxmlPath, "spine[0]/asset-clip/title[0]");
    EXPECT_EQ(clip.children[2].fcpxmlPath, "spine[0]/asset-clip/asset-clip[1]");
    EXPECT_EQ(clip.children[2].lane, -1);
    ASSERT_EQ(clip.captionBlocks.size(), 1);
    // The pieces " world " and "Hello" are joined without a separator, so the blank between the
    // words is the one written in the second piece. The blank at the end is trimmed.
    EXPECT_EQ(clip.captionBlocks[0].text, "Hello world");
    EXPECT_EQ(clip.captionBlocks[0].absoluteStart, 11);
    EXPECT_EQ(clip.captionBlocks[0].fcpxmlPath, "spine[0]/asset-clip/caption");

    // A nested spine becomes one item of kind unknown that still carries its own children, so its
    // clips are not lost.
    const auto &storyline = model.sequence.spine[1].children.at(0);
    EXPECT_EQ(storyline.kind, Kind::unknown);
    EXPECT_EQ(storyline.unknownElementName, "spine (secondary storyline)");
    // The parent is at 3630 - 3600 = 30 and the storyline's offset adds 2. The offsets inside it,
    // 0s and 4s, count from the storyline's start, which gives 32 and 36.
    EXPECT_EQ(storyline.absoluteStart, 32);
    EXPECT_EQ(storyline.children[0].absoluteStart, 32);
    EXPECT_EQ(storyline.children[1].absoluteStart, 36);

    // The marker is stepped over and the offset that is no time taken as none, both silently.
    ASSERT_EQ(model.parseFindings.size(), 1) << model.parseFindings.first().construct.toStdString();
    EXPECT_EQ(model.parseFindings[0].fcpxmlPath, "spine[0]/asset-clip/mc-source[0]");
    EXPECT_EQ(model.parseFindings[0].construct, "mc-source");
    // The mc-source has no offset, so its finding takes the parent's start, and no duration stays
    // nullopt instead of turning into 0.
    EXPECT_EQ(model.parseFindings[0].timelineStart, 10);
    EXPECT_EQ(model.parseFindings[0].timelineDuration, std::nullopt);
}

TEST(FCPXMLDocumentReaderTest, ReadsAdjustmentsAsWritten)
{
    // Each adjustment here mixes values that can be read with near misses. Both items have offset
    // 3600s, and the second is still spine[1]: the order is that of the document, and items may
    // overlap.
    const auto model = FCPXMLImportModel::read(document(R"(
      <asset-clip ref="r2" offset="3600s" duration="10s" enabled="false">
        <adjust-transform position="10" scale="2 3" rotation=" 45">
          <param name="Position"><keyframeAnimation><keyframe time="1s" value="1 2" interp="ease"/><keyframe time="2s"/></keyframeAnimation></param>
        </adjust-transform>
        <adjust-crop mode="trim"><trim-rect left="1"/><crop-rect left="5" top="x"/></adjust-crop>
        <adjust-volume amount="-6dB"/>
        <adjust-volume amount=" -6DB"><param name="amount"><fadeIn type="easeIn" duration="1s"/></param></adjust-volume>
        <adjust-blend amount="0.5"/>
        <timeMap><timept time="0s" value="0s"/><timept time="abc" value="1s"/><timept time="10s" value="20s" interp="linear"/></timeMap>
        <filter-video ref="e1" name="Blur"><param name="Amount" value="3"/><param name="Anim"/></filter-video>
      </asset-clip>
      <title offset="3600s" duration="1s"><param name="position" value="1 2"/><param name="Position" value="10 -20"/>
        <text><text-style ref="ts">Hi</text-style></text><text-style-def id="ts"><text-style font="Futura" fontSize="60" bold="1" fontColor="1 0 0 1"/></text-style-def></title>)"),
                                               std::nullopt);
    const auto &clip = model.sequence.spine[0];
    EXPECT_FALSE(clip.enabled == false) << "only \"0\" disables";
    ASSERT_TRUE(clip.transform);
    // A single number counts for both axes, so position="10" sets x and y alike.
    EXPECT_EQ(clip.transform->positionX, 10);
    EXPECT_EQ(clip.transform->positionY, 10);
    EXPECT_EQ(clip.transform->scaleY, 3);
    EXPECT_EQ(clip.transform->rotation, 0) << "a blank in front makes no number";
    ASSERT_EQ(clip.transform->positionKeyframes.size(), 1) << "a keyframe without value is skipped";
    EXPECT_EQ(clip.transform->positionKeyframes[0].interp, "ease");
    ASSERT_TRUE(clip.crop);
    // The crop-rect is the one read, although mode says trim and a trim-rect with left 1 stands
    // before it. The top that is no number falls back to 0.
    EXPECT_EQ(clip.crop->left, 5);
    EXPECT_EQ(clip.crop->top, 0);
    // The two adjust-volume elements add up: the fade comes from the second, while the gain of the
    // first must survive it and not be doubled.
    EXPECT_EQ(clip.volumeDB, -6);
    ASSERT_TRUE(clip.audioFade);
    EXPECT_EQ(clip.audioFade->fadeInSeconds, 1);
    EXPECT_EQ(clip.blendOpacity, 0.5);
    // The timept whose time is "abc" is dropped and the two around it are kept. It is the only bad
    // value in this clip that leaves a finding; the blank rotation, the crop's top and the
    // keyframe without value pass silently.
    EXPECT_EQ(clip.timeMap.size(), 2);
    ASSERT_EQ(model.parseFindings.size(), 1);
    EXPECT_EQ(model.parseFindings[0].construct, "timept");
    EXPECT_EQ(model.parseFindings[0].fcpxmlPath, "spine[0]/asset-clip/timeMap");
    // A param without a value attribute, like "Anim", is left out of the map and not stored as an
    // empty string.
    EXPECT_EQ(clip.videoFilters[0].params, (QMap<QString, QString>{{"Amount", "3"}}));

    // The text comes from the run inside <text>, the font from the definition, since the run
    // itself has no font attributes.
    const auto &style = model.sequence.spine[1].textStyle;
    ASSERT_TRUE(style);
    EXPECT_EQ(style->text, "Hi");
    EXPECT_EQ(style->fontName, "Futura") << "the text-style-def's style comes first";
    EXPECT_EQ(style->fontSize, 60);
    EXPECT_TRUE(style->bold);
    // Names of params are compared with case: "position" with 1 2 comes first and is passed over
    // for "Position".
    EXPECT_EQ(style->positionParam, (std::pair{10.0, -20.0}));
}

TEST(FCPXMLDocumentReaderTest, DocumentErrors)
{
    // An empty description means that only the kind is checked, as for the empty input.
    struct Case {
        QByteArray bytes;
        std::optional<QString> selection;
        FCPXMLImportError::Kind kind;
        QString description;
    };
    // The second project has no name, which the messages must show as "(unnamed)", and the two
    // events let the last check tell from which one the chosen project came.
    const QByteArray twoProjects = R"(<fcpxml><resources><format id="r1" frameDuration="1/25s" width="1" height="1"/></resources>
        <library><event name="A"><project name="One"><sequence format="r1"/></project></event>
        <event name="B"><project><sequence format="r1"/></project><project name="Two"><sequence format="r1"/></project></event></library></fcpxml>)";
    // The cases go from failing to parse, over choosing a project, to reading its sequence. The
    // selection "two" must miss "Two", as names are compared with case. A <project> directly below
    // <fcpxml> is found as well, and a frameDuration of 0s counts as unusable, since no frame rate
    // follows from it.
    const Case cases[] = {
        {"", std::nullopt, FCPXMLImportError::Kind::notXML, {}},
        {"<FCPXML/>", std::nullopt, FCPXMLImportError::Kind::notXML, "Input is not parseable XML: root element is not <fcpxml>"},
        {"<fcpxml/>", std::nullopt, FCPXMLImportError::Kind::noProject, "The FCPXML document contains no <project> element."},
        {twoProjects, std::nullopt, FCPXMLImportError::Kind::multipleProjects,
         "The FCPXML library contains multiple projects; pass --project <name> to choose one. Available: One, (unnamed), Two"},
        {twoProjects, QString("two"), FCPXMLImportError::Kind::projectNotFound, "Project 'two' not found. Available: One, (unnamed), Two"},
        {R"(<fcpxml><project name="P"/></fcpxml>)", std::nullopt, FCPXMLImportError::Kind::noSequence, "Project 'P' has no <sequence>."},
        {R"(<fcpxml><resources><format id="r1" frameDuration="0s" width="1" height="1"/></resources><project name="P"><sequence format="r1"/></project></fcpxml>)",
         std::nullopt, FCPXMLImportError::Kind::missingSequenceFormat,
         "Project 'P': the sequence's format resource is missing or has no usable frameDuration/width/height."},
    };
    for (const Case &c : cases) {
        try {
            FCPXMLImportModel::read(c.bytes, c.selection);
            // Reached only if read() returned. Without it a case that stopped throwing would pass
            // unnoticed.
            ADD_FAILURE() << "read without error: " << c.bytes.toStdString();
        } catch (const FCPXMLImportError &error) {
            EXPECT_EQ(error.kind(), c.kind) << c.bytes.toStdString();
            if (!c.description.isEmpty()) {
                EXPECT_EQ(error.errorDescription(), c.description);
            }
        }
    }
    const auto chosen = FCPXMLImportModel::read(twoProjects, QString("Two"));
    EXPECT_EQ(chosen.project.eventName, "B");
}

// An element of tens of thousands of attributes would hold libxml2 for minutes: the text is
// refused before it is parsed. Up to the cap a document reads as usual.
TEST(FCPXMLDocumentReaderTest, AnElementWithTooManyAttributesIsRefusedBeforeParsing)
{
    const auto withAttributes = [](int count) {
        QString attributes;
        // Each attribute needs a name of its own, because XML forbids repeating one on an element
        // and the text would then be refused for that reason.
        for (int i = 0; i < count; ++i)
            attributes += QStringLiteral(" x%1=\"1\"").arg(i);
        return document({}, {}, attributes);
    };
    // The sequence has three attributes of its own.
    EXPECT_EQ(FCPXMLImportModel::read(withAttributes(4093), std::nullopt).project.name, "P");
    // 4094 + 3 = 4097 is the smallest count over the cap, against 4093 + 3 = 4096 just allowed.
    // The large count must end in the same message.
    for (const int count : {4094, 60000}) {
        SCOPED_TRACE(count);
        try {
            FCPXMLImportModel::read(withAttributes(count), std::nullopt);
            ADD_FAILURE() << "read without error";
        } catch (const FCPXMLImportError &error) {
            EXPECT_EQ(error.kind(), FCPXMLImportError::Kind::notXML);
            EXPECT_EQ(error.errorDescription(), "Input is not parseable XML: XML error at line 8: an element has more "
                                                "than 4096 attributes, the limit per element");
        }
    }
}

// Attribute defaults declared in the document type cost libxml2 as much as attributes written
// on the elements: 60,000 of them over 8 elements held the import for 18 s. They are counted
// before parsing, also when a parameter entity repeats them.
TEST(FCPXMLDocumentReaderTest, AttributesDeclaredInTheDocumentTypeAreCountedToo)
{
    const auto declaring = [](const QString &subset) {
        QByteArray text = document({});
        // replace() returns a reference to the local text, but a lambda's deduced return type is a
        // value, so the caller gets a copy.
        return text.replace("<fcpxml version", ("<!DOCTYPE fcpxml [\n" + subset + "]>\n<fcpxml version").toUtf8());
    };
    const auto definitions = [](const QString &element, int count) {
        QString list = QStringLiteral("<!ATTLIST ") + element;
        for (int i = 0; i < count; ++i)
            list += QStringLiteral(" d%1 CDATA \"v\"").arg(i);
        return list + QStringLiteral(">\n");
    };
    const QString elements[] = {"fcpxml", "resources", "format", "asset", "library", "event", "project", "sequence"};
    QString many;
    for (const QString &element : elements)
        many += definitions(element, 7500);
    // The list is trimmed to keep the entity on one line, and its double-quoted defaults fit
    // inside the single quotes of the entity value.
    QString entity = QStringLiteral("<!ENTITY % more '") + definitions("spine", 1000).trimmed() + QStringLiteral("'>\n");
    for (int i = 0; i < 5; ++i)
        entity += QStringLiteral("%more;\n");
    const QString refusal = "Input is not parseable XML: XML error at line %1: an element has more than 4096 attributes "
                            "declared in the document type, the limit per element";
    struct Case {
        const char *name;
        QString subset;
        QString error;
    };
    for (const Case &c : {Case{"60,000 defaults", many, refusal.arg(3)},
                          Case{"repeated by a parameter entity", entity, refusal.arg(8)},
                          Case{"a few, enumerated and fixed", "<!ATTLIST sequence kind (a|b) 'a' note CDATA #IMPLIED v CDATA #FIXED '1'>\n", {}}}) {
        SCOPED_TRACE(c.name);
        const QByteArray text = declaring(c.subset);
        try {
            EXPECT_EQ(FCPXMLImportModel::read(text, std::nullopt).project.name, "P");
            EXPECT_TRUE(c.error.isEmpty()) << "read without error";
        } catch (const FCPXMLImportError &error) {
            EXPECT_EQ(error.errorDescription(), c.error);
        }
    }
}

// Counted as libxml2 reads them, in any spelling: behind a character reference in a parameter
// entity (29 s) or in EBCDIC (26 s) the import refused them only after libxml2 had paid for them.
TEST(FCPXMLDocumentReaderTest, AttributesAreCountedInEverySpelling)
{
    using namespace quorvel::testing::HostileXml;
    // Two markers, filled in order by the chained arg() calls: first the line, then the words for
    // declared attributes, which stay empty for attributes written on the element.
    const QString refusal = "Input is not parseable XML: XML error at line %1: an element has more than 4096 attributes%2, "
                            "the limit per element";
    struct Case {
        const char *name;
        QByteArray text;
        QString error;
    };
    for (const Case &c : {Case{"behind a character reference", declaredDefaultsBehindACharacterReference(60000),
                               refusal.arg(4).arg(" declared in the document type")},
                          Case{"declared in EBCDIC", inEbcdic(plainDeclaredDefaults(60000, "IBM037")),
                               refusal.arg(3).arg(" declared in the document type")},
                          Case{"written in EBCDIC", inEbcdic(writtenAttributes(60000, "IBM037")), refusal.arg(3).arg("")},
                          Case{"spread over many elements", declarationsSpreadOverElements(60000, true),
                               "Input is not parseable XML: XML error at line 4: the document type holds more than 8192 "
                               "declarations, the limit"}}) {
        SCOPED_TRACE(c.name);
        try {
            FCPXMLImportModel::read(c.text, std::nullopt);
            ADD_FAILURE() << "read without error";
        } catch (const FCPXMLImportError &error) {
            EXPECT_EQ(error.kind(), FCPXMLImportError::Kind::notXML);
            EXPECT_EQ(error.errorDescription(), c.error);
        }
    }
    // An honest document in EBCDIC still reads.
    QByteArray honest = document({});
    honest.replace("encoding=\"UTF-8\"", "encoding=\"IBM037\"");
    // replace() does nothing when its pattern is not found, so this makes sure that the declared
    // encoding really matches the bytes inEbcdic() is about to produce.
    ASSERT_TRUE(honest.contains("IBM037"));
    EXPECT_EQ(FCPXMLImportModel::read(inEbcdic(honest), std::nullopt).project.name, "P");
}

TEST(FCPXMLDocumentReaderTest, AnExternalEntityIsNeverRead)
{
    quorvel::testing::ScratchDir scratch;
    QFile secret(scratch.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    // Closing flushes the buffered text to disk. With the file still empty the checks below would
    // pass without proving anything.
    secret.close();
    const QByteArray declaration = "<?xml version=\"1.0\"?>\n<!DOCTYPE fcpxml [<!ENTITY leak SYSTEM \"file://"
                                   + scratch.filePath("secret.txt").toUtf8() + "\">]>\n";
    // mid(39) drops the XML declaration document() writes, because declaration brings its own and
    // XML allows one only at the very start. Inside element content the reference is tolerated:
    // the title is read, just without the file's text.
    const auto model = FCPXMLImportModel::read(
        declaration + document("<title offset=\"3600s\" duration=\"1s\"><text>&leak;</text></title>").mid(39), std::nullopt);
    ASSERT_EQ(model.sequence.spine.size(), 1);
    const auto &style = model.sequence.spine[0].textStyle;
    // Holds both when the title has no style at all and when it has one with other text.
    EXPECT_FALSE(style && style->text.contains("TOPSECRET"));

    try {
        // XML forbids references to external entities in attribute values, so here the whole
        // document is refused, and the message must not quote the file either.
        FCPXMLImportModel::read(declaration + document("<title offset=\"3600s\" duration=\"1s\" name=\"&leak;\"/>").mid(39),
                                std::nullopt);
        ADD_FAILURE() << "an attribute naming an external entity was read";
    } catch (const FCPXMLImportError &error) {
        EXPECT_EQ(error.kind(), FCPXMLImportError::Kind::notXML);
        EXPECT_FALSE(error.errorDescription().contains("TOPSECRET"));
    }
}

// The adjustment, caption and title forms editors write, and the near misses of each: a value
// that is not read as written takes its default rather than failing the import.
TEST(FCPXMLDocumentReaderTest, AdjustmentAndTitleFormsTakeTheirDefaults)
{
    using Item = FCPXMLImportModel::StoryItem;
    // The item is one complete spine element, and check receives what was read from it.
    struct Case {
        const char *name;
        QString spineItem;
        std::function<void(const Item &)> check;
    };
    const auto clip = [](const QString &children) {
        return QStringLiteral(R"(<asset-clip ref="r2" offset="3600s" duration="10s">)") + children + QStringLiteral("</asset-clip>");
    };
    const auto title = [](const QString &children) {
        return QStringLiteral(R"(<title offset="3600s" duration="2s">)") + children + QStringLiteral("</title>");
    };
    // Dereferences transform, which the loop below asserts before it calls a check on such an
    // item.
    const auto pair = [](const Item &item) {
        return std::tuple{item.transform->positionX, item.transform->positionY, item.transform->scaleX, item.transform->scaleY};
    };
    // A missing value and an unreadable one can differ: without a scale it is 1, with scale="abc"
    // it is 0. Where a default number would mislead, the field stays nullopt, as a gain of "loud"
    // does, so that it is not taken for 0 dB.
    const Case cases[] = {
        {"no scale is full size", clip(R"(<adjust-transform position="10"/>)"),
         [&](const Item &item) { EXPECT_EQ(pair(item), std::tuple(10.0, 10.0, 1.0, 1.0)); }},
        {"a scale without a number is none", clip(R"(<adjust-transform scale="abc"/>)"),
         [&](const Item &item) { EXPECT_EQ(pair(item), std::tuple(0.0, 0.0, 0.0, 0.0)); }},
        // A written tab is a blank by XML's rules; only a tab given by its reference stays one.
        {"a tab parts no numbers", clip(R"(<adjust-transform position="3&#9;4" scale="2 3"/>)"),
         [&](const Item &item) { EXPECT_EQ(pair(item), std::tuple(0.0, 0.0, 2.0, 3.0)); }},
        {"a rotation with its unit", clip(R"(<adjust-transform rotation="45deg"/>)"),
         [](const Item &item) { EXPECT_EQ(item.transform->rotation, 0); }},
        {"a plain rotation", clip(R"(<adjust-transform rotation="45"/>)"),
         [](const Item &item) { EXPECT_EQ(item.transform->rotation, 45); }},
        {"a pan crop reads its first rectangle", clip(R"(<adjust-crop mode="pan"><pan-rect left="1"/><pan-rect left="2"/></adjust-crop>)"),
         [](const Item &item) {
             ASSERT_TRUE(item.crop);
             EXPECT_EQ(item.crop->mode, "pan");
             EXPECT_EQ(item.crop->left, 1);
         }},
        {"a crop without a rectangle", clip(R"(<adjust-crop mode="trim"/>)"), [](const Item &item) { EXPECT_FALSE(item.crop); }},
        {"a gain without its unit", clip(R"(<adjust-volume amount="3"/>)"), [](const Item &item) { EXPECT_EQ(item.volumeDB, 3); }},
        {"a blank before the unit", clip(R"(<adjust-volume amount="-6 dB"/>)"),
         [](const Item &item) { EXPECT_EQ(item.volumeDB, std::nullopt); }},
        {"a word for a gain", clip(R"(<adjust-volume amount="loud"/>)"), [](const Item &item) { EXPECT_EQ(item.volumeDB, std::nullopt); }},
        {"no fade, no envelope", clip(R"(<adjust-volume amount="-3dB"/>)"), [](const Item &item) { EXPECT_FALSE(item.audioFade); }},
        {"a fade-out without its length", clip(R"(<adjust-volume><fadeOut type="easeOut"/></adjust-volume>)"),
         [](const Item &item) {
             ASSERT_TRUE(item.audioFade);
             // The fade exists because its element is there; what was not written stays unset
             // while the type is kept.
             EXPECT_EQ(item.audioFade->fadeOutSeconds, std::nullopt);
             EXPECT_EQ(item.audioFade->fadeOutType, "easeOut");
             EXPECT_EQ(item.audioFade->fadeInSeconds, std::nullopt);
         }},
        {"a caption of no length", clip(R"(<caption offset="1s" duration="0s"><text>Hi</text></caption>)"),
         [](const Item &item) { EXPECT_TRUE(item.captionBlocks.isEmpty()); }},
        {"a caption without words", clip(R"(<caption offset="1s" duration="1s"/>)"),
         [](const Item &item) { EXPECT_TRUE(item.captionBlocks.isEmpty()); }},
        {"a title of neither text nor style", title(R"(<param name="Position" value="1 2"/>)"),
         [](const Item &item) { EXPECT_FALSE(item.textStyle); }},
        {"a title of text alone", title("<text>Hello</text>"),
         [](const Item &item) {
             ASSERT_TRUE(item.textStyle);
             EXPECT_EQ(item.textStyle->text, "Hello");
             EXPECT_EQ(item.textStyle->fontName, std::nullopt);
             EXPECT_EQ(item.textStyle->fontSize, std::nullopt);
             EXPECT_FALSE(item.textStyle->bold);
             EXPECT_FALSE(item.textStyle->italic);
         }},
        {"a style inside the text", title(R"(<text><text-style font="Helvetica" bold="true" italic="1">Hi</text-style></text>)"),
         [](const Item &item) {
             ASSERT_TRUE(item.textStyle);
             EXPECT_EQ(item.textStyle->fontName, "Helvetica");
             EXPECT_FALSE(item.textStyle->bold) << "only \"1\" makes bold";
             EXPECT_TRUE(item.textStyle->italic);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = FCPXMLImportModel::read(document(c.spineItem), std::nullopt);
        // A failed ASSERT here ends the whole test and the cases behind it do not run, whereas one
        // inside a check leaves only that lambda and the loop goes on.
        ASSERT_EQ(model.sequence.spine.size(), 1);
        const Item &item = model.sequence.spine[0];
        if (c.spineItem.contains("adjust-transform")) {
            ASSERT_TRUE(item.transform);
        }
        c.check(item);
    }
}
