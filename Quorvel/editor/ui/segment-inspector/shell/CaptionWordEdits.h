#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"
#include "shared/timeline-model/CaptionModels.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace quorvel {

struct SegmentInspectorState;

// A stretch of empty time between caption words that the user picked on the word timeline: where
// a new word would go in the list, the stretch's bounds and the time pointed at, in seconds.
struct CaptionWordGapSelection {
    qsizetype insertionIndex = 0;
    double startTime = 0;
    double endTime = 0;
    double selectedTime = 0;
    bool operator==(const CaptionWordGapSelection &) const = default;
};

// The edits of a caption's working word list. They change only the inspector's state; nothing
// reaches the store before the words-and-timing edits are applied.
namespace CaptionWordEdits {

inline constexpr double appendedWordLength = 0.4;
inline constexpr double shortestGapWord = 0.02;
inline constexpr double longestGapWord = 0.4;

// The word editors of stored words, each with a new id: the speaker as a decimal integer text and
// the confidence with two fraction digits (C locale), empty texts for none.
QList<CaptionWordEditor> makeCaptionWordEditors(const QList<CaptionWordModel> &words);
// One word per editor, none dropped: text and times as they are, the speaker and confidence read
// from their trimmed texts (nothing when empty or unreadable).
QList<CaptionWordModel> captionWordModelsFromEditors(const QList<CaptionWordEditor> &editors);
std::optional<qint64> parsedSpeaker(const QString &text);
std::optional<double> parsedConfidence(const QString &text);

// The start and end of a word put into the gap a…b at the pointed time p: between 0.02 and 0.4 s
// long, centred on p where the gap allows and never leaving it unless it is shorter than 0.02 s.
std::pair<double, double> newCaptionWordTiming(double gapStart, double gapEnd, double selectedTime);

// Into the selected gap when there is one and words exist, else at the end; the new word is
// selected and the gap selection cleared.
void addCaptionWord(SegmentInspectorState &state);
void appendCaptionWord(SegmentInspectorState &state);
void insertCaptionWord(SegmentInspectorState &state, const CaptionWordGapSelection &gap);
// Removes the word with that id and moves the selection to a neighbour; the gap selection is
// cleared in any case.
void removeCaptionWord(SegmentInspectorState &state, const QUuid &id);

} // namespace CaptionWordEdits

} // namespace quorvel
