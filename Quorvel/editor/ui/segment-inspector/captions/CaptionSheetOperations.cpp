/*
 * Runs the words-and-timing sheet on the inspector's working state, with a snapshot of words and
 * render groups as the point to return to. Opening takes the snapshot, a successful apply renews
 * it, and closing restores it. Typed text lives apart as a draft until it is committed into words.
 * Word edits pass through changeCaptionWords(), which hands the new list to the view's setter.
 * Functions that change the state end by telling the view, since the widgets redraw from that.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSheetOperations.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRetiming.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

#include <algorithm>

namespace quorvel::CaptionSheet {

namespace {

void clearCaptionSelections(SegmentInspectorState &state)
{
    state.selectedCaptionWordIndex.reset();
    state.selectedCaptionWordGap.reset();
    state.selectedCaptionWindowBoundaryIndex.reset();
}

} // namespace

void openWordsAndTimingSheet(SegmentInspectorView &view)
{
    SegmentInspectorState &state = view.state();
    state.wordsAndTimingModalSnapshot = CaptionWordsAndTimingSnapshot{state.captionWords, state.captionRenderGroups};
    state.syncCaptionTextFromWordEditors();
    state.wordsAndTimingAppliedMessage.reset();
    state.showWordsAndTimingModal = true;
    view.stateDidChange();
}

void applyWordsAndTimingSheet(SegmentInspectorView &view)
{
    SegmentInspectorState &state = view.state();
    // The draft becomes words first, so that text still being typed is part of what is written.
    if (captionTextDraftNeedsCommit(state))
        CaptionRetiming::applyCaptionWordsTextDraft(state);
    if (!CaptionWriteBack::applyCaptionWordsAndTiming(view))
        return;
    // Reached only when the write succeeds. After a failure the older snapshot stays, so closing
    // still returns to the last applied words.
    state.wordsAndTimingModalSnapshot = CaptionWordsAndTimingSnapshot{state.captionWords, state.captionRenderGroups};
    CaptionConfirmations::of(view).show(CaptionConfirmations::Kind::wordsAndTiming, QStringLiteral("Applied"));
}

void closeWordsAndTimingSheet(SegmentInspectorView &view)
{
    SegmentInspectorState &state = view.state();
    if (state.wordsAndTimingModalSnapshot) {
        state.captionWords = state.wordsAndTimingModalSnapshot->words;
        state.captionRenderGroups = state.wordsAndTimingModalSnapshot->renderGroups;
        // Regenerating the text also drops an uncommitted draft. The selections go too, because
        // they are positions in the list just replaced.
        state.syncCaptionTextFromWordEditors();
        clearCaptionSelections(state);
    }
    state.wordsAndTimingAppliedMessage.reset();
    state.showWordsAndTimingModal = false;
    view.stateDidChange();
}

bool hasUnappliedWordsAndTimingChanges(const SegmentInspectorState &state)
{
    if (!state.wordsAndTimingModalSnapshot)
        return false;
    // The draft is asked about separately because typing leaves captionWords untouched until a
    // commit.
    return captionTextDraftNeedsCommit(state) || state.captionWords != state.wordsAndTimingModalSnapshot->words
           || state.captionRenderGroups != state.wordsAndTimingModalSnapshot->renderGroups;
}

bool captionTextDraftNeedsCommit(const SegmentInspectorState &state)
{
    // The flag dates from the last time the draft was set, and the words may have changed since,
    // so the comparison is made again.
    return state.captionWordsTextDraftDirty && state.captionDraftDiffersFromWords();
}

void commitCaptionTextDraftIfNeeded(SegmentInspectorView &view, bool applyToStore)
{
    SegmentInspectorState &state = view.state();
    if (!captionTextDraftNeedsCommit(state))
        return;
    CaptionRetiming::applyCaptionWordsTextDraft(state);
    if (applyToStore)
        CaptionWriteBack::applyCaptionWordsAndTiming(view);
    view.stateDidChange();
}

void undoCaptionTextDraft(SegmentInspectorView &view)
{
    view.state().syncCaptionTextFromWordEditors();
    view.stateDidChange();
}

double captionWordTimelineWidth(const SegmentInspectorState &state)
{
    const double zoom = state.timelineZoomLevel;
    if (state.captionWords.isEmpty())
        return 800 * zoom;
    double earliest = state.captionWords.first().start;
    double latest = state.captionWords.first().end;
    // Scans the whole list, as the first and last words need not hold the earliest start and
    // latest end when words overlap or are out of order.
    for (const CaptionWordEditor &word : state.captionWords) {
        earliest = std::min(earliest, word.start);
        latest = std::max(latest, word.end);
    }
    const double span = latest - earliest;
    // Adds 0.3 of room to the span, at 400 points per unit of time. Words from 1.0 to 3.2 at zoom
    // 1 give a span of 2.2, a base of 2.5 and a width of 1000. A span of 1.0 gives 520, so the
    // floor of 800 wins, as it does up to a span of 1.7.
    const double base = span <= 0.5 ? 0.8 : span + 0.3;
    return std::max(800 * zoom, base * 400 * zoom);
}

bool canAddCaptionWord(const SegmentInspectorState &state)
{
    return state.captionWords.isEmpty() || state.selectedCaptionWordGap.has_value();
}

void changeCaptionWords(SegmentInspectorView &view, const std::function<void(SegmentInspectorState &)> &change)
{
    SegmentInspectorState &state = view.state();
    const QList<CaptionWordEditor> before = state.captionWords;
    change(state);
    // An unchanged word list still needs the notice, since the change may have touched other
    // fields such as a selection.
    if (state.captionWords == before) {
        view.stateDidChange();
        return;
    }
    // The inspector's own word setter keeps the caption text and the windows in step.
    const QList<CaptionWordEditor> after = std::exchange(state.captionWords, before);
    view.setCaptionWords(after);
}

void setCaptionWordTiming(SegmentInspectorView &view, qsizetype index, double start, double end)
{
    // Both ends go in as one change, so the setter never receives a new start paired with the old
    // end.
    editCaptionWord(view, index, [&](CaptionWordEditor &word) {
        word.start = start;
        word.end = end;
    });
}

void editCaptionWord(SegmentInspectorView &view, qsizetype index, const std::function<void(CaptionWordEditor &)> &edit)
{
    if (index < 0 || index >= view.state().captionWords.size())
        return;
    changeCaptionWords(view, [&](SegmentInspectorState &state) { edit(state.captionWords[index]); });
}

void selectCaptionWord(SegmentInspectorView &view, std::optional<qsizetype> index)
{
    SegmentInspectorState &state = view.state();
    state.selectedCaptionWordIndex = index;
    // A word and a gap are not selected together: choosing one clears the other, while passing no
    // value clears just its own kind.
    if (index)
        state.selectedCaptionWordGap.reset();
    view.stateDidChange();
}

void selectCaptionWordGap(SegmentInspectorView &view, const std::optional<CaptionWordGapSelection> &gap)
{
    SegmentInspectorState &state = view.state();
    state.selectedCaptionWordGap = gap;
    if (gap)
        state.selectedCaptionWordIndex.reset();
    view.stateDidChange();
}

void addCaptionWordFromGapOrAppend(SegmentInspectorView &view)
{
    changeCaptionWords(view, [](SegmentInspectorState &state) { CaptionWordEdits::addCaptionWord(state); });
}

void removeCaptionWord(SegmentInspectorView &view, qsizetype index)
{
    if (index < 0 || index >= view.state().captionWords.size())
        return;
    // The id is read before the change starts, so the removal does not depend on the position
    // staying valid.
    const QUuid id = view.state().captionWords[index].id;
    changeCaptionWords(view, [&](SegmentInspectorState &state) { CaptionWordEdits::removeCaptionWord(state, id); });
}

} // namespace quorvel::CaptionSheet
