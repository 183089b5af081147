#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuildState.h"

#include "shared/timeline-model/SegmentTextAlignment.h"

#include <QList>

#include <optional>

namespace quorvel {

struct CaptionRenderGroupModel;
struct Draft;
struct SegmentModel;
struct TrackRowModel;

// A caption element and the frame it starts at, the order in which the builder places it.
struct FCPXMLCaptionStoryBuildResult {
    qint64 startFrames = 0;
    FCPXMLSemanticPlan::StoryElement story;
    bool operator==(const FCPXMLCaptionStoryBuildResult &) const = default;
};

// Caption segments as Final Cut elements, one per render group: styled Basic Titles that look
// and sit as the editor draws them, or native captions with an ITT role. A caption without word
// timings becomes one title of its own text (native captions need the words). Every element
// lasts at least one frame.
namespace FCPXMLSemanticPlanning {

QList<FCPXMLCaptionStoryBuildResult> captionTitleStories(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft,
                                                         qint64 &storyCounter);
QList<FCPXMLCaptionStoryBuildResult> nativeCaptionStories(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft,
                                                          qint64 &storyCounter);
FCPXMLCaptionStoryBuildResult captionTitleStory(const SegmentModel &segment, const CaptionRenderGroupModel &renderGroup,
                                                qint64 groupIndex, const TrackRowModel &track, const Draft &draft,
                                                qint64 &storyCounter);
FCPXMLCaptionStoryBuildResult nativeCaptionStory(const SegmentModel &segment, const CaptionRenderGroupModel &renderGroup,
                                                 qint64 groupIndex, const TrackRowModel &track, const Draft &draft,
                                                 qint64 &storyCounter);
// The text segment a caption title is placed and styled through: the caption's look with the
// given text, boxed to the canvas where it names no box.
SegmentModel captionTextSegment(const SegmentModel &segment, const QString &text, std::optional<SegmentTextAlignment> alignment,
                                const Draft &draft);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
