/*
 * Splits a caption into timed windows of words and picks the one to show at a given moment.
 * captionRenderWindows takes the render groups in order, clamps their word indices, and has
 * makeWindow join the words and fit the times into the segment. activeCaptionWindow builds that
 * list anew on every call, then narrows it by tolerance, by strict cover and by nearest start. The
 * remaining helpers describe these steps in the debug log and do not affect the choice. Times are
 * seconds from the start of the segment.
 */
#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"

#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double minimumDuration = CaptionRenderWindow::minimumWindowDuration;

// With a duration of zero or more, 0 ≤ start ≤ end ≤ duration holds for what clampedSpan fills in.
struct ClampedSpan {
    double start = 0;
    double end = 0;
    std::optional<double> endBeforeExtension; // set when the minimum duration lengthened the span
};

// The end is raised to the start before it is cut to the duration, so reversed times give an empty
// span, not a negative one. With d = 5, s = 4.999 and e = 4.2 the span is first 4.999 to 4.999,
// then extended to 5, shorter than the minimum because the duration wins.
ClampedSpan clampedSpan(double s, double e, double d)
{
    ClampedSpan span;
    span.start = std::max(0.0, std::min(d, s));
    span.end = std::min(d, std::max(span.start, e));
    if (span.end - span.start < minimumDuration) {
        span.endBeforeExtension = span.end;
        span.end = std::min(span.start + minimumDuration, d);
    }
    return span;
}

QString indexListText(const QList<qsizetype> &indices)
{
    QStringList texts;
    for (qsizetype index : indices)
        texts.append(QString::number(index));
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString textOpening(const QString &text)
{
    return Text::graphemePrefix(text, 30);
}

// The log shows the group's own indices next to the times of the clamped words, so a group that
// points past the words can be recognised.
void logGroupWindow(const CaptionRenderGroupModel &group, const CaptionTranscriptModel &caption, qsizetype lower,
                    qsizetype upper, const ClampedSpan &span)
{
    geometryDebugLogLine([&] {
        QStringList wordTimes;
        for (qsizetype i = lower; i <= upper; ++i)
            wordTimes.append(QStringLiteral("[%1, %2]").arg(geometryText(caption.words[i].start),
                                                            geometryText(caption.words[i].end)));
        return QStringLiteral("  [captionRenderWindows] group %1-%2: startTime=%3, endTime=%4, wordTimes=%5")
            .arg(QString::number(group.startWordIndex), QString::number(group.endWordIndex),
                 geometryText(caption.words[lower].start), geometryText(caption.words[upper].end),
                 wordTimes.join(QLatin1Char(' ')));
    });
    if (!span.endBeforeExtension)
        return;
    geometryDebugLogLine([&] {
        // The start appears twice through %1 because only the end moves when a span is extended.
        return QStringLiteral("  [captionRenderWindows] Extended window from [%1, %2] to [%1, %3] to meet minimum "
                              "duration")
            .arg(geometryText(span.start), geometryText(*span.endBeforeExtension), geometryText(span.end));
    });
}

QString windowText(const SegmentModel &segment, const CaptionTranscriptModel &caption, qsizetype lower, qsizetype upper)
{
    // The text falls back in steps: the joined words, the transcript's whole text, then the
    // segment's own text, or an empty string when that is absent.
    QString text = captionWordsText(caption, lower, upper);
    if (text.isEmpty())
        text = segment.text.value_or(QString());
    return text;
}

// Only the windows of render groups are logged.
CaptionRenderWindow makeWindow(const SegmentModel &segment, const CaptionTranscriptModel &caption, qsizetype lower,
                               qsizetype upper, double d, const CaptionRenderGroupModel *group)
{
    // The words are indexed directly, so lower and upper must already lie within the transcript.
    CaptionRenderWindow window;
    for (qsizetype i = lower; i <= upper; ++i)
        window.wordIndices.append(i);
    // Only the first word's start and the last word's end count; the times of the words between
    // them are not looked at.
    const ClampedSpan span = clampedSpan(caption.words[lower].start, caption.words[upper].end, d);
    window.relativeStart = span.start;
    window.relativeEnd = span.end;
    window.text = windowText(segment, caption, lower, upper);
    if (group)
        logGroupWindow(*group, caption, lower, upper, span);
    return window;
}

void logWindows(const QList<CaptionRenderWindow> &windows, double relativeTime, double tolerance)
{
    geometryDebugLogLine([&] {
        return QStringLiteral("[activeCaptionWindow] relativeTime=%1, tolerance=%2")
            .arg(geometryText(relativeTime), geometryText(tolerance));
    });
    for (qsizetype i = 0; i < windows.size(); ++i) {
        geometryDebugLogLine([&] {
            const CaptionRenderWindow &window = windows[i];
            return QStringLiteral("  window[%1]: [%2, %3], wordIndices=%4, text='%5...', matches=%6")
                .arg(QString::number(i), geometryText(window.relativeStart), geometryText(window.relativeEnd),
                     indexListText(window.wordIndices), textOpening(window.text),
                     window.covers(relativeTime, tolerance) ? QStringLiteral("true") : QStringLiteral("false"));
        });
    }
}

// Hands its argument back so that a caller can log and return in one expression.
std::optional<CaptionRenderWindow> logSelection(std::optional<CaptionRenderWindow> chosen)
{
    geometryDebugLogLine([&] {
        if (!chosen)
            return QStringLiteral("  -> No window matched");
        return QStringLiteral("  -> Selected window with wordIndices=%1, text='%2...'")
            .arg(indexListText(chosen->wordIndices), textOpening(chosen->text));
    });
    return chosen;
}

} // namespace

QList<CaptionRenderGroupModel> sortedRenderGroups(const CaptionTranscriptModel &caption)
{
    // Sorts a copy, leaving the transcript's own order alone.
    QList<CaptionRenderGroupModel> groups = caption.renderGroups;
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) {
        return a.startWordIndex < b.startWordIndex;
    });
    return groups;
}

std::pair<qsizetype, qsizetype> captionGroupWords(const CaptionRenderGroupModel &group, qsizetype wordCount)
{
    const qint64 last = qint64(wordCount) - 1;
    // With 5 words, group 3–9 becomes 3–4, the reversed group 3–1 becomes the single word 3, and
    // group 8–9 becomes the last word, 4. No words at all would give index 0, which does not
    // exist, so callers check for that first.
    const qint64 lower = std::max<qint64>(0, std::min<qint64>(group.startWordIndex, last));
    const qint64 upper = std::max(lower, std::min(last, std::max(group.startWordIndex, group.endWordIndex)));
    return {qsizetype(lower), qsizetype(upper)};
}

QString captionWordsText(const CaptionTranscriptModel &caption, qsizetype lower, qsizetype upper)
{
    QStringList texts;
    for (qsizetype i = lower; i <= upper; ++i)
        texts.append(caption.words[i].text);
    const QString text = texts.join(QLatin1Char(' '));
    return text.isEmpty() ? caption.fullText() : text;
}

bool CaptionRenderWindow::covers(double time, double tolerance) const
{
    // Both ends are included, so two windows that meet at one time both cover it;
    // activeCaptionWindow settles such ties.
    return relativeStart - tolerance <= time && time <= relativeEnd + tolerance;
}

QList<CaptionRenderWindow> captionRenderWindows(const SegmentModel &segment, double duration)
{
    if (segment.type != AssetModelType::caption || !segment.caption || segment.caption->words.isEmpty())
        return {};
    const CaptionTranscriptModel &caption = *segment.caption;
    const qsizetype n = caption.words.size();
    // A duration that is not positive is replaced by the minimum, so clampedSpan has a positive
    // range to work in.
    const double d = duration > 0 ? duration : minimumDuration;

    QList<CaptionRenderWindow> windows;
    for (const CaptionRenderGroupModel &group : sortedRenderGroups(caption)) {
        const auto [lower, upper] = captionGroupWords(group, n);
        CaptionRenderWindow window = makeWindow(segment, caption, lower, upper, d, &group);
        window.alignment = coding::toRaw(group.alignment);
        windows.append(window);
    }
    // Every group adds a window, so the list is empty only when the caption has no groups.
    if (windows.isEmpty())
        windows.append(makeWindow(segment, caption, 0, n - 1, d, nullptr));
    return windows;
}

std::optional<CaptionRenderWindow> activeCaptionWindow(const SegmentModel &segment, double relativeTime,
                                                       double duration, double tolerance)
{
    const QList<CaptionRenderWindow> windows = captionRenderWindows(segment, duration);
    // The check spares the walk over all windows when logging is off.
    if (geometryDebugLoggingEnabled())
        logWindows(windows, relativeTime, tolerance);
    QList<CaptionRenderWindow> candidates;
    for (const CaptionRenderWindow &window : windows) {
        if (window.covers(relativeTime, tolerance))
            candidates.append(window);
    }
    if (candidates.size() <= 1)
        return logSelection(candidates.isEmpty() ? std::nullopt : std::optional(candidates.first()));
    QList<CaptionRenderWindow> pool;
    for (const CaptionRenderWindow &window : candidates) {
        // Strict cover goes before a near start. With windows 0–1 and 1–2, time 0.97 and tolerance
        // 0.05, both are candidates, but only the first contains the time, so it stays although
        // the second starts nearer.
        if (window.covers(relativeTime, 0))
            pool.append(window);
    }
    // In a gap no window contains the time, so all candidates compete: between 0–1 and 1.1–2 at
    // 1.05 with tolerance 0.06, the second wins by its nearer start.
    if (pool.isEmpty())
        pool = candidates;
    const CaptionRenderWindow *best = &pool.first();
    for (const CaptionRenderWindow &window : pool) {
        // The strict comparison keeps the earlier window on equal distances. At exactly 1.0,
        // windows 0–1 and 1–2 are 1 and 0 away, so the second is shown.
        if (std::abs(window.relativeStart - relativeTime) < std::abs(best->relativeStart - relativeTime))
            best = &window;
    }
    // best points into pool, so the window is copied out here before the list goes away.
    return logSelection(*best);
}

std::optional<qsizetype> captionWordIndex(const SegmentModel &segment, double time)
{
    if (!segment.caption)
        return std::nullopt;
    return segment.caption->wordIndex(time);
}

} // namespace quorvel
