/*
 * Turns small fixture projects into whole documents and compares them with stored golden documents
 * and the format's DTD. A set-up function fills the draft and, for captions, the prepared media;
 * the parameterised test passes both through Plan::build and FCPXMLSemanticWriter::write and
 * compares a canonical form of the output. A last test uses no golden document: it reads the title
 * colours back from the written XML, one row of a shared colour table at a time.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuilder.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "tests/Quorvel/editor/services/fcpxml-export/writer/FCPXMLWriterTestSupport.h"
#include "tests/shared/timeline-model/ColorTextCases.h"

#include <QDir>

#include <functional>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;

namespace {

using quorvel::testing::FCPXMLDraftFixture;
using quorvel::testing::idOf;
using CaptionsMode = FCPXMLSemanticExportOptions::CaptionsMode;

void videoAudioTitle(FCPXMLDraftFixture &f, FCPXMLAssetPreparationResult &)
{
    // The name holds characters that XML must escape, as do the quotes in the title's text below.
    f.draft.name = QStringLiteral("Interview & <Cut>");
    f.draft.duration = 4;
    // The audio flag has to be true for the clip's volume of 0.5 to reach the plan; a video with
    // the flag unset gets no volume.
    f.addAsset(1, AssetModelType::video, QStringLiteral("interview take.mov"), 10, true);
    f.addAsset(2, AssetModelType::audio, QStringLiteral("music.wav"), 30);
    auto clip = FCPXMLDraftFixture::segment(1, AssetModelType::video, 0, 3, 1);
    clip.sourceStart = 2;
    clip.volume = 0.5;
    clip.opacityFadeIn = 0.5;
    auto music = FCPXMLDraftFixture::segment(2, AssetModelType::audio, 0, 4, 2);
    music.audioFadeOut = 1;
    auto title = FCPXMLDraftFixture::text(3, 1, 2, QStringLiteral("Hello \"World\""));
    title.transform.transformY = 0.5;
    title.borderWidth = 4;
    f.addTrack(10, AssetModelType::video, QStringLiteral("Main"), {clip});
    f.addTrack(11, AssetModelType::audio, QStringLiteral("Music"), {music});
    f.addTrack(12, AssetModelType::text, QStringLiteral("Titles"), {title});
}

// Shared by the three caption cases, which differ only in the mode they export with. The prepared
// overlay is handed over in each of them, so the mode alone decides how the caption is written.
void captions(FCPXMLDraftFixture &f, FCPXMLAssetPreparationResult &prepared)
{
    f.draft.duration = 3;
    f.addAsset(1, AssetModelType::video, QStringLiteral("main.mov"), 10);
    f.addTrack(10, AssetModelType::video, QStringLiteral("Main"), {FCPXMLDraftFixture::segment(1, AssetModelType::video, 0, 3, 1)});
    // The two groups split the three words by index with both ends included: words 0 to 1 on the
    // left, word 2 in the centre.
    const auto words = FCPXMLDraftFixture::caption(2, 0.5, 2, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, 0.5,
                                                   {{idOf(50), 0, 1, CaptionRenderGroupAlignment::left},
                                                    {idOf(51), 2, 2, CaptionRenderGroupAlignment::center}});
    f.addTrack(11, AssetModelType::caption, QStringLiteral("Captions"), {words});
    const QString overlay = f.mediaPath(QStringLiteral("Caption Overlay.mov"));
    // Opening for writing creates an empty file, so the overlay's URL names one that exists.
    QFile file(overlay);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    // The key has to be the caption segment's own ID, 2, since that is how the overlay is found;
    // its duration is the segment's 2 s.
    prepared.captionOverlaysBySegmentID.insert(idOf(2), {idOf(2), QStringLiteral("Quorvel Caption Overlay 00000000"), QUrl::fromLocalFile(overlay),
                                                         2, true, false, false});
}

// The cut is at 2 s, and 0.4 s at 25 fps makes a transition of 10 frames. Both clips start 5 s
// into 20 s sources, which leaves spare material on either side of the cut for the overlap.
void dissolve(FCPXMLDraftFixture &f, FCPXMLAssetPreparationResult &)
{
    f.draft.fps = 25;
    f.draft.duration = 4;
    f.addAsset(1, AssetModelType::video, QStringLiteral("a.mov"), 20);
    f.addAsset(2, AssetModelType::video, QStringLiteral("b.mov"), 20);
    auto first = FCPXMLDraftFixture::segment(1, AssetModelType::video, 0, 2, 1);
    first.sourceStart = 5;
    first.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 0.4};
    auto second = FCPXMLDraftFixture::segment(2, AssetModelType::video, 2, 2, 2);
    second.sourceStart = 5;
    // At double speed 2 s on the timeline use 4 s of source, from 5 s to 9 s.
    second.speed = 2;
    f.addTrack(10, AssetModelType::video, QStringLiteral("Main"), {first, second});
}

// A 1.2 s GIF under a 3 s segment has to play two and a half times, so the last pass is cut short.
void loopingSticker(FCPXMLDraftFixture &f, FCPXMLAssetPreparationResult &)
{
    f.draft.duration = 3;
    f.addAsset(1, AssetModelType::video, QStringLiteral("main.mov"), 10);
    f.addAsset(2, AssetModelType::sticker, QStringLiteral("spin.gif"), 1.2);
    auto sticker = FCPXMLDraftFixture::segment(2, AssetModelType::sticker, 0, 3, 2);
    sticker.transform.scaleX = 0.5;
    sticker.transform.scaleY = 0.5;
    f.addTrack(10, AssetModelType::video, QStringLiteral("Main"), {FCPXMLDraftFixture::segment(1, AssetModelType::video, 0, 3, 1)});
    f.addTrack(11, AssetModelType::sticker, QStringLiteral("Stickers"), {sticker});
}

// The name selects the golden file and, without its hyphens, names the test. Rows that leave out
// the caption mode get styled titles.
struct GoldenCase {
    const char *name;
    std::function<void(FCPXMLDraftFixture &, FCPXMLAssetPreparationResult &)> setUp;
    CaptionsMode captions = CaptionsMode::styledTitles;
};

const GoldenCase goldenCases[] = {
    {"video-audio-title", videoAudioTitle},
    {"captions-styled", captions, CaptionsMode::styledTitles},
    {"captions-native", captions, CaptionsMode::nativeCaptions},
    {"captions-overlay", captions, CaptionsMode::faithfulOverlay},
    {"dissolve", dissolve},
    {"looping-sticker", loopingSticker},
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// GoldenCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.name;
}

QString goldenPath(const char *name)
{
    return quorvel::testing::sourceDir() + QStringLiteral("/tests/Quorvel/editor/services/fcpxml-export/writer/golden/") + QString::fromLatin1(name)
           + QStringLiteral(".fcpxml");
}

class FCPXMLGoldenDocumentTest : public ::testing::TestWithParam<GoldenCase> {};

// Each fixture project's document is valid FCPXML 1.14 and matches its golden document. With
// QUORVEL_UPDATE_GOLDEN set the golden documents are rewritten instead (review the diff).
TEST_P(FCPXMLGoldenDocumentTest, MatchesItsGoldenDocumentAndTheDTD)
{
    const GoldenCase &c = GetParam();
    FCPXMLDraftFixture fixture;
    FCPXMLAssetPreparationResult prepared;
    // Has to run before the plan is built, as the fixture and the prepared media are empty until
    // then.
    c.setUp(fixture, prepared);
    FCPXMLSemanticExportOptions options;
    options.captions = c.captions;
    const FCPXMLSemanticPlan plan = Plan::build(fixture.draft, options, {.preparedMedia = prepared});
    const QByteArray document = FCPXMLSemanticWriter::write(plan);

    EXPECT_TRUE(document.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << document.left(60).toStdString();
    EXPECT_EQ(quorvel::testing::dtdProblems(document), "");
    const QString canonical = quorvel::testing::canonicalFCPXML(document, fixture.media.path());
    QFile golden(goldenPath(c.name));
    // The checks above have already run, so an update run still reports DTD problems, but they are
    // EXPECTs and do not keep the file from being rewritten. The early return means that nothing
    // is compared in such a run.
    if (qEnvironmentVariableIsSet("QUORVEL_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(canonical.toUtf8());
        return;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    // The golden document is parsed without blank nodes and formatted afresh, so its own
    // indentation does not matter.
    const XmlDocument expected = XmlDocument::parse(golden.readAll(), {.keepBlankNodes = false});
    EXPECT_EQ(canonical.toStdString(), expected.toBytes({.format = true}).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FCPXMLGoldenDocumentTest, ::testing::ValuesIn(goldenCases),
                         [](const auto &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             // GoogleTest does not accept hyphens in test names, so
                             // "captions-styled" becomes "captionsstyled". Names must still differ
                             // once the hyphens are gone.
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

} // namespace

namespace {

// A title's font and stroke colours as the written document holds them: the colour the table
// names, its opacity times the title's font alpha (0.5) and the border's (1); a text that is no
// colour is white.
TEST(FCPXMLTitleColours, TheDocumentHoldsTheColourTheTableNames)
{
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        SCOPED_TRACE(c.name);
        FCPXMLDraftFixture fixture;
        fixture.draft.duration = 2;
        fixture.addAsset(1, AssetModelType::video, QStringLiteral("clip.mov"), 10);
        auto title = FCPXMLDraftFixture::text(2, 0, 2, QStringLiteral("Hi"));
        title.fontColorHex = c.text;
        title.fontAlpha = 0.5;
        // Set explicitly so that the stroke goes through its own colour text and not the fallback
        // to the font colour. The width must be above 0 as well, or no strokeColor would be
        // written.
        title.borderColorHex = c.text;
        title.borderWidth = 2;
        fixture.addTrack(10, AssetModelType::video, QStringLiteral("Main"), {FCPXMLDraftFixture::segment(1, AssetModelType::video, 0, 2, 1)});
        fixture.addTrack(11, AssetModelType::text, QStringLiteral("Titles"), {title});
        const QByteArray document = FCPXMLSemanticWriter::write(Plan::build(fixture.draft, {}, {}));
        const XmlDocument xml = XmlDocument::parse(document, {.keepBlankNodes = false});
        const std::vector<xmlNodePtr> styles = xml.select(QStringLiteral("//text-style-def/text-style"));
        // Exactly one style is expected, and front() below needs it.
        ASSERT_EQ(styles.size(), 1u) << document.toStdString();
        const QColor colour = c.colour.value_or(QColor(Qt::white));
        // Each channel is divided by 255 and the given opacity is multiplied by the colour's own
        // alpha: opaque red gives "1 0 0 0.5" for the font and "1 0 0 1" for the stroke. Using
        // formatNumber gives the expected text the same rounding as the number text tested
        // elsewhere.
        const auto written = [&colour](double alpha) {
            return QStringList{Plan::formatNumber(colour.red() / 255.0), Plan::formatNumber(colour.green() / 255.0),
                               Plan::formatNumber(colour.blue() / 255.0), Plan::formatNumber(alpha * colour.alpha() / 255.0)}
                .join(u' ');
        };
        EXPECT_EQ(Xml::attribute(styles.front(), "fontColor"), written(0.5));
        EXPECT_EQ(Xml::attribute(styles.front(), "strokeColor"), written(1));
    }
}

} // namespace
