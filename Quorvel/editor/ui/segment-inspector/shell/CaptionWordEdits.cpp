/*
 * Converts stored caption words to editable rows and back, and adds or removes rows in the
 * inspector state. The add and remove functions change the row list, the selected index and the
 * gap selection together, so the index keeps pointing at a real row. New rows start with blank
 * text and a fresh id, and a row put into a gap gets its times from the gap's bounds and the
 * pointed time.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"

#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

#include <algorithm>
#include <cmath>

namespace quorvel::CaptionWordEdits {

namespace {

CaptionWordEditor blankWordEditor(double start, double end)
{
    return CaptionWordEditor{QUuid::createUuid(), QString(), start, end, QString(), QString()};
}

} // namespace

QList<CaptionWordEditor> makeCaptionWordEditors(const QList<CaptionWordModel> &words)
{
    QList<CaptionWordEditor> editors;
    editors.reserve(words.size());
    // The full confidence travels beside its two-digit text, because the text alone would lose
    // digits: 0.98765 is shown as 0.99.
    for (const CaptionWordModel &word : words)
        editors.append({QUuid::createUuid(), word.text, word.start, word.end,
                        word.speaker ? QString::number(*word.speaker) : QString(),
                        word.confidence ? formatFixed(*word.confidence, 2) : QString(), word.confidence});
    return editors;
}

std::optional<qint64> parsedSpeaker(const QString &text)
{
    return parseDecimalInt64(text.trimmed());
}

std::optional<double> parsedConfidence(const QString &text)
{
    const std::optional<double> value = parseCLocaleDouble(text.trimmed());
    // Infinity and NaN count as unreadable. Values outside 0…1 are passed on as typed.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

QList<CaptionWordModel> captionWordModelsFromEditors(const QList<CaptionWordEditor> &editors)
{
    QList<CaptionWordModel> words;
    words.reserve(editors.size());
    for (const CaptionWordEditor &editor : editors)
        words.append({editor.text, editor.start, editor.end, parsedSpeaker(editor.speaker), editor.confidenceValue()});
    return words;
}

std::pair<double, double> newCaptionWordTiming(double gapStart, double gapEnd, double selectedTime)
{
    const double gap = gapEnd - gapStart;
    // NaN compares false with both limits and would come through the clamp, so it takes the
    // longest length instead.
    const double length = std::isnan(gap) ? longestGapWord : std::clamp(gap, shortestGapWord, longestGapWord);
    // The bound comes first in std::max, so a NaN pointed time falls back to the gap's start.
    const double centre = std::min(gapEnd, std::max(gapStart, selectedTime));
    // In a gap 1.0…3.0 pointed at 1.1, the centred start 0.9 is raised to 1.0 and the word runs
    // 1.0…1.4. In a gap 1.0…1.01 the end bound wins, so the 0.02 s word runs 0.99…1.01.
    const double start = std::min(gapEnd - length, std::max(gapStart, centre - length / 2));
    return {start, start + length};
}

void addCaptionWord(SegmentInspectorState &state)
{
    if (state.selectedCaptionWordGap && !state.captionWords.isEmpty())
        insertCaptionWord(state, *state.selectedCaptionWordGap);
    else
        appendCaptionWord(state);
}

void appendCaptionWord(SegmentInspectorState &state)
{
    // Follows the last row in list order, which need not be the one that ends latest. The first
    // word of an empty list runs 0…0.4.
    const double start = state.captionWords.isEmpty() ? 0 : state.captionWords.last().end;
    state.captionWords.append(blankWordEditor(start, start + appendedWordLength));
    state.selectedCaptionWordIndex = state.captionWords.size() - 1;
    state.selectedCaptionWordGap.reset();
}

void insertCaptionWord(SegmentInspectorState &state, const CaptionWordGapSelection &gap)
{
    const auto [start, end] = newCaptionWordTiming(gap.startTime, gap.endTime, gap.selectedTime);
    // The list may have changed since the gap was picked, so the index is brought back into range
    // before the insert.
    const qsizetype index = std::clamp<qsizetype>(gap.insertionIndex, 0, state.captionWords.size());
    state.captionWords.insert(index, blankWordEditor(start, end));
    state.selectedCaptionWordIndex = index;
    state.selectedCaptionWordGap.reset();
}

void removeCaptionWord(SegmentInspectorState &state, const QUuid &id)
{
    state.selectedCaptionWordGap.reset();
    const auto found = std::find_if(state.captionWords.cbegin(), state.captionWords.cend(),
                                    [&](const CaptionWordEditor &word) { return word.id == id; });
    if (found == state.captionWords.cend())
        return;
    const qsizetype removed = found - state.captionWords.cbegin();
    state.captionWords.removeAt(removed);
    if (!state.selectedCaptionWordIndex)
        return;
    const qsizetype count = state.captionWords.size();
    const qsizetype selected = *state.selectedCaptionWordIndex;
    // The selection stays at the same position, which now holds the following word. If the last
    // row went, it steps back: removing row 3 of 0…3 selects row 2.
    if (selected == removed) {
        if (count == 0)
            state.selectedCaptionWordIndex.reset();
        else
            state.selectedCaptionWordIndex = removed < count ? removed : count - 1;
    } else if (removed < selected) {
        // The selected word moved down by one, so the index follows it. Removing a row after the
        // selection needs no change.
        state.selectedCaptionWordIndex = selected - 1;
    }
}

} // namespace quorvel::CaptionWordEdits
