/*
 * Works out which caption words show at a given time. Render groups are sorted and their word
 * ranges clamped, then each becomes a window with a text and a time span inside the segment.
 * activeCaptionWindow builds these windows anew for each call and picks one of them.
 */
#include "Quorvel/editor/canvas-geometry/CaptionRenderWindow.h"

#include "Quorvel/editor/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double minimumDuration = CaptionRenderWindow::minimumWindowDuration;

// Keeps a span inside 0 to d and widens a short one to the minimum where there is room. With d =
// 5, the span 4 to 9 becomes 4 to 5; a start of 6 becomes 5 to 5, since the widened end is capped
// at d too.
std::pair<double, double> clampedSpan(double s, double e, double d)
{
    const double start = std::max(0.0, std::min(d, s));
    double end = std::min(d, std::max(start, e));
    if (end - start < minimumDuration)
        end = std::min(start + minimumDuration, d);
    return {start, end};
}

QString windowText(const SegmentModel &segment, const CaptionTranscriptModel &caption, qsizetype lower, qsizetype upper)
{
    // captionWordsText already falls back to the full transcript, so the segment's own text is the
    // last resort.
    QString text = captionWordsText(caption, lower, upper);
    if (text.isEmpty())
        text = segment.text.value_or(QString());
    return text;
}

CaptionRenderWindow makeWindow(const SegmentModel &segment, const CaptionTranscriptModel &caption, qsizetype lower,
                               qsizetype upper, double d)
{
    CaptionRenderWindow window;
    for (qsizetype i = lower; i <= upper; ++i)
        window.wordIndices.append(i);
    std::tie(window.relativeStart, window.relativeEnd) =
        clampedSpan(caption.words[lower].start, caption.words[upper].end, d);
    window.text = windowText(segment, caption, lower, upper);
    return window;
}

} // namespace

QList<CaptionRenderGroupModel> sortedRenderGroups(const CaptionTranscriptModel &caption)
{
    QList<CaptionRenderGroupModel> groups = caption.renderGroups;
    // Stable, so groups with the same first word keep their stored order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) {
        return a.startWordIndex < b.startWordIndex;
    });
    return groups;
}

// Clamps a group to existing words, both ends inclusive. With 5 words, 3 to 9 becomes 3 to 4, and
// 4 to 2 becomes 4 to 4. wordCount must be at least 1, or the returned index 0 names no word.
std::pair<qsizetype, qsizetype> captionGroupWords(const CaptionRenderGroupModel &group, qsizetype wordCount)
{
    const qint64 last = qint64(wordCount) - 1;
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
    // Both ends are inclusive, so windows that touch both cover the shared moment.
    return relativeStart - tolerance <= time && time <= relativeEnd + tolerance;
}

QList<CaptionRenderWindow> captionRenderWindows(const SegmentModel &segment, double duration)
{
    if (segment.type != AssetModelType::caption || !segment.caption || segment.caption->words.isEmpty())
        return {};
    const CaptionTranscriptModel &caption = *segment.caption;
    const qsizetype n = caption.words.size();
    const double d = duration > 0 ? duration : minimumDuration;

    QList<CaptionRenderWindow> windows;
    for (const CaptionRenderGroupModel &group : sortedRenderGroups(caption)) {
        const auto [lower, upper] = captionGroupWords(group, n);
        CaptionRenderWindow window = makeWindow(segment, caption, lower, upper, d);
        window.alignment = coding::toRaw(group.alignment);
        windows.append(window);
    }
    // Without render groups, one window holds all the words.
    if (windows.isEmpty())
        windows.append(makeWindow(segment, caption, 0, n - 1, d));
    return windows;
}

std::optional<CaptionRenderWindow> activeCaptionWindow(const SegmentModel &segment, double relativeTime,
                                                       double duration, double tolerance)
{
    QList<CaptionRenderWindow> candidates;
    for (const CaptionRenderWindow &window : captionRenderWindows(segment, duration)) {
        if (window.covers(relativeTime, tolerance))
            candidates.append(window);
    }
    if (candidates.size() <= 1)
        return candidates.isEmpty() ? std::nullopt : std::optional(candidates.first());
    QList<CaptionRenderWindow> pool;
    // Windows that hold the time exactly beat those reached only through the tolerance.
    for (const CaptionRenderWindow &window : candidates) {
        if (window.covers(relativeTime, 0))
            pool.append(window);
    }
    if (pool.isEmpty())
        pool = candidates;
    const CaptionRenderWindow *best = &pool.first();
    for (const CaptionRenderWindow &window : pool) {
        // The nearest start wins, and a tie keeps the earlier window. For windows 0 to 2 and 2 to
        // 4 at time 2, the distances are 2 and 0, so the second is shown.
        if (std::abs(window.relativeStart - relativeTime) < std::abs(best->relativeStart - relativeTime))
            best = &window;
    }
    return *best;
}

std::optional<qsizetype> captionWordIndex(const SegmentModel &segment, double time)
{
    if (!segment.caption)
        return std::nullopt;
    return segment.caption->wordIndex(time);
}

} // namespace quorvel
