/*
 * Checks how caption segments become story elements of an FCPXML plan, once as styled titles and
 * once as native captions. The tests build a segment with the inherited draft fixture, pass it
 * with a shared track and a running counter to the planning functions, and compare the returned
 * stories. The counter is an in-out argument: it supplies the number in the story id and moves on
 * by one per story, so the order of calls within a test decides the expected ids. Export errors
 * are caught by a helper and compared as values.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLCaptionStories.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "tests/Quorvel/editor/services/fcpxml-export/FCPXMLDraftFixture.h"

#include <gtest/gtest.h>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;

namespace {

using quorvel::testing::idOf;
using Story = FCPXMLSemanticPlan::StoryElement;
using Group = CaptionRenderGroupModel;

// The fixture's caption() gives word i the span from 0.5 * i to 0.5 * (i + 1) seconds, so these
// have indices 0 to 4 and "d" starts at 1.5 s.
const QStringList fiveWords{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};

// GoogleTest builds a new object for each test, so a changed draft, such as another fps, does not
// reach the next one. The track is handed to the planning calls directly and does not join the
// draft's timeline; its dotted name and z-index 3 reappear in the expected role and note.
class FCPXMLCaptionStoriesTest : public ::testing::Test, protected quorvel::testing::FCPXMLDraftFixture {
protected:
    TrackRowModel track = TrackRowModel::make(idOf(90), AssetModelType::caption, QStringLiteral("Subs.1"), 3);

    // Answers with a marker rather than an empty string, so a missing key can be told from one
    // written with an empty value. With duplicate keys the first entry wins.
    static QString metadataValue(const Story &story, const QString &key)
    {
        for (const auto &entry : story.metadata) {
            if (entry.key == key)
                return entry.value;
        }
        return QStringLiteral("<none>");
    }

    // Runs the callable and returns the export error it threw, or nullopt if it finished.
    // Exceptions of other types pass through and fail the test.
    template <class Build>
    std::optional<FCPXMLExportError> failure(Build build)
    {
        try {
            build();
        } catch (const FCPXMLExportError &error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(FCPXMLCaptionStoriesTest, RenderGroupsAreClampedToTheWords)
{
    // Both indices are inclusive. Against words 0 to 4, -3..99 shrinks to 0..4; 2..1 ends before
    // it starts, so the end is raised to 2 and one word remains; 5..7 begins beyond the last word
    // and fails.
    const struct {
        qint64 start;
        qint64 end;
        std::optional<std::pair<QString, QString>> span; // clamped start and end, or a failure
        QString text;
    } cases[] = {
        {-3, 99, std::pair{QStringLiteral("0"), QStringLiteral("4")}, QStringLiteral("a b c d e")},
        {2, 1, std::pair{QStringLiteral("2"), QStringLiteral("2")}, QStringLiteral("c")},
        {5, 7, std::nullopt, {}},
    };
    const SegmentModel segment = caption(1, 0, 3, fiveWords);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        const Group group{idOf(50), c.start, c.end, CaptionRenderGroupAlignment::center};
        for (const bool native : {false, true}) {
            qint64 counter = 4;
            // Holds the counter by reference, so the checks below see what the call did to it, and
            // delays the call so that failure() can run it inside its try block.
            const auto build = [&] {
                return native ? Plan::nativeCaptionStory(segment, group, 0, track, draft, counter)
                              : Plan::captionTitleStory(segment, group, 0, track, draft, counter);
            };
            if (!c.span) {
                const auto error = failure(build);
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind(), FCPXMLExportError::Kind::invalidSegmentTiming);
                EXPECT_EQ(counter, 4); // a failing group takes no number
                continue;
            }
            const auto result = build();
            EXPECT_EQ(counter, 5);
            EXPECT_EQ(result.story.id, QStringLiteral("story-4"));
            EXPECT_EQ(metadataValue(result.story, QStringLiteral("com.quorvel.caption-word-start-index")), c.span->first);
            EXPECT_EQ(metadataValue(result.story, QStringLiteral("com.quorvel.caption-word-end-index")), c.span->second);
            if (native) {
                EXPECT_EQ(result.story.text, c.text);
            }
        }
    }
}

TEST_F(FCPXMLCaptionStoriesTest, StartsRoundHalvesAwayFromZeroAndLastAtLeastAFrame)
{
    // By hand: 2.51 s at 30 fps is 75.3, so frame 75, and 0.49 s is 14.7, so 15 frames. At 25 fps,
    // 0.5 s is 12.5 and goes up to 13, and 0.3 s is 7.5 and goes up to 8.
    const struct {
        qint64 fps;
        double targetStart;
        double wordStart;
        double wordEnd;
        qint64 startFrames;
        qint64 durationFrames;
        qint64 sourceStartFrames; // of a native caption
    } cases[] = {
        {30, 2.0, 0.51, 1.0, 75, 15, 15},
        {25, 0.5, 0, 1, 13, 25, 0},
        {25, 0, 0.3, 0.3, 8, 1, 8}, // a word without length still shows for a frame
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.startFrames);
        draft.fps = c.fps;
        SegmentModel segment = caption(1, c.targetStart, 3, {QStringLiteral("word")});
        // Word times count from the segment's start, not the timeline's, so the first row begins
        // at 2.0 + 0.51 s. This replaces the 0 to 0.5 s span set by the fixture.
        segment.caption->words[0].start = c.wordStart;
        segment.caption->words[0].end = c.wordEnd;
        qint64 counter = 1;
        const auto titles = Plan::captionTitleStories(segment, track, draft, counter);
        ASSERT_EQ(titles.size(), 1);
        EXPECT_EQ(titles[0].startFrames, c.startFrames);
        EXPECT_EQ(titles[0].story.timelineStartFrames, c.startFrames);
        EXPECT_EQ(titles[0].story.durationFrames, c.durationFrames);
        // A title starts its own content at zero, while the native caption below keeps the word's
        // offset within the segment: 0.51 s, or 15 frames, in the first row.
        EXPECT_EQ(titles[0].story.sourceStartFrames, 0);
        const auto captions = Plan::nativeCaptionStories(segment, track, draft, counter);
        EXPECT_EQ(captions[0].story.sourceStartFrames, c.sourceStartFrames);
        EXPECT_EQ(captions[0].story.durationFrames, c.durationFrames);
    }
}

TEST_F(FCPXMLCaptionStoriesTest, GroupsComeBackInTimeOrderWithTheirListPositions)
{
    // Word 3 starts at 1.5 s and word 0 at 0 s, so the first group in the list is the last in
    // time, and the other two share a start and need the tie rule.
    const SegmentModel segment = caption(1, 0, 3, fiveWords, 0.5,
                                         {{idOf(50), 3, 4, CaptionRenderGroupAlignment::right},
                                          {idOf(51), 0, 0, CaptionRenderGroupAlignment::left},
                                          {idOf(52), 0, 2, CaptionRenderGroupAlignment::center}});
    qint64 counter = 7;
    const auto results = Plan::captionTitleStories(segment, track, draft, counter);
    ASSERT_EQ(results.size(), 3);
    QStringList order;
    for (const auto &result : results)
        order.append(result.story.id + QLatin1Char(':') + metadataValue(result.story, QStringLiteral("com.quorvel.caption-render-group-index")));
    // Equal starts keep list order; ids follow the list, not time.
    EXPECT_EQ(order, (QStringList{"story-8:1", "story-9:2", "story-7:0"}));
    EXPECT_EQ(counter, 10);
    EXPECT_EQ(results[0].story.textStyle->alignment, SegmentTextAlignment::left);
    EXPECT_EQ(results[2].story.textStyle->alignment, SegmentTextAlignment::right);
}

TEST_F(FCPXMLCaptionStoriesTest, StyledTitlesAndNativeCaptionsCarryTheirOwnLabels)
{
    SegmentModel segment = caption(1, 1, 3, {QStringLiteral("hello"), QStringLiteral("world")});
    // The border has to show up as a stroke in the title's text style, while the native caption
    // made from the same segment goes without.
    segment.borderWidth = 3;
    qint64 counter = 1;
    const auto titles = Plan::captionTitleStories(segment, track, draft, counter);
    ASSERT_EQ(titles.size(), 1); // no groups: one over every word, centred
    const Story &title = titles[0].story;
    EXPECT_EQ(title.kind, Story::Kind::title);
    EXPECT_EQ(title.resourceID, QStringLiteral("r2"));
    EXPECT_EQ(title.name, QStringLiteral("hello world"));
    // A dot separates role from subrole in FCPXML, so the one in the track name becomes an
    // underscore here. The note further down keeps the name as it is.
    EXPECT_EQ(title.role, QStringLiteral("titles.Subs_1"));
    EXPECT_EQ(title.text, QStringLiteral("hello world"));
    EXPECT_EQ(title.textStyle->alignment, SegmentTextAlignment::center);
    EXPECT_TRUE(title.textStyle->strokeWidth);
    EXPECT_EQ(title.note, QStringLiteral("Quorvel segment_id=%1 type=caption track=Subs.1 z_index=3").arg(quorvel::testing::idText(1)));
    // Counted from the end, so rows written before these four can change without touching this
    // check.
    const QStringList tail{title.metadata.at(title.metadata.size() - 4).key, title.metadata.at(title.metadata.size() - 3).key,
                           title.metadata.at(title.metadata.size() - 2).key, title.metadata.last().key};
    EXPECT_EQ(tail, (QStringList{"com.quorvel.caption-export-mode", "com.quorvel.caption-render-group-index",
                                 "com.quorvel.caption-word-start-index", "com.quorvel.caption-word-end-index"}));
    EXPECT_EQ(metadataValue(title, QStringLiteral("com.quorvel.caption-render-group-index")), QStringLiteral("0"));

    // The counter runs on from the title, which took 1, hence story-2 below.
    const auto captions = Plan::nativeCaptionStories(segment, track, draft, counter);
    const Story &native = captions[0].story;
    EXPECT_EQ(native.id, QStringLiteral("story-2"));
    EXPECT_EQ(native.kind, Story::Kind::caption);
    EXPECT_FALSE(native.resourceID);
    EXPECT_TRUE(native.role->endsWith(QStringLiteral("?captionFormat=ITT.en")));
    EXPECT_FALSE(native.textStyle->strokeWidth);
    EXPECT_EQ(metadataValue(native, QStringLiteral("com.quorvel.caption-export-mode")), QStringLiteral("<none>"));
    EXPECT_EQ(metadataValue(native, QStringLiteral("com.quorvel.caption-word-end-index")), QStringLiteral("1"));
}

TEST_F(FCPXMLCaptionStoriesTest, ACaptionWithoutWordsIsOneTitleOfItsText)
{
    // Without words the segment's own timing is used: 0.5 s at 30 fps is frame 15, and 2 s are 60
    // frames.
    SegmentModel segment = caption(1, 0.5, 2, {});
    segment.text = QStringLiteral("  Whole line  ");
    qint64 counter = 1;
    const auto titles = Plan::captionTitleStories(segment, track, draft, counter);
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0].startFrames, 15);
    EXPECT_EQ(titles[0].story.durationFrames, 60);
    EXPECT_EQ(titles[0].story.name, QStringLiteral("Whole line"));
    EXPECT_EQ(titles[0].story.metadata.last().key, QStringLiteral("com.quorvel.caption-export-mode"));
    EXPECT_EQ(metadataValue(titles[0].story, QStringLiteral("com.quorvel.caption-render-group-index")), QStringLiteral("<none>"));

    // Native captions need words, so the text that suffices for a title is refused here, and the
    // error names the segment.
    const auto native = failure([&] { Plan::nativeCaptionStories(segment, track, draft, counter); });
    ASSERT_TRUE(native);
    EXPECT_EQ(native->segmentID(), idOf(1));
    segment.text = QStringLiteral(" \n ");
    EXPECT_TRUE(failure([&] { Plan::captionTitleStories(segment, track, draft, counter); }));
    // The one title took number 1; the two failed calls left the counter alone.
    EXPECT_EQ(counter, 2);
}

TEST_F(FCPXMLCaptionStoriesTest, TheTitleTextSegmentFillsTheCanvasWhereNoBoxIsSet)
{
    SegmentModel segment = caption(1, 0, 2, {QStringLiteral("x")});
    // With just the width set, 400 has to survive while the height comes from the draft's 1080.
    segment.boxWidth = 400;
    segment.textAlignment = SegmentTextAlignment::right;
    // nullopt keeps the segment's own alignment; a given one replaces it, as the last check shows.
    const SegmentModel kept = Plan::captionTextSegment(segment, QStringLiteral("new"), std::nullopt, draft);
    EXPECT_EQ(kept.type, AssetModelType::text);
    EXPECT_EQ(kept.text, QStringLiteral("new"));
    EXPECT_EQ(kept.boxWidth, 400);
    EXPECT_EQ(kept.boxHeight, 1080);
    EXPECT_EQ(kept.textAlignment, SegmentTextAlignment::right);
    EXPECT_EQ(Plan::captionTextSegment(segment, QStringLiteral("new"), SegmentTextAlignment::left, draft).textAlignment,
              SegmentTextAlignment::left);
}

} // namespace
