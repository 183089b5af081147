/*
 * Checks how caption words and render groups become timed windows, and how a time finds its window
 * or its word. Each group gives one window from its first word's start to its last word's end, and
 * without groups all words share one. Times are in seconds from the segment's start.
 * captionSegment builds six words with a gap between 1.2 and 1.3 s, which the lookups by time rely
 * on.
 */
#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"

#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Words 0-2 from 0.0 to 1.2 s and 3-5 from 1.3 to 2.5 s.
SegmentModel captionSegment(QList<CaptionRenderGroupModel> groups)
{
    SegmentModel segment;
    segment.type = AssetModelType::caption;
    CaptionTranscriptModel caption;
    const double times[][2] = {{0, 0.4}, {0.4, 0.8}, {0.8, 1.2}, {1.3, 1.7}, {1.7, 2.1}, {2.1, 2.5}};
    int i = 0;
    for (const auto &time : times)
        caption.words.append({QStringLiteral("w%1").arg(i++), time[0], time[1]});
    caption.renderGroups = std::move(groups);
    segment.caption = caption;
    return segment;
}

CaptionRenderGroupModel group(qint64 first, qint64 last)
{
    return {QUuid::createUuid(), first, last, CaptionRenderGroupAlignment::left};
}

TEST(CaptionRenderWindows, WindowsPerGroup)
{
    // The groups are passed last first, yet the windows come back by start time.
    const QList<CaptionRenderWindow> windows = captionRenderWindows(captionSegment({group(3, 5), group(0, 2)}), 3);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].wordIndices, (QList<qsizetype>{0, 1, 2}));
    EXPECT_EQ(windows[0].text, QStringLiteral("w0 w1 w2"));
    EXPECT_DOUBLE_EQ(windows[0].relativeStart, 0);
    EXPECT_DOUBLE_EQ(windows[0].relativeEnd, 1.2);
    EXPECT_EQ(windows[0].alignment, QStringLiteral("left"));
    EXPECT_DOUBLE_EQ(windows[1].relativeStart, 1.3);
    EXPECT_DOUBLE_EQ(windows[1].relativeEnd, 2.5);

    const QList<CaptionRenderWindow> all = captionRenderWindows(captionSegment({}), 3);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].wordIndices.size(), 6);
    EXPECT_FALSE(all[0].alignment);

    SegmentModel text = captionSegment({});
    // The transcript is still there, but a text segment gets no windows from it.
    text.type = AssetModelType::text;
    EXPECT_TRUE(captionRenderWindows(text, 3).isEmpty());
    // Out-of-range groups are clamped into the words.
    const auto clamped = captionRenderWindows(captionSegment({group(4, 99)}), 3);
    EXPECT_EQ(clamped[0].wordIndices, (QList<qsizetype>{4, 5}));
}

// A window is first stretched to at least 1/120 s, then both ends are cut at the duration, which
// itself counts as at least 1/120 s. So the word from 4 to 4.5 in a 3 s segment ends as the empty
// window 3 to 3, and the word from 1 to 2 with duration 0 as 1/120 to 1/120.
TEST(CaptionRenderWindows, MinimumDurationAndSegmentBounds)
{
    struct Case {
        const char *name;
        double wordStart, wordEnd, duration;
        double start, end;
    };
    const Case cases[] = {
        {"instant word extended", 2, 2, 3, 2, 2 + 1.0 / 120},
        {"past the end is cut by the duration", 4, 4.5, 3, 3, 3},
        {"zero duration", 1, 2, 0, 1.0 / 120, 1.0 / 120},
        {"negative duration", 0, 2, -5, 0, 1.0 / 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment = captionSegment({});
        segment.caption->words = {{"one", c.wordStart, c.wordEnd}};
        const auto windows = captionRenderWindows(segment, c.duration);
        ASSERT_EQ(windows.size(), 1);
        EXPECT_DOUBLE_EQ(windows[0].relativeStart, c.start);
        EXPECT_DOUBLE_EQ(windows[0].relativeEnd, c.end);
    }
}

// A window that contains the time itself beats one reached only through the tolerance; among
// equals the start nearest to the time wins. At 1.2 with tolerance 0.2 the second window starts
// only 0.1 away, yet the first one, ending at 1.2, is taken.
TEST(CaptionRenderWindows, ActiveWindow)
{
    const SegmentModel segment = captionSegment({group(0, 2), group(3, 5)});
    struct Case {
        const char *name;
        double time, tolerance;
        std::optional<double> start;
    };
    const Case cases[] = {
        {"in the gap with a small tolerance", 1.25, 0.01, std::nullopt},
        {"in the gap, both loosely: nearest start", 1.25, 0.1, 1.3},
        {"inside the first", 0.5, 0.01, 0},
        {"touching end and start: strict containment first", 1.2, 0.2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = activeCaptionWindow(segment, c.time, 3, c.tolerance);
        ASSERT_EQ(window.has_value(), c.start.has_value());
        if (window) {
            EXPECT_DOUBLE_EQ(window->relativeStart, *c.start);
        }
    }

    // Two windows both strictly containing the time: the nearer start, the first on a tie.
    const SegmentModel overlapping = captionSegment({group(0, 5), group(1, 5), group(2, 5)});
    // The windows start at 0, 0.4 and 0.8 and all contain 1.0, so 0.8 is the nearest start.
    EXPECT_DOUBLE_EQ(activeCaptionWindow(overlapping, 1.0, 3, 0.01)->relativeStart, 0.8);
    const SegmentModel twins = captionSegment({group(1, 2), group(1, 3)});
    EXPECT_EQ(activeCaptionWindow(twins, 0.9, 3, 0.01)->wordIndices, (QList<qsizetype>{1, 2}));
}

TEST(CaptionRenderWindows, WordAtTime)
{
    SegmentModel segment = captionSegment({});
    EXPECT_EQ(captionWordIndex(segment, 0.4), 0); // one word's end and the next one's start
    EXPECT_EQ(captionWordIndex(segment, 1.25), std::nullopt);
    // Unlike the windows, the word lookup works for a text segment too: what it needs is the
    // transcript.
    segment.type = AssetModelType::text;
    EXPECT_EQ(captionWordIndex(segment, 2.2), 5);
    segment.caption.reset();
    EXPECT_EQ(captionWordIndex(segment, 0.1), std::nullopt);
}

} // namespace

namespace {

// The first index is clamped into 0 to 4 and the last one into the range from that first index to
// 4. A reversed group therefore shrinks to a single word: 7 to 2 gives 4 to 4, and 3 to 1 gives 3
// to 3.
TEST(CaptionRenderWindows, GroupWordsClampedIntoTheWords)
{
    struct Case {
        const char *name;
        qint64 first, last;
        std::pair<qsizetype, qsizetype> words;
    };
    const Case cases[] = {
        {"inside", 1, 3, {1, 3}},
        {"both ends outside", -3, 99, {0, 4}},
        {"reversed past the end", 7, 2, {4, 4}},
        {"reversed inside", 3, 1, {3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captionGroupWords(group(c.first, c.last), 5), c.words);
    }
}

} // namespace
