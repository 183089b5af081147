#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"
#include "shared/timeline-model/CaptionModels.h"

#include <QList>

#include <optional>
#include <utility>

namespace quorvel {

struct SegmentInspectorState;

// The edits of a caption's working render windows: runs of consecutive words shown together.
// Boundary b is the place before word b. They change only the inspector's state.
namespace CaptionWindowEdits {

// The window editors of stored groups for that many words: a group starting at or past the last
// word is dropped (all of them without words), the rest clamped to the words; ids kept.
QList<CaptionRenderGroupEditor> makeCaptionRenderGroupEditors(const QList<CaptionRenderGroupModel> &groups,
                                                              qint64 wordCount);

bool canSplitCaptionWindow(const SegmentInspectorState &state);
// The first window holding the selected boundary inside it ends before it; a new window (new id,
// same alignment) from the boundary to the old end follows it. The boundary stays selected.
void splitCaptionWindow(SegmentInspectorState &state);
// The list positions of the two windows that meet at the boundary, in word order.
std::optional<std::pair<qsizetype, qsizetype>> captionWindowPair(const QList<CaptionRenderGroupEditor> &windows,
                                                                 qint64 boundary);
bool canRemoveCaptionWindowSplit(const SegmentInspectorState &state);
// The earlier window of the pair takes in the later one, keeping its id and alignment; the
// boundary selection is cleared and every window clamped.
void removeCaptionWindowSplit(SegmentInspectorState &state);
// The default grouping of the words in place of every window; the boundary selection cleared.
void autoGroupCaptionWindows(SegmentInspectorState &state);

// The width of the boundary strip at that zoom, in points.
double captionTimelineContentWidth(qsizetype wordCount, double zoom);

} // namespace CaptionWindowEdits

} // namespace quorvel
