/*
 * Turns one caption segment into plan elements, either styled titles or native captions.
 * captionTitleStories and nativeCaptionStories take a whole segment; when it has words, both go
 * through perGroup, which runs the matching single-group builder on each render group and sorts
 * the results by start frame. wordSpan settles a group's text and timing, and captionTitle fills
 * in what titles have in common. The caller's storyCounter passes through by reference: a story
 * takes its id from it and finished() then moves it on, so a new builder has to end there too or
 * ids will repeat.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLCaptionStories.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentPlacement.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStories.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStyle.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"

#include <algorithm>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using StoryElement = FCPXMLSemanticPlan::StoryElement;
using Pair = FCPXMLSemanticPlan::MetadataPair;
using Result = FCPXMLCaptionStoryBuildResult;

// The words one render group shows and when.
struct WordSpan {
    // Word indexes into the caption's list, both inclusive.
    qint64 start = 0;
    qint64 end = 0;
    QString text;
    qint64 startFrames = 0;
    qint64 durationFrames = 0;
    // Start of the first word in seconds from the segment's start, not from the timeline's.
    double firstStart = 0;
};

// Throws invalidSegmentTiming when there is no caption or when the group, fitted to the word list,
// selects no words. The indexing below relies on that check.
WordSpan wordSpan(const SegmentModel &segment, const CaptionRenderGroupModel &renderGroup, qint64 fps)
{
    if (!segment.caption)
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    const QList<CaptionWordModel> &words = segment.caption->words;
    const auto group = renderGroup.clamped(words.size());
    if (!group || group->startWordIndex > group->endWordIndex)
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    WordSpan span;
    span.start = group->startWordIndex;
    span.end = group->endWordIndex;
    QStringList texts;
    for (qint64 index = span.start; index <= span.end; ++index)
        texts.append(words.at(index).text);
    span.text = texts.join(QLatin1Char(' '));
    span.firstStart = words.at(span.start).start;
    const double lastEnd = words.at(span.end).end;
    // Word times count from the start of the segment, so targetStart moves them onto the timeline:
    // a word at 1.0 in a segment placed at 10.0 starts at 11.0.
    const double start = segment.targetStart + span.firstStart;
    const double shortest = 1.0 / double(std::max<qint64>(fps, 1));
    double seconds = (segment.targetStart + lastEnd) - start;
    // Raises very short groups to one frame: at 25 fps a group lasting 0.02 s becomes 0.04 s.
    // Written as a negated comparison so that a NaN duration, for which every comparison is false,
    // is replaced as well.
    if (!(seconds > shortest))
        seconds = shortest;
    span.startFrames = roundedFramePosition(start, fps, segment.id);
    span.durationFrames = durationFrames(seconds, fps, segment.id);
    return span;
}

// Records the fitted indexes from the span, not those the render group came with, so they match
// the words in the element's text.
QList<Pair> groupPairs(qint64 groupIndex, const WordSpan &span)
{
    return {{QStringLiteral("com.quorvel.caption-render-group-index"), QString::number(groupIndex)},
            {QStringLiteral("com.quorvel.caption-word-start-index"), QString::number(span.start)},
            {QStringLiteral("com.quorvel.caption-word-end-index"), QString::number(span.end)}};
}

Pair exportModePair()
{
    return {QStringLiteral("com.quorvel.caption-export-mode"), QStringLiteral("styled_titles")};
}

SegmentTextAlignment textAlignment(CaptionRenderGroupAlignment alignment)
{
    switch (alignment) {
    case CaptionRenderGroupAlignment::left:
        return SegmentTextAlignment::left;
    case CaptionRenderGroupAlignment::right:
        return SegmentTextAlignment::right;
    case CaptionRenderGroupAlignment::center:
        // Center leaves the switch and shares the final return, which also covers a value outside
        // the enumerators.
        break;
    }
    return SegmentTextAlignment::center;
}

// A Basic Title showing `text` as the caption's look draws it.
StoryElement captionTitle(const SegmentModel &segment, const SegmentModel &textSegment, const QString &text, const TrackRowModel &track,
                          const Draft &draft, qint64 storyCounter)
{
    // Two segments feed the title: `segment` supplies the identity, fade and note, while
    // `textSegment` supplies placement, opacity, text and style. Timing and metadata are left
    // unset, and the caller has to fill them in.
    StoryElement story;
    story.id = QStringLiteral("story-%1").arg(storyCounter);
    story.segmentID = segment.id;
    story.kind = StoryElement::Kind::title;
    story.name = displayName(text, QStringLiteral("Quorvel Caption Title"));
    story.resourceID = QStringLiteral("r2");
    story.role = QStringLiteral("titles.") + roleSafeName(track.trackName);
    const auto transform = placementTransform(textSegment, draft, false, std::nullopt);
    // An identity transform is left unset, so the plan holds one only where it changes something.
    if (!isIdentityTransform(transform))
        story.transform = transform;
    story.opacity = elementOpacity(textSegment);
    story.opacityFade = opacityFadeEnvelope(segment, draft.fps);
    story.text = titleText(textSegment);
    story.textStyle = textStyle(textSegment, true);
    story.note = segmentNote(segment, track);
    return story;
}

// Runs after the story is complete. A builder that throws earlier has therefore not used up a
// number.
Result finished(qint64 startFrames, StoryElement story, const SegmentModel &segment, qint64 &storyCounter)
{
    FCPXMLPlanBuildState::advance(storyCounter, segment.id);
    return {startFrames, std::move(story)};
}

// One title of the segment's own text, for a caption without word timings.
Result singleCaptionTitle(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft, qint64 &storyCounter)
{
    // Without words the segment's own text is all there is to show, so missing or blank text is an
    // error here rather than an empty title.
    if (!segment.text || Text::isBlank(*segment.text))
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    const qint64 startFrames = roundedFramePosition(segment.targetStart, draft.fps, segment.id);
    const qint64 length = durationFrames(segment.duration, draft.fps, segment.id);
    // No alignment is passed, so the title keeps the segment's own; only render groups override
    // it.
    const SegmentModel textSegment = captionTextSegment(segment, *segment.text, std::nullopt, draft);
    StoryElement story = captionTitle(segment, textSegment, *segment.text, track, draft, storyCounter);
    story.timelineStartFrames = startFrames;
    story.durationFrames = length;
    story.metadata = segmentMetadata(segment, track, nullptr);
    story.metadata.append(exportModePair());
    return finished(startFrames, std::move(story), segment, storyCounter);
}

bool hasWords(const SegmentModel &segment)
{
    return segment.caption && !segment.caption->words.isEmpty();
}

using GroupBuilder = Result (*)(const SegmentModel &, const CaptionRenderGroupModel &, qint64, const TrackRowModel &, const Draft &,
                                qint64 &);

// The segment must have a caption with at least one word, which both callers check through
// hasWords before coming here.
QList<Result> perGroup(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft, qint64 &storyCounter,
                       GroupBuilder build)
{
    QList<CaptionRenderGroupModel> groups = segment.caption->renderGroups;
    // A caption with words but no groups is treated as one centered group over all of them: six
    // words give the range 0 to 5.
    if (groups.isEmpty())
        groups.append({QUuid::createUuid(), 0, qint64(segment.caption->words.size()) - 1, CaptionRenderGroupAlignment::center});
    QList<Result> results;
    // Ids and group indexes are handed out in list order, before the sort. If the first group
    // starts at frame 50 and the second at 10, the first still has index 0 and the earlier id but
    // ends up second in the result.
    for (qsizetype index = 0; index < groups.size(); ++index)
        results.append(build(segment, groups.at(index), index, track, draft, storyCounter));
    // Stable, so groups starting on the same frame keep their list order.
    std::stable_sort(results.begin(), results.end(), [](const Result &a, const Result &b) { return a.startFrames < b.startFrames; });
    return results;
}

} // namespace

SegmentModel captionTextSegment(const SegmentModel &segment, const QString &text, std::optional<SegmentTextAlignment> alignment,
                                const Draft &draft)
{
    // Works on a copy, so the caller's segment stays a caption; its id, timing and look carry over
    // except where they are replaced below.
    SegmentModel textSegment = segment;
    textSegment.type = AssetModelType::text;
    textSegment.text = text;
    if (!textSegment.boxWidth)
        textSegment.boxWidth = double(draft.width);
    if (!textSegment.boxHeight)
        textSegment.boxHeight = double(draft.height);
    if (alignment)
        textSegment.textAlignment = *alignment;
    return textSegment;
}

QList<Result> captionTitleStories(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft, qint64 &storyCounter)
{
    if (!hasWords(segment))
        return {singleCaptionTitle(segment, track, draft, storyCounter)};
    return perGroup(segment, track, draft, storyCounter, &captionTitleStory);
}

QList<Result> nativeCaptionStories(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft, qint64 &storyCounter)
{
    // Unlike captionTitleStories, there is no fallback to the segment's own text.
    if (!hasWords(segment))
        throw FCPXMLExportError::invalidSegmentTiming(segment.id);
    return perGroup(segment, track, draft, storyCounter, &nativeCaptionStory);
}

// The render group's alignment replaces the segment's, and the text is limited to the group's
// words, joined by single spaces.
Result captionTitleStory(const SegmentModel &segment, const CaptionRenderGroupModel &renderGroup, qint64 groupIndex,
                         const TrackRowModel &track, const Draft &draft, qint64 &storyCounter)
{
    const WordSpan span = wordSpan(segment, renderGroup, draft.fps);
    const SegmentModel textSegment = captionTextSegment(segment, span.text, textAlignment(renderGroup.alignment), draft);
    StoryElement story = captionTitle(segment, textSegment, span.text, track, draft, storyCounter);
    story.timelineStartFrames = span.startFrames;
    story.durationFrames = span.durationFrames;
    story.metadata = segmentMetadata(segment, track, nullptr);
    story.metadata.append(exportModePair());
    story.metadata.append(groupPairs(groupIndex, span));
    return finished(span.startFrames, std::move(story), segment, storyCounter);
}

// Sets no transform, opacity or fade, and styles the text from the caption segment itself instead
// of a text copy. The export mode pair is left out too, as it names the title mode.
Result nativeCaptionStory(const SegmentModel &segment, const CaptionRenderGroupModel &renderGroup, qint64 groupIndex,
                          const TrackRowModel &track, const Draft &draft, qint64 &storyCounter)
{
    const WordSpan span = wordSpan(segment, renderGroup, draft.fps);
    StoryElement story;
    story.id = QStringLiteral("story-%1").arg(storyCounter);
    story.segmentID = segment.id;
    story.kind = StoryElement::Kind::caption;
    story.name = displayName(span.text, QStringLiteral("Quorvel Caption"));
    story.timelineStartFrames = span.startFrames;
    // The offset inside the segment, in contrast to timelineStartFrames: for a segment at 10.0
    // whose group starts at 1.0, this is taken from 1.0 and the timeline start from 11.0.
    story.sourceStartFrames = roundedFramePosition(span.firstStart, draft.fps, segment.id);
    story.durationFrames = span.durationFrames;
    story.role = captionRole(segment, track);
    story.text = span.text;
    story.textStyle = textStyle(segment, false);
    story.metadata = segmentMetadata(segment, track, nullptr);
    story.metadata.append(groupPairs(groupIndex, span));
    story.note = segmentNote(segment, track);
    return finished(span.startFrames, std::move(story), segment, storyCounter);
}

} // namespace quorvel::FCPXMLSemanticPlanning
