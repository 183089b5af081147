#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

struct SegmentModel;
struct CaptionTranscriptModel;
struct CaptionRenderGroupModel;

// A few words of a caption on screen together, in seconds relative to the segment's start.
struct CaptionRenderWindow {
    QList<qsizetype> wordIndices;
    QString text;
    double relativeStart = 0;
    double relativeEnd = 0;
    // "left", "center" or "right"; absent for the window of all words.
    std::optional<QString> alignment;

    static constexpr double minimumWindowDuration = 1.0 / 120;

    // relativeStart − tolerance ≤ time ≤ relativeEnd + tolerance.
    bool covers(double time, double tolerance) const;

    bool operator==(const CaptionRenderWindow &) const = default;
};

// One window per render group in ascending first-word order (one window of all words without
// groups), kept inside 0…duration and at least 1/120 s long unless the duration cuts it.
QList<CaptionRenderWindow> captionRenderWindows(const SegmentModel &segment, double duration);

// The window on screen at `relativeTime`: of several covering it, one that strictly contains the
// time is preferred, then the nearest start, then the earlier window.
std::optional<CaptionRenderWindow> activeCaptionWindow(const SegmentModel &segment, double relativeTime,
                                                       double duration, double tolerance);

// A transcript's render groups in ascending first-word order, equal starts kept in order.
QList<CaptionRenderGroupModel> sortedRenderGroups(const CaptionTranscriptModel &caption);
// The words a render group shows, its indices clamped into 0…wordCount − 1 (wordCount > 0).
std::pair<qsizetype, qsizetype> captionGroupWords(const CaptionRenderGroupModel &group, qsizetype wordCount);
// The texts of words lower…upper joined by spaces, else the transcript's whole text.
QString captionWordsText(const CaptionTranscriptModel &caption, qsizetype lower, qsizetype upper);

// The first word spoken at `time`; whatever the segment's type.
std::optional<qsizetype> captionWordIndex(const SegmentModel &segment, double time);

} // namespace quorvel
