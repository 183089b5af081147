/*
 * Checks the semantic writer by feeding it plans and asserting on the FCPXML that comes out. Most
 * tests assemble a plan by hand from the small builders below, write it, parse the bytes back and
 * query the tree with XPath, so they pin element order, attribute order and exact rational times.
 * The tests on the draft fixture at the end start from a draft instead and go through the plan
 * builder first, which covers both stages together. Several tests also run the bytes through a DTD
 * check, which needs the resources that the clips refer to. Node pointers belong to the parsed
 * document, so that document has to outlive them.
 */
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuilder.h"
#include "tests/Quorvel/editor/services/fcpxml-export/writer/FCPXMLWriterTestSupport.h"

#include <QImage>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;
namespace Writer = quorvel::FCPXMLSemanticWriter;

namespace {

using quorvel::testing::FCPXMLDraftFixture;
using quorvel::testing::idOf;
using Item = FCPXMLSemanticPlan::TimelineItem;
using Story = FCPXMLSemanticPlan::StoryElement;
using Track = FCPXMLSemanticPlan::Track;

// The 300-frame length is what many expected values rest on: 300/25s for the gap at 25 fps, or a
// tail gap that starts when the clips end early. The plan has no tracks and no resources, and the
// width stays 1920 whatever height is passed.
FCPXMLSemanticPlan emptyPlan(int fps = 30, int height = 1080)
{
    FCPXMLSemanticPlan plan;
    plan.sequenceName = QStringLiteral("Plan");
    plan.width = 1920;
    plan.height = height;
    plan.fps = fps;
    plan.durationFrames = 300;
    return plan;
}

// The name and the note carry n so that a test can find one clip by name in the output. The
// resource id is only a reference: a plan that is checked against the DTD must also hold a
// resource with that id. The duration is left for storyAt() to fill in.
Story clipStory(int n, Story::Kind kind = Story::Kind::assetClip)
{
    Story story;
    story.id = QStringLiteral("story-%1").arg(n);
    story.segmentID = idOf(n);
    story.kind = kind;
    story.name = QStringLiteral("Clip %1").arg(n);
    story.resourceID = QStringLiteral("r2");
    story.videoRole = QStringLiteral("video");
    story.note = QStringLiteral("note %1").arg(n);
    return story;
}

// The movie that clipStory() shows ("r2").
FCPXMLSemanticPlan::Resource movieResource(const QString &id = QStringLiteral("r2"))
{
    FCPXMLSemanticPlan::Resource movie;
    movie.id = id;
    movie.name = QStringLiteral("movie.mov");
    movie.url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/movie.mov"));
    movie.durationFrames = 300;
    movie.hasVideo = true;
    return movie;
}

// Writes the duration into the story before moving it into the item, so both records agree on the
// length. The third field stays empty, so the writer has to work out the offset text from the
// frame number; a transition item in a later test supplies that text itself.
Item storyAt(qint64 offset, qint64 duration, Story story)
{
    story.durationFrames = duration;
    return {Item::Kind::story, offset, std::nullopt, duration, std::move(story), std::nullopt, std::nullopt};
}

// The number n gives the id and the name, while the lane is separate. Tests can therefore list
// tracks in an order that differs from their lanes.
Track track(int n, qint64 lane, QList<Item> items, AssetModelType type = AssetModelType::video)
{
    return {idOf(n), QStringLiteral("Track %1").arg(n), type, lane, 0, std::move(items)};
}

// Blank nodes are dropped so that whitespace between elements does not turn into text nodes in the
// tree.
XmlDocument written(const FCPXMLSemanticPlan &plan)
{
    return XmlDocument::parse(Writer::write(plan), {.keepBlankNodes = false});
}

// Reads the first match only. A missing element or attribute comes back as a readable placeholder,
// so the expectation fails with a clear message and a null node is not touched. Two lookups that
// miss in the same way return equal strings, so a comparison between two lookups needs something
// else to show that the value is there.
QString attribute(const XmlDocument &document, const QString &xpath, const char *name)
{
    const auto nodes = document.select(xpath);
    if (nodes.empty())
        return QStringLiteral("<no element>");
    return Xml::attribute(nodes.front(), name).value_or(QStringLiteral("<no attribute>"));
}

// Names come in document order, so comparing the list checks the sequence of the children as well
// as their presence. The DTD fixes that sequence for many elements.
QStringList childNames(xmlNodePtr node)
{
    QStringList names;
    for (xmlNodePtr child : Xml::childElements(node))
        names.append(Xml::name(child));
    return names;
}

// Walks libxml2's linked list of attributes, which follows the order in the document. XML gives
// attribute order no meaning, so comparisons with this list pin the writer's own output order. The
// node must be an element, since other node types do not have this list.
QStringList attributeNames(xmlNodePtr node)
{
    QStringList names;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        names.append(QString::fromUtf8(reinterpret_cast<const char *>(a->name)));
    return names;
}

// At 25 fps one frame lasts 100/2500s, which is 1/25 of a second, and the format's name joins the
// height and the rate.
TEST(FCPXMLSemanticWriterTest, AnEmptyPlanHasTheSkeletonAndTheSequenceFormatAlone)
{
    FCPXMLSemanticPlan plan = emptyPlan(25);
    plan.tracks = {track(1, 1, {})};
    const QByteArray bytes = Writer::write(plan);
    // The output carries no document type of its own, so the DTD check at the end of this test
    // cannot depend on one being declared in the bytes.
    EXPECT_FALSE(bytes.contains("<!DOCTYPE"));
    const XmlDocument document = XmlDocument::parse(bytes, {.keepBlankNodes = false});
    EXPECT_EQ(childNames(document.select(QStringLiteral("/fcpxml/resources")).front()), QStringList{"format"});
    EXPECT_EQ(attribute(document, QStringLiteral("//format"), "name"), QStringLiteral("FFVideoFormat1080p25"));
    EXPECT_EQ(attribute(document, QStringLiteral("//format"), "frameDuration"), QStringLiteral("100/2500s"));
    const xmlNodePtr sequence = document.select(QStringLiteral("//sequence")).front();
    EXPECT_EQ(attributeNames(sequence), (QStringList{"format", "duration", "tcStart", "tcFormat", "audioLayout", "audioRate"}));
    EXPECT_EQ(attribute(document, QStringLiteral("//event"), "name"), QStringLiteral("Quorvel Imports"));
    // The empty primary track leaves one gap of the whole length.
    EXPECT_EQ(attribute(document, QStringLiteral("//spine/gap"), "duration"), QStringLiteral("300/25s"));
    // Writing the same plan again gives another project uid, so two exports cannot be compared
    // byte for byte. If the uid were missing, both lookups would return the same placeholder and
    // this expectation would fail.
    EXPECT_NE(attribute(written(plan), QStringLiteral("//project"), "uid"), attribute(document, QStringLiteral("//project"), "uid"));
    EXPECT_EQ(quorvel::testing::dtdProblems(bytes), "");
}

// Three transitions join four clips. Two share an effect and the third has none, and one clip has
// a blur filter. The resources must then list the dissolve, the blur and the audio crossfade a
// single time, ordered by id.
TEST(FCPXMLSemanticWriterTest, EffectsAreWrittenOnceSortedWithTheAudioCrossfade)
{
    const auto dissolve = *FCPXMLNativeMappingRegistry::transitionMapping(QStringLiteral("Dissolve"));
    // A copy of the mapping without its effect stands for a transition that has nothing to refer
    // to in the resources.
    auto bare = dissolve;
    bare.effect.reset();
    // Four frames from 28 to 32 straddle the cut at frame 30. The item goes into the track twice,
    // which makes the same effect turn up twice and shows that it is still written as one
    // resource.
    Item transition{Item::Kind::transition, 28, QStringLiteral("28/30s"), 4, std::nullopt, dissolve.fcpName, dissolve};
    Item withoutEffect{Item::Kind::transition, 58, std::nullopt, 4, std::nullopt, std::nullopt, bare};
    Story filtered = clipStory(1);
    filtered.videoFilters = FCPXMLNativeMappingRegistry::videoFilterMappings({{VideoFilterModel::FilterType::blur, 0.5, std::nullopt}});
    // Stops the test here if the registry gives no mapping, because first() on an empty list is
    // undefined further down.
    ASSERT_EQ(filtered.videoFilters.size(), 1);
    FCPXMLSemanticPlan plan = emptyPlan();
    plan.tracks = {track(1, 1, {storyAt(0, 30, filtered), transition, storyAt(30, 30, clipStory(2)), transition, storyAt(60, 30, clipStory(3)),
                                withoutEffect, storyAt(90, 30, clipStory(4))})};
    const XmlDocument document = written(plan);
    QStringList effects;
    for (xmlNodePtr effect : document.select(QStringLiteral("//resources/effect")))
        effects.append(*Xml::attribute(effect, "id"));
    // The expected list is built from the registry's ids and then sorted, so the test does not
    // depend on how those ids are spelled or which of them comes first.
    QStringList sorted{dissolve.effect->id, filtered.videoFilters.first().effect.id, QStringLiteral("fx-transition-audio-crossfade")};
    std::sort(sorted.begin(), sorted.end());
    sorted.removeDuplicates();
    EXPECT_EQ(effects, sorted);
    const auto transitions = document.select(QStringLiteral("//spine/transition"));
    ASSERT_EQ(transitions.size(), 3);
    // A transition with an effect gets a video filter and an audio filter, and the audio one is
    // why the crossfade appears among the resources. The transition without an effect has no
    // children at all, but it still gets a name although its item supplies none.
    EXPECT_EQ(childNames(transitions[0]), (QStringList{"filter-video", "filter-audio"}));
    EXPECT_EQ(Xml::attribute(transitions[0], "offset"), QStringLiteral("28/30s"));
    EXPECT_EQ(childNames(transitions[2]), QStringList());
    EXPECT_EQ(Xml::attribute(transitions[2], "name"), QStringLiteral("Cross Dissolve"));
}

// Clip 1 asks for 31 frames but clip 2 starts at frame 30, so clip 1 is cut to 30/30s. The clips
// end at 40 + 260 = 300 while the plan lasts 360 frames, which leaves a gap of 60/30s at offset
// 300/30s.
TEST(FCPXMLSemanticWriterTest, ThePrimaryStorylineIsTrimmedAndEndsWithATailGap)
{
    FCPXMLSemanticPlan plan = emptyPlan();
    plan.durationFrames = 360;
    Story filtered = clipStory(3);
    filtered.videoFilters = FCPXMLNativeMappingRegistry::videoFilterMappings({{VideoFilterModel::FilterType::sharpen, 0.5, std::nullopt}});
    filtered.metadata = {{QStringLiteral("k"), QStringLiteral("v")}};
    filtered.sourceStartFrames = 10;
    // The second track has one clip at frame 100, inside the third clip of the first track, which
    // runs from 40 to 300. It therefore hangs from that clip, whose source start of 10 is what
    // makes local time differ from timeline time.
    plan.tracks = {track(1, 1, {storyAt(0, 31, clipStory(1)), storyAt(30, 10, clipStory(2)), storyAt(40, 260, filtered)}),
                   track(2, 2, {storyAt(100, 10, clipStory(4))})};
    const XmlDocument document = written(plan);
    const auto primary = Xml::childElements(document.select(QStringLiteral("//sequence/spine")).front());
    ASSERT_EQ(primary.size(), 4);
    EXPECT_EQ(Xml::attribute(primary[0], "duration"), QStringLiteral("30/30s"));
    EXPECT_EQ(attributeNames(primary[0]), (QStringList{"ref", "videoRole", "format", "name", "start", "duration", "offset"}));
    EXPECT_EQ(Xml::name(primary[3]), QStringLiteral("gap"));
    EXPECT_EQ(Xml::attribute(primary[3], "offset"), QStringLiteral("300/30s"));
    EXPECT_EQ(Xml::attribute(primary[3], "duration"), QStringLiteral("60/30s"));
    // The connected clip lands inside its parent before its filters, at the parent's local time.
    EXPECT_EQ(childNames(primary[2]), (QStringList{"note", "asset-clip", "filter-video", "metadata"}));
    const xmlNodePtr connected = Xml::childElements(primary[2], "asset-clip").front();
    // The track was on lane 2 in the plan. Lanes are counted again from the primary storyline, so
    // the first track above it gets lane 1.
    EXPECT_EQ(Xml::attribute(connected, "lane"), QStringLiteral("1"));
    // Local time is the parent's source start plus the distance from the parent's timeline start:
    // 10 + (100 - 40) = 70 frames. Using the timeline offset directly would give 100/30s.
    EXPECT_EQ(Xml::attribute(connected, "offset"), QStringLiteral("70/30s"));
}

TEST(FCPXMLSemanticWriterTest, ThePrimaryTrackIsTheLowestFullFramePictureTrackWithoutOverlaps)
{
    Story quad = clipStory(9);
    quad.layoutPreset = VideoLayoutPreset::topLeftQuad;
    // The first clip runs to frame 12 and the second starts at 10, an overlap of two frames, which
    // is enough to rule the track out as primary.
    const QList<Item> overlapping{storyAt(0, 12, clipStory(1)), storyAt(10, 10, clipStory(2))};
    // The first clip runs from -1 to 10 and the second starts at 9. This overlap of one frame is
    // tolerated, as is the start before zero; the primary storyline trims such a frame away.
    const QList<Item> touching{storyAt(-1, 11, clipStory(3)), storyAt(9, 10, clipStory(4))};
    // The cases in order: the lower lane wins over the earlier place in the list; a track with a
    // real overlap is passed over for the one above it; a clip in a quarter-frame layout does not
    // fill the picture, so its track cannot be primary; neither a text track nor a video track on
    // a negative lane qualifies; a sticker track does.
    const struct {
        QList<Track> tracks;
        std::optional<int> primary;
    } cases[] = {
        {{track(1, 2, touching), track(2, 1, touching)}, 2},
        {{track(1, 1, overlapping), track(2, 2, touching)}, 2},
        {{track(1, 1, {storyAt(0, 10, quad)})}, std::nullopt},
        {{track(1, 1, touching, AssetModelType::text), track(2, -1, touching, AssetModelType::video)}, std::nullopt},
        {{track(1, 1, touching, AssetModelType::sticker)}, 1},
    };
    for (const auto &c : cases) {
        FCPXMLSemanticPlan plan = emptyPlan();
        plan.tracks = c.tracks;
        const auto primary = Writer::primaryTrack(plan);
        // Compares ids and not whole tracks, with an empty optional on both sides when no track
        // qualifies.
        EXPECT_EQ(primary ? std::optional(primary->id) : std::nullopt, c.primary ? std::optional(idOf(*c.primary)) : std::nullopt);
    }

    // With no primary track, one gap carries every track on its own lane.
    FCPXMLSemanticPlan plan = emptyPlan();
    // Neither track can be primary here: one holds a quarter-frame clip and the other is audio on
    // lane -1.
    plan.tracks = {track(1, 1, {storyAt(0, 10, quad)}), track(2, -1, {storyAt(5, 10, clipStory(5))}, AssetModelType::audio)};
    const XmlDocument document = written(plan);
    const auto gaps = document.select(QStringLiteral("//sequence/spine/gap"));
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(Xml::attribute(gaps[0], "name"), QStringLiteral("Quorvel Timeline"));
    const auto clips = Xml::childElements(gaps[0]);
    ASSERT_EQ(clips.size(), 2);
    // The lane below the storyline keeps its negative number. The offset of 5/30s equals the
    // timeline frame, because the carrying gap starts with the timeline.
    EXPECT_EQ(Xml::attribute(clips[1], "lane"), QStringLiteral("-1"));
    EXPECT_EQ(Xml::attribute(clips[1], "offset"), QStringLiteral("5/30s"));
}

// A transition joins neighbours within a storyline, so a track that contains one is written as a
// spine of its own, attached to a primary clip. Its lane and offset then sit on that spine and not
// on the separate clips.
TEST(FCPXMLSemanticWriterTest, TracksWithTransitionsBecomeSecondaryStorylines)
{
    const auto dissolve = *FCPXMLNativeMappingRegistry::transitionMapping(QStringLiteral("Dissolve"));
    // A caption shows no media, so the resource and video role set by clipStory() are taken away.
    // Without the reset the story would still point at the movie.
    Story native = clipStory(3, Story::Kind::caption);
    native.resourceID.reset();
    native.videoRole.reset();
    native.text = QStringLiteral("words");
    FCPXMLSemanticPlan plan = emptyPlan();
    plan.tracks = {track(1, 1, {storyAt(0, 300, clipStory(1))}),
                   track(2, 3, {storyAt(0, 30, clipStory(2)), {Item::Kind::transition, 25, std::nullopt, 10, std::nullopt, dissolve.fcpName, dissolve},
                                storyAt(30, 30, native)})};
    // The DTD check at the end needs the clips' reference to resolve, so the movie has to be in
    // the plan.
    plan.resources = {movieResource()};
    const XmlDocument document = written(plan);
    const auto storylines = document.select(QStringLiteral("//sequence/spine/asset-clip/spine"));
    ASSERT_EQ(storylines.size(), 1);
    EXPECT_EQ(attributeNames(storylines[0]), (QStringList{"name", "lane", "offset"}));
    EXPECT_EQ(Xml::attribute(storylines[0], "lane"), QStringLiteral("1")); // renumbered above the primary
    // The caption's place in the storyline is taken by a gap named Caption, which holds the
    // caption on lane 1 at offset 0s. The gap keeps the timing of the storyline while the caption
    // is attached to it.
    EXPECT_EQ(childNames(storylines[0]), (QStringList{"asset-clip", "transition", "gap"}));
    const xmlNodePtr caption = document.select(QStringLiteral("//spine/gap[@name='Caption']/caption")).front();
    EXPECT_EQ(Xml::attribute(caption, "lane"), QStringLiteral("1"));
    EXPECT_EQ(Xml::attribute(caption, "offset"), QStringLiteral("0s"));
    EXPECT_EQ(quorvel::testing::dtdProblems(Writer::write(plan)), "");
}

TEST(FCPXMLSemanticWriterTest, TimeMapsPlaceTheirPointsExactly)
{
    // In the first case the points cover source frames 90 to 150 between 3.2 s and 8 s, so 60
    // source frames take 120 output frames: half speed. The clip starts at 100/25s, which is 4 s
    // and 0.8 s after the first point; that is 10 source frames, so playback begins on source
    // frame 100. In the second case 48 source frames play within 24 output frames, which is double
    // speed. Times must match as exact fractions, hence 16/5s and not a rounded decimal.
    const struct {
        int fps;
        FCPXMLSemanticPlan::TimeMap map;
        QStringList points; // time, value, time, value
        QString start;
    } cases[] = {
        {25, {100, 100, 50, 10, 0}, {"16/5s", "90/25s", "8s", "150/25s"}, "100/25s"},
        {24, {24, 48, 48, 0, 0}, {"0s", "48/24s", "24/24s", "96/24s"}, "0s"},
    };
    for (const auto &c : cases) {
        Story story = clipStory(1);
        // The story repeats the source start that its map holds, so the two records do not
        // disagree about where the media begins.
        story.sourceStartFrames = c.map.sourceStartFrames;
        story.timeMap = c.map;
        FCPXMLSemanticPlan plan = emptyPlan(c.fps);
        // The clip occupies its retimed length on the timeline, not the number of source frames it
        // uses.
        plan.tracks = {track(1, 1, {storyAt(0, c.map.outputDurationFrames, story)})};
        const XmlDocument document = written(plan);
        QStringList points;
        for (xmlNodePtr point : document.select(QStringLiteral("//timeMap/timept"))) {
            points << *Xml::attribute(point, "time") << *Xml::attribute(point, "value");
            EXPECT_EQ(attributeNames(point), (QStringList{"time", "value", "interp"}));
        }
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(attribute(document, QStringLiteral("//spine/asset-clip"), "start"), c.start);
    }
}

// A caller that builds the plan and its clip field by field, in the records' order, gets them
// written as given.
TEST(FCPXMLSemanticWriterTest, APlanBuiltMemberwiseIsWrittenAsGiven)
{
    // The values are matched to members by position alone. Most of the gaps are std::nullopt,
    // which fits any optional member, so a member that is added or moved in the record can shift
    // values without a compile error. The expectations on start, duration, opacity, metadata and
    // note are what would show such a shift.
    const Story story{QStringLiteral("story-1"), idOf(1), Story::Kind::assetClip, std::nullopt, QStringLiteral("Clip"),
                      QStringLiteral("r2"), /* timeline start */ 0, /* source start */ 12, /* duration */ 48,
                      QStringLiteral("video"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      /* opacity */ 0.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt,
                      {{QStringLiteral("k"), QStringLiteral("v")}}, QStringLiteral("a note")};
    // The rate of 24 differs from the default of emptyPlan(), so times such as 96/24s and the
    // format name built from 720 and 24 show that the plan's own numbers are used.
    const FCPXMLSemanticPlan plan{QStringLiteral("Memberwise"), 1280, 720, 24, /* duration */ 96, {movieResource()}, {},
                                  {track(1, 1, {storyAt(0, 48, story)})}, false, {QStringLiteral("a warning")}};
    const XmlDocument document = written(plan);
    EXPECT_EQ(attribute(document, QStringLiteral("//project"), "name"), QStringLiteral("Memberwise"));
    EXPECT_EQ(attribute(document, QStringLiteral("//format"), "name"), QStringLiteral("FFVideoFormat720p24"));
    EXPECT_EQ(attribute(document, QStringLiteral("//sequence"), "duration"), QStringLiteral("96/24s"));
    const xmlNodePtr clip = document.select(QStringLiteral("//spine/asset-clip")).front();
    EXPECT_EQ(Xml::attribute(clip, "name"), QStringLiteral("Clip"));
    EXPECT_EQ(Xml::attribute(clip, "start"), QStringLiteral("12/24s"));
    EXPECT_EQ(Xml::attribute(clip, "duration"), QStringLiteral("48/24s"));
    // Only members that hold a value leave a trace: the opacity of 0.5 becomes adjust-blend, the
    // key and value become metadata, and the empty optionals write nothing.
    EXPECT_EQ(childNames(clip), (QStringList{"note", "adjust-blend", "metadata"}));
    EXPECT_EQ(attribute(document, QStringLiteral("//spine/asset-clip/adjust-blend"), "amount"), QStringLiteral("0.5"));
    EXPECT_EQ(attribute(document, QStringLiteral("//spine/asset-clip/metadata/md"), "key"), QStringLiteral("k"));
}

// The gain is 20 * log10(volume): 0.5 gives -6.0206 and 0.1 gives -20. Silence has no finite
// logarithm, so zero is written as the floor of -96dB. Full volume is still written, as 0dB.
TEST(FCPXMLSemanticWriterTest, VolumesAreWrittenInDecibels)
{
    const std::pair<double, const char *> cases[] = {{1, "0dB"}, {0.5, "-6.0206dB"}, {0.1, "-20dB"}, {0, "-96dB"}};
    for (const auto &[volume, text] : cases) {
        Story story = clipStory(1);
        story.volume = volume;
        FCPXMLSemanticPlan plan = emptyPlan();
        plan.tracks = {track(1, 1, {storyAt(0, 30, story)})};
        EXPECT_EQ(attribute(written(plan), QStringLiteral("//adjust-volume"), "amount"), QString::fromLatin1(text));
    }
}

// Title sizes are scaled by 1080 / height. At 720 the font grows from 54 to 81 and the stroke from
// -4 to -6; at 2160 both are halved; at 1080 they stay as they are. The sign of the stroke width
// is kept.
TEST(FCPXMLSemanticWriterTest, TitleSizesFollowTheFrameHeight)
{
    const struct {
        int height;
        QString fontSize;
        QString strokeWidth;
    } cases[] = {{720, "81", "-6"}, {2160, "27", "-2"}, {1080, "54", "-4"}};
    for (const auto &c : cases) {
        Story title = clipStory(1, Story::Kind::title);
        title.videoRole.reset();
        title.text = QStringLiteral("Hi");
        title.textStyle = FCPXMLSemanticPlan::TextStyle{QStringLiteral("Helvetica"), 54, QStringLiteral("1 1 1 1"),
                                                        SegmentTextAlignment::left, QStringLiteral("0 0 0 1"), -4};
        // The scale of 1.0000005 is close enough to 1 to count as no scaling, and the position
        // goes into a parameter of the title. Nothing is then left for adjust-transform, so the
        // element must be absent.
        title.transform = FCPXMLSemanticPlan::Transform{10, 20, 1.0000005, 1, 0};
        FCPXMLSemanticPlan plan = emptyPlan(30, c.height);
        plan.tracks = {track(1, 1, {storyAt(0, 30, title)}, AssetModelType::text)};
        const XmlDocument document = written(plan);
        EXPECT_EQ(attribute(document, QStringLiteral("//text-style-def/text-style"), "fontSize"), c.fontSize);
        EXPECT_EQ(attribute(document, QStringLiteral("//text-style-def/text-style"), "strokeWidth"), c.strokeWidth);
        // The styled text points at the style by id, so the two must match or the text would lose
        // its font. The size checks above already show that the definition exists.
        EXPECT_EQ(attribute(document, QStringLiteral("//text/text-style"), "ref"), attribute(document, QStringLiteral("//text-style-def"), "id"));
        EXPECT_EQ(attribute(document, QStringLiteral("//title/param[@name='Position']"), "value"), QStringLiteral("10 20"));
        EXPECT_EQ(attribute(document, QStringLiteral("//title/param[@name='Alignment']"), "value"), QStringLiteral("0 (Left)"));
        EXPECT_TRUE(document.select(QStringLiteral("//title/adjust-transform")).empty());
        EXPECT_EQ(attribute(document, QStringLiteral("//title"), "start"), QStringLiteral("3600s"));
    }

    // Without a style the alignment falls back to centre, no style definition is written, and the
    // words are the direct content of the text element.
    Story bare = clipStory(1, Story::Kind::title);
    bare.text = QStringLiteral("plain");
    FCPXMLSemanticPlan plan = emptyPlan();
    plan.tracks = {track(1, 1, {storyAt(0, 30, bare)}, AssetModelType::text)};
    const XmlDocument document = written(plan);
    EXPECT_EQ(attribute(document, QStringLiteral("//title/param[@name='Alignment']"), "value"), QStringLiteral("1 (Center)"));
    EXPECT_TRUE(document.select(QStringLiteral("//text-style-def")).empty());
    EXPECT_EQ(Xml::text(document.select(QStringLiteral("//title/text")).front()), QStringLiteral("plain"));
}

// One clip carries every kind of adjustment so that their order can be read off in one list. A
// second has an empty keyframe list and a fade without an opacity. A title and a caption follow,
// whose rules for position and font size differ.
TEST(FCPXMLSemanticWriterTest, AdjustmentsFollowTheNoteInTheirOrder)
{
    using Transform = FCPXMLSemanticPlan::Transform;
    Story clip = clipStory(1);
    clip.crop = FCPXMLSemanticPlan::Crop{0.1, 0.2, 0.3, 0.4};
    clip.conformMode = QStringLiteral("fit");
    clip.transform = Transform{10, -5, 2, 2, 30};
    clip.transformKeyframes = FCPXMLSemanticPlan::TransformKeyframes{{{0, Transform{10, -5, 2, 2, 30}}, {15, Transform{0, 0, 1.5, 1.5, 30}}}};
    clip.opacity = 0.5;
    clip.opacityFade = FCPXMLSemanticPlan::FadeEnvelope{12, std::nullopt, SegmentFadeCurve::easeIn};
    clip.volume = 1;
    Story unanimated = clipStory(2);
    unanimated.transform = Transform{10, -5, 2, 2, 30};
    // An empty set of keyframes is not the same as none: the optional holds a value, so the
    // animated form of the transform is written.
    unanimated.transformKeyframes = FCPXMLSemanticPlan::TransformKeyframes{};
    unanimated.opacityFade = FCPXMLSemanticPlan::FadeEnvelope{std::nullopt, 6, SegmentFadeCurve::linear};
    Story title = clipStory(3, Story::Kind::title);
    title.videoRole.reset();
    title.text = QStringLiteral("Hi");
    title.transform = Transform{10, 20, 2, 2, 0};
    Story caption = clipStory(4, Story::Kind::caption);
    caption.resourceID.reset();
    caption.videoRole.reset();
    caption.text = QStringLiteral("words");
    caption.textStyle = FCPXMLSemanticPlan::TextStyle{QStringLiteral("Helvetica"), 54, QStringLiteral("1 1 1 1"), SegmentTextAlignment::center,
                                                      std::nullopt, std::nullopt};
    // The height is not 1080 on purpose of the last checks: a scaled font would come out as 81
    // here, which makes the caption's unscaled 54 visible.
    FCPXMLSemanticPlan plan = emptyPlan(30, 720);
    plan.tracks = {track(1, 1, {storyAt(0, 30, clip), storyAt(30, 30, unanimated), storyAt(60, 240, clipStory(5))}),
                   track(2, 2, {storyAt(60, 30, title), storyAt(100, 30, caption)}, AssetModelType::text)};
    // "r2" is the Basic Title the title shows, "r3" the clips' movie.
    for (auto &item : plan.tracks[0].items)
        item.story->resourceID = QStringLiteral("r3");
    plan.resources = {movieResource(QStringLiteral("r3"))};
    plan.includesBasicTitleEffect = true;
    const QByteArray bytes = Writer::write(plan);
    EXPECT_EQ(quorvel::testing::dtdProblems(bytes), "");
    const XmlDocument document = XmlDocument::parse(bytes, {.keepBlankNodes = false});

    const xmlNodePtr animated = document.select(QStringLiteral("//spine/asset-clip[@name='Clip 1']")).front();
    EXPECT_EQ(childNames(animated), (QStringList{"note", "adjust-crop", "adjust-conform", "adjust-transform", "adjust-blend", "adjust-volume"}));
    EXPECT_EQ(attributeNames(Xml::childElements(Xml::childElements(animated, "adjust-crop").front(), "crop-rect").front()),
              (QStringList{"left", "top", "right", "bottom"}));
    const xmlNodePtr transform = Xml::childElements(animated, "adjust-transform").front();
    // Position and scale are animated and so move into parameters. Rotation has no animation here
    // and stays a plain attribute.
    EXPECT_EQ(attributeNames(transform), QStringList{"rotation"});
    QStringList keyframes;
    for (xmlNodePtr keyframe : document.select(QStringLiteral("param/keyframeAnimation/keyframe"), transform))
        keyframes.append(*Xml::attribute(keyframe, "time") + u' ' + *Xml::attribute(keyframe, "value") + u' ' + *Xml::attribute(keyframe, "curve"));
    // XPath returns the keyframes in document order, so both position points come first and then
    // both scale points. Frame 15 at 30 fps is 15/30s.
    EXPECT_EQ(keyframes, (QStringList{"0s 10 -5 linear", "15/30s 0 0 linear", "0s 2 2 linear", "15/30s 1.5 1.5 linear"}));
    const xmlNodePtr blend = Xml::childElements(animated, "adjust-blend").front();
    EXPECT_EQ(Xml::attribute(blend, "amount"), QStringLiteral("0.5"));
    const auto fadeIn = document.select(QStringLiteral("param[@name='amount']/fadeIn"), blend);
    ASSERT_EQ(fadeIn.size(), 1);
    EXPECT_EQ(attributeNames(fadeIn.front()), (QStringList{"type", "duration"}));
    EXPECT_EQ(Xml::attribute(fadeIn.front(), "type"), QStringLiteral("easeIn"));
    EXPECT_EQ(Xml::attribute(fadeIn.front(), "duration"), QStringLiteral("12/30s"));
    EXPECT_EQ(attribute(document, QStringLiteral("//spine/asset-clip[@name='Clip 1']/adjust-volume"), "amount"), QStringLiteral("0dB"));

    // An empty keyframe list still writes both parameters; a fade alone writes no amount.
    const xmlNodePtr still = document.select(QStringLiteral("//spine/asset-clip[@name='Clip 2']")).front();
    const auto params = document.select(QStringLiteral("adjust-transform/param"), still);
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(Xml::attribute(params[0], "name"), QStringLiteral("position"));
    EXPECT_EQ(childNames(params[1]), QStringList{"keyframeAnimation"});
    EXPECT_TRUE(Xml::childElements(Xml::childElements(params[1]).front()).empty());
    EXPECT_EQ(attributeNames(Xml::childElements(still, "adjust-blend").front()), QStringList());

    // A title places itself through its Position parameter; its transform keeps only scale and
    // rotation. A caption's font size is never scaled to the frame height.
    const xmlNodePtr titleElement = document.select(QStringLiteral("//title")).front();
    // The three parameters and the text come before the note in a title, while in an asset clip
    // the note comes first. No style definition appears because this title has no style.
    EXPECT_EQ(childNames(titleElement), (QStringList{"param", "param", "param", "text", "note", "adjust-transform"}));
    // The scale of 2 makes adjust-transform necessary. Its position is written as zero because the
    // Position parameter already moves the title; repeating 10 20 here would move it twice.
    EXPECT_EQ(attribute(document, QStringLiteral("//title/adjust-transform"), "position"), QStringLiteral("0 0"));
    EXPECT_EQ(attribute(document, QStringLiteral("//title/adjust-transform"), "scale"), QStringLiteral("2 2"));
    EXPECT_EQ(attribute(document, QStringLiteral("//title/param[@name='Position']"), "value"), QStringLiteral("10 20"));
    EXPECT_EQ(attribute(document, QStringLiteral("//caption/text-style-def/text-style"), "fontSize"), QStringLiteral("54"));
    EXPECT_EQ(attribute(document, QStringLiteral("//caption"), "start"), QStringLiteral("0s"));
}

// The metadata block is appended after a newline, with one indented key=value line per entry in
// list order. The newline is added even if the note is empty, so the text then begins with a line
// break.
TEST(FCPXMLSemanticWriterTest, NotesCarryTheMetadataOfElementsWithoutAMetadataElement)
{
    Story story = clipStory(1);
    story.note = QStringLiteral("hello");
    EXPECT_EQ(Writer::noteText(story), QStringLiteral("hello"));
    story.metadata = {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
    EXPECT_EQ(Writer::noteText(story), QStringLiteral("hello\nquorvel.metadata:\n  a=1\n  b=2"));
    story.note.clear();
    EXPECT_TRUE(Writer::noteText(story).startsWith(QStringLiteral("\nquorvel.metadata:")));
}

// The first event clip refers to a still in the plan and takes that still's image format. The
// second refers to r9, which the plan does not contain, so it is written without a format
// attribute.
TEST(FCPXMLSemanticWriterTest, EventClipsTakeTheirFormatFromTheirResource)
{
    FCPXMLSemanticPlan plan = emptyPlan();
    plan.tracks = {track(1, 1, {})};
    FCPXMLSemanticPlan::Resource still;
    still.id = QStringLiteral("r2");
    still.name = QStringLiteral("still.png");
    still.url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/still.png"));
    still.hasVideo = true;
    still.isStill = true;
    plan.resources = {still};
    // The first entry ends with an id and gets metadata beside its note; the second has none and
    // gets the note alone.
    plan.eventClips = {{QStringLiteral("r2"), QStringLiteral("still.png"), 0, 150, true, false, false, idOf(7)},
                       {QStringLiteral("r9"), QStringLiteral("song.wav"), 0, 90, false, true, false, std::nullopt}};
    const XmlDocument document = written(plan);
    const auto clips = document.select(QStringLiteral("//event/asset-clip"));
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ(Xml::attribute(clips[0], "format"), QStringLiteral("r2-imgfmt"));
    EXPECT_EQ(childNames(clips[0]), (QStringList{"note", "metadata"}));
    EXPECT_EQ(attributeNames(clips[1]), (QStringList{"name", "ref", "start", "duration", "audioRole"}));
    EXPECT_EQ(childNames(clips[1]), QStringList{"note"});
    // An unreadable still is taken as 1920 by 1080.
    EXPECT_EQ(attribute(document, QStringLiteral("//format[@id='r2-imgfmt']"), "width"), QStringLiteral("1920"));
    // A still has no length of its own, so its asset lasts 0s even though the event clip that
    // shows it lasts 150 frames.
    EXPECT_EQ(attribute(document, QStringLiteral("//asset[@id='r2']"), "duration"), QStringLiteral("0s"));
}

// Joins the test framework's fixture with the draft fixture, which supplies the draft and the
// helpers that add assets, tracks and segments to it. A test fills the draft first and calls
// export_() last, since the plan is built from the draft as it stands at that moment.
class FCPXMLWrittenDraftTest : public ::testing::Test, protected FCPXMLDraftFixture {
protected:
    // Without an argument the plan is built with no snapshots. The trailing underscore is needed
    // because export is a reserved word in C++.
    QByteArray export_(const AssetSnapshotManager *snapshots = nullptr)
    {
        return Writer::write(Plan::build(draft, {}, {.snapshots = snapshots}));
    }
};

// Markup characters have to come back unchanged after parsing. The control characters 0x01, 0x1B
// and 0x07 are not allowed in XML 1.0 even as character references, so they are dropped, which
// turns "e", 0x01, "f" into "ef". The quote, ampersand and angle bracket in the track's name do
// not reach the role either.
TEST_F(FCPXMLWrittenDraftTest, ATitleWithMarkupAndControlCharactersStaysValid)
{
    const QString words = QStringLiteral("a < b & \"c\" 'd' ]]> e") + QChar(0x01) + QStringLiteral("f") + QChar(0x1B);
    addTrack(1, AssetModelType::text, QStringLiteral("Titles \"&<"), {text(1, 0, 2, words)});
    draft.name = QStringLiteral("Name") + QChar(0x07);
    const QByteArray document = export_();
    EXPECT_EQ(quorvel::testing::dtdProblems(document), "");
    const XmlDocument parsed = XmlDocument::parse(document);
    EXPECT_EQ(Xml::text(parsed.select(QStringLiteral("//title/text/text-style")).front()), QStringLiteral("a < b & \"c\" 'd' ]]> ef"));
    EXPECT_EQ(attribute(parsed, QStringLiteral("//project"), "name"), QStringLiteral("Name"));
    EXPECT_EQ(attribute(parsed, QStringLiteral("//title"), "role"), QStringLiteral("titles.Titles"));
}

// Two asset records with different ids share one file name. They are merged into a single asset,
// both timeline clips refer to it as r2, and the event lists it once.
TEST_F(FCPXMLWrittenDraftTest, OneFileUsedByTwoClipsIsOneAsset)
{
    addAsset(1, AssetModelType::video, QStringLiteral("shared clip.mov"));
    addAsset(2, AssetModelType::video, QStringLiteral("shared clip.mov"));
    addTrack(1, AssetModelType::video, QStringLiteral("Main"),
             {segment(1, AssetModelType::video, 0, 1, 1), segment(2, AssetModelType::video, 1, 1, 2)});
    const XmlDocument document = XmlDocument::parse(export_());
    const auto assets = document.select(QStringLiteral("//resources/asset"));
    ASSERT_EQ(assets.size(), 1);
    const QString src = *Xml::attribute(Xml::childElements(assets[0], "media-rep").front(), "src");
    // The source is a URL and not a plain path, so the space in the file name must appear as %20.
    EXPECT_TRUE(src.startsWith(QStringLiteral("file:///"))) << src.toStdString();
    EXPECT_TRUE(src.endsWith(QStringLiteral("/shared%20clip.mov"))) << src.toStdString();
    EXPECT_EQ(document.select(QStringLiteral("//spine/asset-clip[@ref='r2']")).size(), 2);
    EXPECT_EQ(document.select(QStringLiteral("//event/asset-clip")).size(), 1);
}

TEST_F(FCPXMLWrittenDraftTest, AnExportReadFromASnapshotNamesTheSnapshot)
{
    addAsset(1, AssetModelType::image, QStringLiteral("picture.png"), 0);
    addTrack(1, AssetModelType::image, QStringLiteral("Pictures"), {segment(1, AssetModelType::image, 0, 2, 1)});
    const QString clone = mediaPath(QStringLiteral("snapshot-clone.png"));
    // The clone must exist on disk under a name other than the asset's, so that the exported
    // source shows which of the two files was chosen.
    ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(clone));
    AssetSnapshotManager snapshots(QUuid::createUuid());
    // The snapshot is stored under the asset's own id, and that id links the clone to the picture
    // used by the segment.
    snapshots.retainSnapshot(idOf(1), clone);
    const XmlDocument document = XmlDocument::parse(export_(&snapshots));
    const QString src = attribute(document, QStringLiteral("//media-rep"), "src");
    EXPECT_EQ(src, QString::fromUtf8(QUrl::fromLocalFile(clone).toEncoded()));
    // A single media-rep shows that the snapshot replaces the original file and is not listed next
    // to it.
    EXPECT_EQ(document.select(QStringLiteral("//media-rep")).size(), 1);
}

TEST_F(FCPXMLWrittenDraftTest, AStillsImageFormatHasThePictureSize)
{
    addAsset(1, AssetModelType::image, QStringLiteral("picture.png"), 0);
    // The picture has to be on disk before the export, because its size is read from the file. The
    // size of 64 by 48 differs from the 1920 by 1080 used for an unreadable still, so the fallback
    // cannot pass by chance.
    ASSERT_TRUE(QImage(64, 48, QImage::Format_RGB32).save(mediaPath(QStringLiteral("picture.png"))));
    addTrack(1, AssetModelType::image, QStringLiteral("Pictures"), {segment(1, AssetModelType::image, 0, 2, 1)});
    const XmlDocument document = XmlDocument::parse(export_());
    EXPECT_EQ(attribute(document, QStringLiteral("//format[@id='r2-imgfmt']"), "width"), QStringLiteral("64"));
    EXPECT_EQ(attribute(document, QStringLiteral("//format[@id='r2-imgfmt']"), "height"), QStringLiteral("48"));
    // A still in the storyline is written as a video element that starts at 3600s, the same start
    // that titles get.
    EXPECT_EQ(attribute(document, QStringLiteral("//spine/video"), "start"), QStringLiteral("3600s"));
}

} // namespace
