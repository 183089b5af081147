/*
 * Checks how an EditorStore renders caption overlays and how it places captions on tracks. The
 * render tests use a fake cache whose writes stay open until the test answers them, which makes
 * the order of overlapping jobs exact. A job is scheduled, its write appears in the fake's list,
 * the test resumes or fails the reply, and waiting on the job's OneShot then shows how it ended.
 * The track tests load a timeline from a short text and check the names, numbers and lifetime of
 * caption tracks; adding a caption there also starts a render job.
 */
#include "TimelineEditingFixture.h"

#include "platform/foundation/CancelledError.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <stdexcept>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The overlay renderer as the store sees it: each write waits until the test answers it with a
// token (or an error); removals are recorded.
class FakeCaptionOverlayCache : public CaptionOverlayCache {
public:
    // One write in progress. The reply is a copy of the one the coroutine waits on, and copies
    // share their outcome, so resuming it here wakes that coroutine.
    struct PendingWrite {
        QUuid segmentID;
        OneShot<QString> reply;
    };
    // Every write that got as far as waiting, oldest first. Answered writes stay in the list, so
    // its size counts the renders started so far.
    QList<PendingWrite> writes;
    QStringList removed;
    // A write that fails before it ever waits, as a cache whose first file step fails does.
    std::optional<QString> failAtOnce;

    // Runs up to the wait during the call, so the write is in the list as soon as scheduling
    // returns. The parameters are taken by value, which keeps them alive in the coroutine while it
    // is suspended.
    QCoro::Task<Written> write(SegmentModel segment, CaptionOverlayDraftSpec, std::optional<Project>,
                               std::shared_ptr<EditorProjectHost>, CancellationToken) override
    {
        if (failAtOnce)
            throw std::runtime_error(failAtOnce->toStdString());
        const OneShot<QString> reply;
        writes.append({segment.id, reply});
        auto wait = reply.wait();
        const QString token = co_await std::move(wait);
        co_return Written{token, CaptionOverlayAsset{segment.id, std::nullopt, token, QUrl(), 1, QSizeF(10, 10)}};
    }
    QCoro::Task<> remove(QString token, std::optional<Project>, std::shared_ptr<EditorProjectHost>) override
    {
        removed.append(token);
        co_return;
    }
    QCoro::Task<QString> makeToken(SegmentModel, CaptionOverlayDraftSpec) override { co_return QString(); }
    QCoro::Task<CaptionOverlayAsset> get(QString token, QUuid, std::optional<Project>) override
    {
        throw CaptionOverlayCacheError::cacheMiss(token);
        // Never reached, but its co_return makes this function a coroutine, so the cache miss
        // reaches the caller through the task and is not thrown by the call itself.
        co_return {};
    }
    QCoro::Task<bool> check(QString, QUuid, std::optional<Project>) override { co_return false; }
};

// Builds a caption from its start and end; caption(1, 3) starts at 1 s and lasts 2 s. With
// renderable false it has no transcript, and the store then schedules no render for it.
SegmentModel caption(double start, double end, std::optional<QUuid> anchor = std::nullopt, bool renderable = true,
                     const QString &trackName = QString())
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::caption;
    fields.trackName = trackName;
    fields.targetStart = start;
    fields.duration = end - start;
    fields.anchoredToSegmentID = anchor;
    if (renderable) {
        CaptionTranscriptModel transcript;
        // A single empty group is enough for the store to treat the caption as renderable.
        transcript.renderGroups.append(CaptionRenderGroupModel{});
        fields.caption = transcript;
    }
    return SegmentModel::make(fields);
}

// Returns false when the job ends normally. Any exception other than CancelledError passes through
// and fails the test, so another error is not mistaken for a cancellation.
bool endsCancelled(const OneShot<> &done)
{
    try {
        runTask(done.wait());
    } catch (const CancelledError &) {
        return true;
    }
    return false;
}

struct CaptionRender : ::testing::Test {
    std::shared_ptr<FakeCaptionOverlayCache> cache = std::make_shared<FakeCaptionOverlayCache>();
    EditorStore store;
    SegmentModel segment = caption(0, 2);

    CaptionRender() { store.captionRenders().setCaptionOverlayCache(cache); }
    // Answers the newest write and waits for its job.
    void finish(const OneShot<> &done, const QString &token)
    {
        cache->writes.last().reply.resume(token);
        runTask(done.wait());
    }
};

// ---- Render jobs --------------------------------------------------------------------------------

TEST_F(CaptionRender, ANewerScheduleSupersedesTheRunningJob)
{
    const std::optional<OneShot<>> first = store.captionRenders().scheduleCaptionRender(segment);
    const std::optional<OneShot<>> second = store.captionRenders().scheduleCaptionRender(segment);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(cache->writes.size(), 2);
    EXPECT_EQ(store.captionRenders().captionRenderJobs().value(segment.id).requestID, 2u);

    // Both renders finish; only the second records its token.
    cache->writes[0].reply.resume(QStringLiteral("tokenAAAA-1"));
    cache->writes[1].reply.resume(QStringLiteral("tokenBBBB-2"));
    runTask(second->wait());
    // The superseded job was answered first and with a valid token, yet it ends as cancelled and
    // its token is not recorded.
    EXPECT_TRUE(endsCancelled(*first));
    EXPECT_EQ(store.captionRenders().latestCaptionRenderTokens().value(segment.id), "tokenBBBB-2");
    EXPECT_TRUE(store.captionRenders().captionRenderJobs().isEmpty());
    EXPECT_TRUE(cache->removed.isEmpty()); // nothing was recorded before the second started
}

// Renders the same caption three times. Repeating a token must remove nothing, because the stored
// overlay is still in use; the change to another token removes the one it replaces.
TEST_F(CaptionRender, OnlyAChangedTokenIsEvicted)
{
    std::optional<OneShot<>> done = store.captionRenders().scheduleCaptionRender(segment);
    finish(*done, QStringLiteral("first"));
    done = store.captionRenders().scheduleCaptionRender(segment);
    finish(*done, QStringLiteral("first"));
    EXPECT_TRUE(cache->removed.isEmpty());
    done = store.captionRenders().scheduleCaptionRender(segment);
    finish(*done, QStringLiteral("second"));
    EXPECT_EQ(cache->removed, QStringList{"first"});
    // The sequence counts jobs, not tokens, so the repeated token took a number too.
    EXPECT_EQ(store.captionRenders().captionRenderSequence(), 3u);
}

TEST_F(CaptionRender, AwaitingJoinsTheRunningJob)
{
    const std::optional<OneShot<>> running = store.captionRenders().scheduleCaptionRender(segment);
    QCoro::Task<> awaited = store.captionRenders().renderCaptionOverlay(segment, CaptionOverlayDraftSpec{4, 4, 24, std::nullopt});
    // The second request has its own spec, but it waits for the write already open instead of
    // starting another.
    EXPECT_EQ(cache->writes.size(), 1);
    cache->writes.last().reply.resume(QStringLiteral("joined"));
    runTask(std::move(awaited));
    EXPECT_EQ(store.captionRenders().latestCaptionRenderTokens().value(segment.id), "joined");

    // Without a running job, awaiting starts one with the given spec.
    QCoro::Task<> started = store.captionRenders().renderCaptionOverlay(segment, CaptionOverlayDraftSpec{4, 4, 24, std::nullopt});
    EXPECT_EQ(cache->writes.size(), 2);
    cache->writes.last().reply.resume(QStringLiteral("again"));
    runTask(std::move(started));

    // A caption without render groups or effects is never rendered.
    const SegmentModel plain = caption(0, 1, std::nullopt, false);
    // No job comes back here, and awaiting the same caption below ends at once without a write.
    EXPECT_FALSE(store.captionRenders().scheduleCaptionRender(plain));
    runTask(store.captionRenders().renderCaptionOverlay(plain, {}));
    EXPECT_EQ(cache->writes.size(), 2);
}

// The second render fails after the first has succeeded. The error reaches whoever waits for the
// job, the job is removed, and the earlier token stays so that the last good overlay can still be
// found.
TEST_F(CaptionRender, AFailedRenderKeepsTheLastToken)
{
    std::optional<OneShot<>> done = store.captionRenders().scheduleCaptionRender(segment);
    finish(*done, QStringLiteral("kept"));
    done = store.captionRenders().scheduleCaptionRender(segment);
    cache->writes.last().reply.fail(std::runtime_error("render failed"));
    EXPECT_THROW(runTask(done->wait()), std::runtime_error);
    EXPECT_EQ(store.captionRenders().latestCaptionRenderTokens().value(segment.id), "kept");
    EXPECT_TRUE(store.captionRenders().captionRenderJobs().isEmpty());
}

// The cache fails during the scheduling call, before it ever suspends. The log must still tell the
// events in order: scheduled first, failed second.
TEST_F(CaptionRender, TheJobIsSaidToBeScheduledBeforeAnImmediateAnswer)
{
    cache->failAtOnce = QStringLiteral("disk full");
    EXPECT_THROW(runTask(store.captionRenders().renderCaptionOverlay(segment, {})), std::runtime_error);
    const QString log = loggedText();
    const qsizetype scheduled = log.indexOf(QStringLiteral("Scheduled caption render job (segment="));
    const qsizetype failed = log.indexOf(QStringLiteral("Caption render failed (segment="));
    // indexOf gives -1 for a missing text, and -1 would pass the order check below, so both
    // positions are checked first.
    ASSERT_GE(scheduled, 0) << log.toStdString();
    ASSERT_GE(failed, 0) << log.toStdString();
    EXPECT_LT(scheduled, failed);
    EXPECT_TRUE(log.contains(QStringLiteral(": disk full")));
    EXPECT_TRUE(store.captionRenders().captionRenderJobs().isEmpty());
}

// Destroys the store while a write is open. The resumed job must end without using the store, and
// the orphaned token is not removed from the cache.
TEST(CaptionRenderLifetime, AStoreGoneMidJobIsLeftAlone)
{
    auto cache = std::make_shared<FakeCaptionOverlayCache>();
    auto store = std::make_unique<EditorStore>();
    store->captionRenders().setCaptionOverlayCache(cache);
    const SegmentModel segment = caption(0, 2);
    const std::optional<OneShot<>> done = store->captionRenders().scheduleCaptionRender(segment);
    store.reset();
    cache->writes.last().reply.resume(QStringLiteral("orphan"));
    runTask(done->wait()); // ends quietly
    EXPECT_TRUE(cache->removed.isEmpty());
}

// ---- Caption tracks ---------------------------------------------------------------------------------

using CaptionTracks = TimelineEditing;

// A caption goes on the first numbered track where it overlaps nothing. 0-2 and 2-4 share the
// first, 1-3 overlaps both and gets the second, and 1.5-2.5 overlaps clips on both tracks and gets
// the third.
TEST_F(CaptionTracks, CaptionsFillTracksNamedAfterTheirAnchor)
{
    load("video A-roll@2: s 0-10 | video main: M 0-20");
    const QUuid anchor = id("s");
    const SegmentModel first = caption(0, 2, anchor);
    store.captionTracks().addCaptionSegment(first, 1);
    store.captionTracks().addCaptionSegment(caption(2, 4, anchor), 1);   // only touches the first
    store.captionTracks().addCaptionSegment(caption(1, 3, anchor), 1);   // overlaps: the next number
    store.captionTracks().addCaptionSegment(caption(1.5, 2.5, anchor), 1);
    QStringList names;
    for (const TrackRowModel &track : store.tracks())
        if (track.type == AssetModelType::caption)
            names.append(track.trackName + QLatin1Char(':') + QString::number(track.segments.size()));
    // Sorted so that the check does not depend on where the new tracks were inserted.
    names.sort();
    EXPECT_EQ(names, (QStringList{"caption2_for_A-roll:1", "caption3_for_A-roll:1", "caption_for_A-roll:2"}));
    EXPECT_EQ(label(), "Add Caption");
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(anchor).size(), 4);
    EXPECT_EQ(store.segment(first.id)->trackName, "caption_for_A-roll");

    // Without an anchor the caption's own track name is the base.
    store.captionTracks().addCaptionSegment(caption(0, 1, std::nullopt, false, QStringLiteral("Subs")), 3);
    EXPECT_TRUE(std::any_of(store.tracks().cbegin(), store.tracks().cend(),
                            [](const TrackRowModel &t) { return t.trackName == "Subs_3"; }));
}

TEST_F(CaptionTracks, AddingACaptionSchedulesItsRender)
{
    auto cache = std::make_shared<FakeCaptionOverlayCache>();
    store.captionRenders().setCaptionOverlayCache(cache);
    load("video main: M 0-20");
    store.captionTracks().addCaptionSegment(caption(0, 2, id("M")), 1);
    EXPECT_EQ(cache->writes.size(), 1);
    // Loading accounts for the first entry and adding the caption for the second; the render it
    // started adds none.
    EXPECT_EQ(historySize(), 2);
    // The render ends within the test, as a finished write does.
    cache->writes.last().reply.resume(QStringLiteral("added"));
    EXPECT_TRUE(processEventsUntil([&] { return store.captionRenders().captionRenderJobs().isEmpty(); }));
}

// The next number is one above the highest in use, and a name without a number counts as 1. Names
// with something else in that place are skipped, while a track of another type still takes its
// number: caption2 on a video track leads to 3.
TEST_F(CaptionTracks, NumberingTheNextCaptionTrack)
{
    struct Case {
        const char *timeline;
        qint64 expected;
    };
    for (const Case &c : {Case{"video main: M 0-1", 1}, Case{"video main: M 0-1 | caption caption_for_A-roll:", 2},
                          Case{"caption caption_for_A-roll: | caption caption4_for_A-roll:", 5},
                          Case{"caption caption_for_A-roll: | caption caption_x_for_A-roll: | video caption2_for_A-roll:", 3},
                          Case{"caption caption_for_A-roll: | caption caption2147483647_for_A-roll:", 2147483648},
                          Case{"caption caption_for_A-roll: | caption caption3000000000_for_A-roll:", 3000000001},
                          // Nothing lies above the largest number: the count starts over at the first free one.
                          Case{"caption caption_for_A-roll: | caption caption9223372036854775807_for_A-roll:", 2}}) {
        SCOPED_TRACE(c.timeline);
        load(c.timeline);
        EXPECT_EQ(store.captionTracks().nextCaptionTrackIndex(QStringLiteral("A-roll")), c.expected);
    }
    // Text that is not a number gives no index, and neither does 9223372036854775808 below, which
    // is one more than a qint64 can hold.
    EXPECT_EQ(CaptionTrackEdits::captionTrackIndex("caption_x_for_A-roll", "A-roll"), std::nullopt);
    EXPECT_EQ(CaptionTrackEdits::captionTrackIndex("caption12_for_A-roll", "A-roll"), 12);
    EXPECT_EQ(CaptionTrackEdits::captionTrackIndex("caption99999999999_for_A-roll", "A-roll"), 99999999999);
    EXPECT_EQ(CaptionTrackEdits::captionTrackIndex("caption9223372036854775808_for_A-roll", "A-roll"), std::nullopt);
    EXPECT_EQ(CaptionTrackEdits::captionTrackName(3, std::nullopt, "Subs"), "Subs_3");
}

// The clip s has captions at 0-2 and 1-3, which overlap and so fill two tracks. The second track
// also takes the caption of t.
TEST_F(CaptionTracks, DeletingAnchoredCaptionsRemovesTheTracksTheyFilled)
{
    const LaunchEnvironment::ScopedOverride classic(kClassic);
    load("video main: s 0-10 t 10-20");
    store.captionTracks().addCaptionSegment(caption(0, 2, id("s")), 1);
    store.captionTracks().addCaptionSegment(caption(1, 3, id("s")), 1);
    store.captionTracks().addCaptionSegment(caption(4, 5, id("t")), 2); // shares caption2_for_main with s's second caption
    // The result counts the removed captions. The first caption track is left empty and
    // disappears; the second still holds the caption of t and stays.
    EXPECT_EQ(store.captionTracks().deleteSegmentWithAnchoredCaptions(id("s")), 2);
    QStringList names;
    for (const TrackRowModel &track : store.tracks())
        names.append(track.trackName);
    names.sort();
    EXPECT_EQ(names, (QStringList{"caption2_for_main", "main"}));
    // The clip itself remains; only the captions anchored to it went, so a second call finds
    // nothing to remove.
    EXPECT_TRUE(store.segment(id("s")));
    EXPECT_EQ(store.captionTracks().deleteSegmentWithAnchoredCaptions(id("s")), 0);
}

} // namespace
