#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"

#include <QList>

#include <functional>
#include <optional>

namespace quorvel {

class SegmentInspectorView;
struct SegmentInspectorState;

// What the "Edit Words and Timing" sheet does to the inspector's working copy of a caption. The
// sheet edits a copy taken when it opens: nothing reaches the store before its "Apply", and
// closing it puts the copy of the last open or apply back.
namespace CaptionSheet {

void openWordsAndTimingSheet(SegmentInspectorView &view);
void applyWordsAndTimingSheet(SegmentInspectorView &view);
void closeWordsAndTimingSheet(SegmentInspectorView &view);
bool hasUnappliedWordsAndTimingChanges(const SegmentInspectorState &state);
// Whether typed caption text still has to become words (white space alone never counts).
bool captionTextDraftNeedsCommit(const SegmentInspectorState &state);
// The typed text turned into words, and stored at once when `applyToStore`.
void commitCaptionTextDraftIfNeeded(SegmentInspectorView &view, bool applyToStore);
// Drops the typed text.
void undoCaptionTextDraft(SegmentInspectorView &view);

// The width of the word timeline at the sheet's zoom, in points.
double captionWordTimelineWidth(const SegmentInspectorState &state);
bool canAddCaptionWord(const SegmentInspectorState &state);

// The timeline's and the word card's edits; an index outside the words is ignored.
void setCaptionWordTiming(SegmentInspectorView &view, qsizetype index, double start, double end);
void selectCaptionWord(SegmentInspectorView &view, std::optional<qsizetype> index);
void selectCaptionWordGap(SegmentInspectorView &view, const std::optional<CaptionWordGapSelection> &gap);
void addCaptionWordFromGapOrAppend(SegmentInspectorView &view);
void removeCaptionWord(SegmentInspectorView &view, qsizetype index);
void editCaptionWord(SegmentInspectorView &view, qsizetype index, const std::function<void(CaptionWordEditor &)> &edit);

// A change of the working word list; the caption text and windows follow it.
void changeCaptionWords(SegmentInspectorView &view, const std::function<void(SegmentInspectorState &)> &change);

} // namespace CaptionSheet

} // namespace quorvel
