#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quorvel {

struct SegmentInspectorState;

// Turns an edited caption text back into timed words while keeping as much of the old timing as
// it can: the longest common subsequence of the old word texts and the new tokens anchors the
// unchanged words (id and timing kept), a changed word takes over the slot of the word it
// replaces, inserted words are spaced evenly into the room around them, removed words go.
namespace CaptionRetiming {

inline constexpr double defaultWordLength = 0.4;
inline constexpr double shortestWordLength = 0.001;
// The most cells of the matching table held at once (4 MiB). A larger edit is matched in bands of
// rows, each worked out again from the row below it, so the memory stays a few rows of the table
// whatever the caption's length and the anchors are those the whole table gives.
inline constexpr qint64 anchorTableBlockCells = qint64(1) << 20;

// One match of the subsequence: positions in the old list and in the token list.
struct CaptionTokenAnchor {
    qsizetype existingIndex = 0;
    qsizetype editedIndex = 0;
    bool operator==(const CaptionTokenAnchor &) const = default;
};

// The pieces between white space, punctuation kept.
QStringList captionTextTokens(const QString &text);
// The word texts trimmed, blank ones left out.
QStringList captionWordTexts(const QList<CaptionWordEditor> &words);
// The subsequence, compared exactly (case and punctuation count, canonically equivalent forms of a
// letter alike); a tie skips the old word.
// `blockCells` bounds the table's cells held at once; the anchors do not depend on it.
QList<CaptionTokenAnchor> captionTokenAnchors(const QStringList &existing, const QStringList &edited,
                                              qint64 blockCells = anchorTableBlockCells);
QList<CaptionWordEditor> retimedCaptionWords(const QList<CaptionWordEditor> &existing, const QStringList &tokens);
// The room for `count` new words between the word before and the word after.
std::pair<double, double> captionGapRange(const std::optional<CaptionWordEditor> &previous,
                                          const std::optional<CaptionWordEditor> &next, qsizetype count);
QList<CaptionWordEditor> evenlySpacedCaptionWords(const QStringList &tokens, double from, double to);

// The draft text applied to the working words: words rebuilt (unless only white space differs),
// the draft made the words' text again, the selections cleared and the windows clamped to the new
// words (or grouped anew when there were none).
void applyCaptionWordsTextDraft(SegmentInspectorState &state);
// The draft as typed, with its dirty flag recomputed.
void setCaptionWordsTextDraft(SegmentInspectorState &state, const QString &draft);

} // namespace CaptionRetiming

} // namespace quorvel
