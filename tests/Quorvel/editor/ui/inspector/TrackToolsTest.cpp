/*
 * Drives the caption and voice-cleaning tools of a track inspector against a loopback media
 * backend, then compares the feedback lines, the requests the backend got and the segments left in
 * the store. One fixture works on a store with no open project, the other on an opened project
 * attached to its store; both script the backend's replies by request number. A run starts from a
 * click or a direct call and ends while the test pumps events. Several tests delete the track, the
 * inspector, the run list or the store while a run is waiting, and then check what may still
 * happen.
 */
#include "PaneTestSupport.h"

#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"
#include "Quorvel/editor/ui/inspector/TrackToolRuns.h"
#include "shared/ui-kit/SpinnerView.h"
#include "platform/foundation/LogSink.h"
#include "tests/Quorvel/editor/project-view-model/AssetLifecycleTestKit.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/ThreadGate.h"

#include <QCheckBox>
#include <QPushButton>

#include <atomic>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Matches the form in which the tools print a segment's ID in their errors: captions show it
// whole, voice cleaning only its first eight characters.
QString upperID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Every feedback line an inspector showed, in order, repeats folded.
struct FeedbackLines {
    // The slot writes through `this`, while the connection lasts as long as the view. The recorder
    // must therefore stay where it was built and not be copied or moved, and the view must not
    // signal after the recorder has gone.
    explicit FeedbackLines(TrackRowInspectorView &view)
    {
        QObject::connect(&view, &TrackRowInspectorView::stateChanged, &view, [this, &view] {
            const QString line = view.toolsFeedbackMessage().value_or(QString());
            // Only neighbours are folded: A, A, B, A is kept as A, B, A. Empty lines are dropped,
            // so a cleared message leaves no entry between two others.
            if (!line.isEmpty() && (lines.isEmpty() || lines.last() != line))
                lines.append(line);
        });
    }
    QStringList lines;
};

// What task scopes log while it lives: a run left suspended past its owner's teardown is named
// there.
struct TaskScopeLog {
    TaskScopeLog()
    {
        // The sink holds `this`, which is why copying is deleted and the destructor puts an empty
        // sink in its place. Messages of other categories are ignored, so an empty list speaks for
        // task scopes alone.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            if (category == u"TaskScope")
                lines.append(message);
        });
    }
    ~TaskScopeLog() { LogSink::install({}); }
    TaskScopeLog(const TaskScopeLog &) = delete;
    TaskScopeLog &operator=(const TaskScopeLog &) = delete;
    QStringList lines;
};

// The duration is fixed at 1 and not read from the file, so the tone passed in has to be made with
// that length, as both fixtures do. Each call gives the asset a fresh key, and clips must be built
// with that key to resolve to it.
AssetModel toneAsset(const QString &path)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::audio;
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.duration = 1;
    fields.gcsUri = QStringLiteral("https://cdn.example/") + QFileInfo(path).fileName();
    return AssetModel::make(fields);
}

// The offset counts from the anchor's start: with an anchor at 4, offsets 0 and 0.3 put captions
// at 4.0 and 4.3. Each lasts 0.2, so steps of 0.3 keep them from overlapping.
SegmentModel anchoredCaption(const SegmentModel &anchor, const QString &track, double offset)
{
    SegmentModel caption = paneClip(AssetModelType::caption, track, anchor.targetStart + offset, 0.2);
    caption.anchoredToSegmentID = anchor.id;
    return caption;
}

// Caption runs over a store bound to a view model with no project open: its assets are the
// store's own list, the transcripts come from the loopback relay through the service the view
// model makes, scripted per request.
class TrackCaptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tone has to exist before the store is bound, because `bound` hands a list holding it
        // to the store.
        tone = toneAsset(makeToneFile(scratch.filePath(QStringLiteral("voice.wav")), 1));
        viewModel->captionTranscriptionServiceFactory = [this] {
            return std::make_shared<ElevenLabsScribeService>(
                std::make_shared<ElevenLabsScribe>(QUrl(backend.baseURL()), QStringLiteral("user-9")));
        };
        bound(store);
    }
    // Also used for the extra stores that some tests create. They all share one view model and one
    // backend, so their requests land in the same log and have to be counted against a baseline.
    void bound(EditorStore &editorStore)
    {
        editorStore.project().setProjectHost(viewModel);
        editorStore.assetList().setFallbackAssets({tone});
    }
    // Transcript requests answer 200 unless their number is in `failing`; none answers before
    // `release` while `hold` is set.
    void script(QSet<int> failing)
    {
        // Request numbers start at 0, so script({1}) fails the second transcript and script({})
        // lets them all through. `failing` is captured by value because the responder outlives
        // this call.
        backend.setResponder([this, failing](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
            if (!request.path.startsWith(QStringLiteral("/api/elevenlabs/transcribe")) || request.method != u"POST")
                return std::nullopt;
            // The wait blocks the thread that serves the request. That cannot be the test's own
            // thread, which has to go on pumping events and later open the gate; hence the atomic
            // flags.
            if (hold)
                release.waitOpen();
            // Counted before the reply is returned, so a higher count shows that the gate was
            // passed, not that the run has received its transcript. Tests that check for silence
            // afterwards also wait for background work to settle.
            ++answered;
            return failing.contains(number) ? FakeMediaBackend::json(500, R"({"detail":"speech service is down"})")
                                            : FakeMediaBackend::json(200, FakeMediaBackend::transcript());
        });
    }
    std::unique_ptr<TrackRowInspectorView> inspector(const QString &name)
    {
        // The named track must exist, since the lookup is dereferenced unchecked. The view is
        // shown because `run` clicks its button and asks whether its spinners are visible, and a
        // child of a hidden widget never counts as visible.
        auto view = std::make_unique<TrackRowInspectorView>(store, *trackNamed(store, name));
        shownAndGrabbed(*view, {360, 640});
        return view;
    }
    // A run that awaits nothing (no segment reaches the relay) has ended when the click returns.
    QString run(TrackRowInspectorView &view, bool awaits = true)
    {
        // The click is delivered synchronously, so the busy state can be checked at once, before
        // events are pumped and the run has a chance to finish.
        QTest::mouseClick(view.addCaptionsButton(), Qt::LeftButton);
        if (awaits) {
            EXPECT_FALSE(view.addCaptionsButton()->isEnabled()) << "busy";
            // One tool running blocks the other as well: both buttons go grey, but only the
            // caption spinner shows.
            EXPECT_FALSE(view.cleanVoiceButton()->isEnabled());
            const auto *progress = view.toolsSection()->findChild<SpinnerView *>(QStringLiteral("captionsProgress"));
            EXPECT_TRUE(progress && progress->isVisible());
            EXPECT_FALSE(view.toolsSection()->findChild<SpinnerView *>(QStringLiteral("voiceProgress"))->isVisible());
        }
        // A timeout is recorded without stopping the test. The text returned is then whatever line
        // was showing last, so the caller's comparison will usually fail too and tell how far the
        // run got.
        EXPECT_TRUE(processEventsUntil([&] { return !view.isGeneratingCaptions(); }, 90s));
        return view.toolsFeedbackMessage().value_or(QString());
    }
    QStringList captionTrackNames() const
    {
        QStringList names;
        for (const TrackRowModel &track : store.tracks())
            if (track.type == AssetModelType::caption)
                names.append(track.trackName);
        return names;
    }

    // Declared first and so destroyed last: the tone file stays on disk until the backend, the
    // view model and the store have gone.
    ScratchDir scratch;
    std::atomic<bool> hold{false};
    // Setting it to true lets held requests go on; setting it back to false makes later ones wait
    // again. It matters only while `hold` is set, except for a responder that waits on it
    // directly.
    ThreadGate release;
    // Transcript requests answered so far (after their hold).
    std::atomic<int> answered{0};
    FakeMediaBackend backend; // after the flags its responder reads
    AssetModel tone;
    std::shared_ptr<ProjectViewModel> viewModel = std::make_shared<ProjectViewModel>();
    // Declared last and so destroyed first: the store goes, and its runs with it, while the view
    // model and the backend they use are still there.
    EditorStore store;
};

TEST_F(TrackCaptionsTest, APictureOnAnAudioTrackIsOneFailureAmongSuccesses)
{
    const SegmentModel first = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 0, 1, tone.assetKey);
    const SegmentModel picture = paneClip(AssetModelType::image, QStringLiteral("Voice"), 1, 1);
    const SegmentModel second = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 2, 1, tone.assetKey);
    // The segments are listed out of time order on purpose of the check: the result must not
    // depend on the list being sorted by start.
    const QList<TrackRowModel> tracks{paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, {second, picture, first})};
    loadTracks(store, tracks);
    store.setTracks(tracks); // the picture stays on the audio track
    script({});
    auto view = inspector(QStringLiteral("Voice"));
    FeedbackLines feedback(*view);
    // The picture counts towards the three although it has nothing to transcribe, and its failure
    // does not stop the run. The two clips with the tone succeed, which gives 2/3 and 1 failed.
    EXPECT_EQ(run(*view), QStringLiteral("Captions added for 2/3 segment(s). 1 failed."));
    // A partial success is still flagged as an error.
    EXPECT_TRUE(view->toolsFeedbackIsError());
    EXPECT_EQ(feedback.lines.first(), QStringLiteral("Generating captions (0/3)..."));
    // The progress number counts segments dealt with, not successes, so it reaches 3/3 even though
    // one of them failed.
    EXPECT_TRUE(feedback.lines.contains(QStringLiteral("Generating captions (3/3)...")));
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(first.id).size(), 1);
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(second.id).size(), 1);
    EXPECT_EQ(captionTrackNames(), QStringList{QStringLiteral("caption_for_Voice")});
    // The picture fails before a request is made, so three segments lead to two requests.
    EXPECT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size(), 2);

    // A second run fills the caption track of the next index.
    EXPECT_EQ(run(*view), QStringLiteral("Captions added for 2/3 segment(s). 1 failed."));
    // Without the delete option a second run leaves the first caption track in place and adds its
    // own beside it.
    EXPECT_TRUE(captionTrackNames().contains(QStringLiteral("caption2_for_Voice")));
}

TEST_F(TrackCaptionsTest, WhenNothingSucceedsTheFirstErrorIsShownWithAFullStop)
{
    // The clip is given no asset key, so the asset lookup fails and the relay is never asked. That
    // is why the run below is called with `awaits` false: there is no busy state left to see after
    // the click.
    const SegmentModel orphan = paneClip(AssetModelType::video, QStringLiteral("main"), 0, 2);
    loadTracks(store, {paneTrack(AssetModelType::video, QStringLiteral("main"), 0, {orphan}),
                       paneTrack(AssetModelType::text, QStringLiteral("Titles"), 1,
                                 {paneClip(AssetModelType::text, QStringLiteral("Titles"), 0, 1)}),
                       paneTrack(std::nullopt, QStringLiteral("Spare"), 2, {})});
    script({});
    auto view = inspector(QStringLiteral("main"));
    EXPECT_EQ(run(*view, false), QStringLiteral("Failed to add captions. First error: Asset not found for segment ") + upperID(orphan.id)
                              + QStringLiteral("."));
    EXPECT_TRUE(view->toolsFeedbackIsError());
    EXPECT_TRUE(captionTrackNames().isEmpty());

    struct Refusal {
        const char *track;
        const char *text;
    };
    // Titles has a type that is not allowed and Spare has none at all, and each gets its own
    // message.
    for (const Refusal &refusal : {Refusal{"Titles", "Only audio and video tracks can have captions"},
                                   Refusal{"Spare", "Track has no type"}}) {
        SCOPED_TRACE(refusal.track);
        auto refused = inspector(QString::fromLatin1(refusal.track));
        // Called directly and not through the button, so it is the run's own check that refuses.
        // The refusal is immediate and must not leave the view busy.
        refused->addCaptionsForTrack();
        EXPECT_EQ(refused->toolsFeedbackMessage(), QString::fromLatin1(refusal.text));
        EXPECT_TRUE(refused->toolsFeedbackIsError());
        EXPECT_FALSE(refused->isGeneratingCaptions());
    }

    // Starts at 3, after the orphan has ended at 2, so the two clips do not overlap. The track now
    // holds one segment without an asset and one that can be transcribed.
    const SegmentModel voice = paneClip(AssetModelType::audio, QStringLiteral("main"), 3, 1, tone.assetKey);
    store.perform(QStringLiteral("Add"), {voice.id}, {}, [&](EditorTransaction &tx) {
        for (TrackRowModel &track : tx.tracks)
            if (track.trackName == u"main")
                track.segments.append(voice);
    });
    // The orphan sends no request, so the voice clip's transcript is number 0 and is the one that
    // fails. Both segments have then failed for different reasons, and the orphan's error came
    // first.
    script({0});
    auto both = inspector(QStringLiteral("main"));
    // One segment does reach the relay this time, so the busy checks in `run` apply.
    const QString text = run(*both);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to add captions. First error: Asset not found for segment ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("."))) << "the first error only: the failed transcript is counted, not shown";
    EXPECT_TRUE(captionTrackNames().isEmpty());
}

TEST_F(TrackCaptionsTest, DeleteCurrentRemovesOldCaptionsOnlyForSegmentsThatGotNewOnes)
{
    const SegmentModel first = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 0, 1, tone.assetKey);
    const SegmentModel second = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 4, 1, tone.assetKey);
    QList<SegmentModel> captions;
    for (int i = 0; i < 3; ++i)
        captions.append(anchoredCaption(first, QStringLiteral("caption_for_Voice"), i * 0.3));
    for (int i = 0; i < 2; ++i)
        captions.append(anchoredCaption(second, QStringLiteral("caption_for_Voice"), i * 0.3));
    loadTracks(store, {paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, {first, second}),
                       paneTrack(AssetModelType::caption, QStringLiteral("caption_for_Voice"), 4, captions)});
    // Makes sure the fixture really anchored the captions; otherwise the removal counts below
    // would mean nothing.
    ASSERT_EQ(store.captionTracks().anchoredCaptionSegments(first.id).size(), 3);
    // The IDs are kept, not just their number, so that the later comparison also notices old
    // captions being replaced by the same number of new ones.
    const QList<QUuid> secondsOld = store.captionTracks().anchoredCaptionSegments(second.id);

    auto view = inspector(QStringLiteral("Voice"));
    ASSERT_TRUE(view->deleteCurrentCheckBox()->isEnabled());
    EXPECT_EQ(view->deleteCurrentCheckBox()->toolTip(), QStringLiteral("Deletes existing captions made from this track"));
    QTest::mouseClick(view->deleteCurrentCheckBox(), Qt::LeftButton);
    ASSERT_TRUE(view->shouldNukeAnchoredCaptions());
    // The first segment's transcript arrives, the second's fails.
    script({1});
    FeedbackLines feedback(*view);
    // The first segment gets a new caption and loses its three old ones. The second fails, so its
    // two are not removed and do not enter the total.
    EXPECT_EQ(run(*view), QStringLiteral("Captions added for 1/2 segment(s). 1 failed. Removed 3 anchored caption(s)."));
    // The whole sequence is compared because order matters here: the first segment is counted,
    // then its removal is reported in a line of its own. The failed second segment removes
    // nothing, so 2/2 comes without a removal line.
    EXPECT_EQ(feedback.lines,
              (QStringList{QStringLiteral("Generating captions (0/2)..."), QStringLiteral("Generating captions (1/2)..."),
                           QStringLiteral("Removed 3 anchored caption(s) so far. Generating captions (1/2)..."),
                           QStringLiteral("Generating captions (2/2)..."),
                           QStringLiteral("Captions added for 1/2 segment(s). 1 failed. Removed 3 anchored caption(s).")}));
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(first.id).size(), 1) << "the new caption in place of three";
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(second.id), secondsOld) << "a failed segment keeps its captions";

    // Both succeed: 2 more removed, the total counted over the run.
    script({});
    // The recorder stays connected over both runs, so the first run's lines are cleared before the
    // second one starts.
    feedback.lines.clear();
    // The first segment now has the one caption made by the last run and the second still has its
    // two old ones: 1 + 2 = 3. The box stays ticked between runs, and the count starts again from
    // zero.
    EXPECT_EQ(run(*view), QStringLiteral("Captions added for 2 segment(s). Removed 3 anchored caption(s)."));
    EXPECT_TRUE(feedback.lines.contains(QStringLiteral("Removed 1 anchored caption(s) so far. Generating captions (1/2)...")));
    EXPECT_TRUE(feedback.lines.contains(QStringLiteral("Removed 3 anchored caption(s) so far. Generating captions (2/2)...")));
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(second.id).size(), 1);
    EXPECT_FALSE(view->toolsFeedbackIsError());
}

TEST_F(TrackCaptionsTest, ARunOutlivesItsInspectorAndTranscribesNoSegmentOfADeletedTrack)
{
    QList<SegmentModel> clips;
    for (int i = 0; i < 3; ++i)
        clips.append(paneClip(AssetModelType::audio, QStringLiteral("Voice"), i * 2.0, 1, tone.assetKey));
    loadTracks(store, {paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, clips),
                       paneTrack(AssetModelType::audio, QStringLiteral("Music"), -2,
                                 {paneClip(AssetModelType::audio, QStringLiteral("Music"), 0, 1, tone.assetKey)})});
    // Set before the run starts, so that its first transcript request is already held when it
    // arrives.
    hold = true;
    script({});
    auto view = inspector(QStringLiteral("Voice"));
    // Becomes null when the inspector is destroyed, which proves that the run does not keep the
    // view alive.
    QPointer<TrackRowInspectorView> watched = view.get();
    view->addCaptionsForTrack();
    // Waiting for the request to arrive ensures that the run is suspended on its transcript, and
    // not still on its way there, when the inspector and the track are taken away.
    ASSERT_TRUE(processEventsUntil([&] { return !backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).isEmpty(); }, 30s));
    // The inspector goes mid-wait, then the track.
    view.reset();
    EXPECT_FALSE(watched);
    // The deletion happens while the first of three clips is held. That request has already been
    // sent; the other two clips must not send one.
    ASSERT_TRUE(store.trackEdits().deleteTrack(trackNamed(store, QStringLiteral("Voice"))->id));
    release = true;
    ASSERT_TRUE(processEventsUntil([&] { return TrackToolRuns::of(store).runningCount() == 0; }, 60s));
    // Nothing may follow: a wrong segment request would have been sent once the runs' handed-on
    // work has ended and the events it queued have run.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size(), 1) << "no segment after the track went";
    EXPECT_TRUE(captionTrackNames().isEmpty());

    // A store that goes ends its runs: nothing runs after.
    release = false;
    // `hold` is still set, so closing the gate again is enough to suspend the next run as well.
    auto other = std::make_unique<EditorStore>();
    bound(*other);
    loadTracks(*other, {paneTrack(AssetModelType::audio, QStringLiteral("Music"), 0,
                                  {paneClip(AssetModelType::audio, QStringLiteral("Music"), 0, 1, tone.assetKey)})});
    auto onOther = std::make_unique<TrackRowInspectorView>(*other, other->tracks().first());
    // The run list belongs to the store, so this pointer must turn null when the store is
    // destroyed.
    QPointer<TrackToolRuns> runs = &TrackToolRuns::of(*other);
    // The backend's log still holds the request from the first half, so new ones are recognised by
    // growth over this number.
    const qsizetype asked = backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size();
    onOther->addCaptionsForTrack();
    EXPECT_EQ(runs->runningCount(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size() > asked; }, 30s));
    // The inspector refers to the store, so it has to be destroyed first.
    onOther.reset();
    other.reset();
    EXPECT_FALSE(runs);
    // Read while the transcript is still held. Read after the gate opens, it might already include
    // the answer that the wait below looks for.
    const int answeredBefore = answered;
    release = true;
    // The held transcript is answered; a wrong resumption would show once the handed-on work has
    // ended and the events it queued have run (nothing may follow).
    ASSERT_TRUE(processEventsUntil([&] { return answered > answeredBefore; }, 30s));
    ASSERT_TRUE(backgroundWorkSettled(30s));
}

// A track deleted while its second of four segments is transcribed: the run goes on through the
// rest, and each segment that went counts as one not found.
TEST_F(TrackCaptionsTest, EachSegmentOfATrackDeletedMidRunCountsAsNotFound)
{
    QList<SegmentModel> clips;
    for (int i = 0; i < 4; ++i)
        clips.append(paneClip(AssetModelType::audio, QStringLiteral("Voice"), i * 2.0, 1, tone.assetKey));
    loadTracks(store, {paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, clips)});
    // The second transcript waits for `release`.
    backend.setResponder([this](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
        if (!request.path.startsWith(QStringLiteral("/api/elevenlabs/transcribe")) || request.method != u"POST")
            return std::nullopt;
        // Number 1 is the second request. The first is answered at once, so one segment gets its
        // captions before the track is deleted.
        if (number == 1)
            release.waitOpen();
        return FakeMediaBackend::json(200, FakeMediaBackend::transcript());
    });
    auto view = inspector(QStringLiteral("Voice"));
    view->addCaptionsForTrack();
    // Segments are transcribed one after another, so two requests mean that the first segment is
    // done and the second is waiting.
    ASSERT_TRUE(processEventsUntil([&] { return backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size() == 2; }, 30s));
    ASSERT_TRUE(store.trackEdits().deleteTrack(trackNamed(store, QStringLiteral("Voice"))->id));
    release = true;
    ASSERT_TRUE(processEventsUntil([&] { return !view->isGeneratingCaptions(); }, 60s));
    // The first segment succeeded. The second's transcript arrives after its segment has gone, and
    // the third and fourth are not found either: 1 of 4 done, 3 failed.
    EXPECT_EQ(view->toolsFeedbackMessage(), QStringLiteral("Captions added for 1/4 segment(s). 3 failed."));
    EXPECT_TRUE(view->toolsFeedbackIsError());
    EXPECT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size(), 2) << "a segment that went is not transcribed";
}

// A run waiting on its transcript when the run list goes (alone, or with its store) ends at
// once: when the transcript arrives nothing of the run resumes, no segment follows, and a store
// that lives gets no caption.
TEST_F(TrackCaptionsTest, ARunWaitingWhenItsRunListGoesNeverResumes)
{
    struct Case {
        const char *name;
        bool storeGoes;
    };
    TaskScopeLog scopeLog;
    for (const Case &scenario : {Case{"run list goes", false}, Case{"store goes", true}}) {
        SCOPED_TRACE(scenario.name);
        // The log is shared by both cases, so lines from the first must not be held against the
        // second.
        scopeLog.lines.clear();
        // The previous case leaves the gate open. It has to be closed again before this run
        // starts, or the transcript would come back at once and nothing would be waiting.
        hold = true;
        release = false;
        script({});
        auto owned = std::make_unique<EditorStore>();
        bound(*owned);
        QList<SegmentModel> clips;
        // Two clips are needed: with a single one, a run that wrongly resumed would have no next
        // segment to request and the request count could not reveal it.
        for (int i = 0; i < 2; ++i)
            clips.append(paneClip(AssetModelType::audio, QStringLiteral("Voice"), i * 2.0, 1, tone.assetKey));
        loadTracks(*owned, {paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, clips)});
        const qsizetype asked = backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size();
        QPointer<TrackToolRuns> runs = &TrackToolRuns::of(*owned);
        {
            // The inner block destroys the inspector before the run list goes, so what ends the
            // run is the loss of the list and not of the view.
            TrackRowInspectorView view(*owned, *trackNamed(*owned, QStringLiteral("Voice")));
            view.addCaptionsForTrack();
            ASSERT_EQ(runs->runningCount(), 1);
            ASSERT_TRUE(processEventsUntil(
                [&] { return backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size() > asked; }, 30s));
        }
        ASSERT_EQ(runs->runningCount(), 1) << "the run outlives its inspector";
        // In one case the store takes its run list along; in the other only the list is deleted
        // and the store lives on, so it can still be searched for stray captions.
        if (scenario.storeGoes)
            owned.reset();
        else
            delete runs.data();
        EXPECT_FALSE(runs);
        // Checked straight after the teardown and before the gate opens, since the scope reports a
        // suspended run as its owner goes.
        EXPECT_TRUE(scopeLog.lines.isEmpty()) << scopeLog.lines.join(u'\n').toStdString();

        const int answeredBefore = answered;
        release = true;
        // The held transcript is answered; a wrong resumption would show once the handed-on work
        // has ended and the events it queued have run (nothing may follow).
        ASSERT_TRUE(processEventsUntil([&] { return answered > answeredBefore; }, 30s));
        ASSERT_TRUE(backgroundWorkSettled(30s));
        // Exactly one more than before: the held request for the first clip and none for the
        // second.
        EXPECT_EQ(backend.requests(QStringLiteral("/api/elevenlabs/transcribe")).size(), asked + 1)
            << "no segment after the run list went";
        if (owned) {
            for (const TrackRowModel &track : owned->tracks())
                EXPECT_NE(track.type, AssetModelType::caption) << "no caption lands after the run list went";
            // Asking for the run list after it was deleted must give a usable one with nothing
            // running, not the old pointer.
            EXPECT_EQ(TrackToolRuns::of(*owned).runningCount(), 0);
        }
    }
}

// Voice cleaning over the real service and a view model whose backend is the loopback fake.
class TrackVoiceTest : public AssetLifecycleFixture {
protected:
    void configure(ProjectViewModel::Services &services) override
    {
        // All three base addresses point to the loopback fake, so no request of the service leaves
        // the machine whichever base it uses.
        const QUrl base(backend.baseURL());
        services.backendAPIService =
            std::make_shared<BackendAPIService>(base, base, base, [] { return std::optional<QString>(QStringLiteral("tok")); });
    }
    void SetUp() override
    {
        AssetLifecycleFixture::SetUp();
        tone = toneAsset(makeToneFile(sources.filePath(QStringLiteral("voice.wav")), 1));
    }
    void TearDown() override
    {
        // The model was given a bare pointer to `store`, a member of this class that is destroyed
        // before the base fixture's members. Detaching it here keeps the model from holding a dead
        // store.
        model->attachEditorStore(nullptr);
        AssetLifecycleFixture::TearDown();
    }
    void open(QList<TrackRowModel> tracks)
    {
        // The project gets the asset and the tracks before the store is attached, so clips that
        // use the tone's key can be resolved through the project.
        Project opened = openProject;
        opened.draft.timeline.assets = {tone};
        opened.draft.timeline.tracks = tracks;
        model->setCurrentProject(opened);
        model->attachEditorStore(&store);
        loadTracks(store, tracks);
        store.setTracks(tracks); // pictures stay where the test put them
    }
    // Cleanings answer with the tone unless their number is in `failing`.
    void script(QSet<int> failing)
    {
        const QString download = backend.baseURL() + QStringLiteral("/files/clean.wav");
        // The bytes are read once and captured by value with the other values, so the responder
        // touches no member of the fixture while serving requests.
        const QByteArray cleaned = quorvel::testing::fileBytes(tone.filePath());
        backend.setResponder([=](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
            // One cleaning runs through these replies in turn: the answer names the download
            // address, the file is fetched from there, and the analysis request belongs to the
            // import. Numbers count per path, so {1} means the second cleaning although downloads
            // come between.
            if (request.path == u"/audio/voice-clean")
                return failing.contains(number) ? FakeMediaBackend::json(502, R"({"detail":"cleanvoice is down"})")
                                                : FakeMediaBackend::cleanvoiceAnswer(download);
            if (request.path == u"/files/clean.wav")
                return FakeMediaBackend::Reply{200, cleaned, "audio/wav"};
            if (request.path == u"/assets/preprocess")
                return FakeMediaBackend::audioAnalysis(request);
            return std::nullopt;
        });
    }
    QString run(TrackRowInspectorView &view, bool awaits = true)
    {
        // Works like the caption fixture's `run`: with `awaits` false the busy checks are skipped,
        // for runs that finish within the click.
        QTest::mouseClick(view.cleanVoiceButton(), Qt::LeftButton);
        if (awaits) {
            EXPECT_FALSE(view.addCaptionsButton()->isEnabled()) << "busy";
            EXPECT_TRUE(view.toolsSection()->findChild<SpinnerView *>(QStringLiteral("voiceProgress"))->isVisible());
        }
        EXPECT_TRUE(processEventsUntil([&] { return !view.isCleaningVoice(); }, 90s));
        return view.toolsFeedbackMessage().value_or(QString());
    }

    AssetModel tone;
    EditorStore store;
};

TEST_F(TrackVoiceTest, EveryAudioSegmentIsCleanedAndTheLinesTellHowFar)
{
    const SegmentModel first = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 0, 1, tone.assetKey);
    const SegmentModel picture = paneClip(AssetModelType::image, QStringLiteral("Voice"), 1, 1);
    const SegmentModel second = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 2, 1, tone.assetKey);
    const SegmentModel third = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 4, 1, tone.assetKey);
    open({paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, {first, picture, second, third})});
    // Fails the second cleaning, which is that of `second`: the picture sends no request and so
    // takes no number.
    script({1});
    TrackRowInspectorView view(store, *trackNamed(store, QStringLiteral("Voice")));
    shownAndGrabbed(view, {360, 640});
    FeedbackLines feedback(view);
    // Unlike captions, cleaning leaves the picture out of the count. Four segments on the track
    // give a total of three, of which one fails.
    EXPECT_EQ(run(view), QStringLiteral("Voice cleaned for 2/3 segment(s). 1 failed."));
    EXPECT_TRUE(view.toolsFeedbackIsError());
    EXPECT_EQ(feedback.lines.first(), QStringLiteral("Cleaning voice (0/3)..."));
    // With a stage behind it, the number names the segment being worked on, counted from 1. A
    // cleaning that fails does not stop the run, so the third segment still gets to its download.
    for (const char *line : {"Cleaning voice (1/3): Verifying upload...", "Cleaning voice (1/3): Cleaning voice...",
                             "Cleaning voice (1/3): Downloading cleaned audio...", "Cleaning voice (1/3): Importing cleaned asset...",
                             "Cleaning voice (2/3)...", "Cleaning voice (3/3): Downloading cleaned audio..."})
        EXPECT_TRUE(feedback.lines.contains(QString::fromLatin1(line))) << line;
    EXPECT_NE(store.segment(first.id)->assetKey, tone.assetKey) << "points at the cleaned asset";
    EXPECT_EQ(store.segment(second.id)->assetKey, tone.assetKey) << "its cleaning failed";
    EXPECT_NE(store.segment(third.id)->assetKey, tone.assetKey);
    EXPECT_EQ(store.segment(picture.id)->assetKey, std::nullopt);

    // Replaces the failing script. The first and third clips already point at cleaned assets and
    // are cleaned again, so all three count; a full success is worded without the slash.
    script({});
    EXPECT_EQ(run(view), QStringLiteral("Voice cleaned for 3 segment(s)."));
    EXPECT_FALSE(view.toolsFeedbackIsError());
}

// A track deleted while its first segment is cleaned: the run still goes through every segment
// it took at the start, as the user asked, and none is lost on the way.
TEST_F(TrackVoiceTest, ARunGoesThroughEverySegmentWhenItsTrackIsDeleted)
{
    QList<SegmentModel> clips;
    for (int i = 0; i < 3; ++i)
        clips.append(paneClip(AssetModelType::audio, QStringLiteral("Voice"), i * 2.0, 1, tone.assetKey));
    open({paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, clips)});
    script({});
    TrackRowInspectorView view(store, *trackNamed(store, QStringLiteral("Voice")));
    FeedbackLines feedback(view);
    // Called directly, so the view need not be shown; the recorder gets its lines through the
    // signal alone.
    view.cleanVoiceForTrack();
    // This line appears once the first segment is being worked on, so the deletion below falls
    // inside the run and not before it.
    ASSERT_TRUE(processEventsUntil(
        [&] { return feedback.lines.contains(QStringLiteral("Cleaning voice (1/3): Verifying upload...")); }, 30s));
    ASSERT_TRUE(store.trackEdits().deleteTrack(trackNamed(store, QStringLiteral("Voice"))->id));
    ASSERT_TRUE(processEventsUntil([&] { return !view.isCleaningVoice(); }, 90s));
    // Here a deleted track costs no successes, whereas a caption run counts its missing segments
    // as failures. Cleaning still produces an asset for each clip, even with no segment left to
    // point at it.
    EXPECT_EQ(view.toolsFeedbackMessage(), QStringLiteral("Voice cleaned for 3 segment(s)."));
    EXPECT_FALSE(view.toolsFeedbackIsError());
    EXPECT_TRUE(feedback.lines.contains(QStringLiteral("Cleaning voice (3/3): Importing cleaned asset...")));
    EXPECT_EQ(backend.requests(QStringLiteral("/audio/voice-clean")).size(), 3);
    EXPECT_FALSE(trackNamed(store, QStringLiteral("Voice"))) << "the deletion stands";
}

// A cleaning run whose run list goes mid-wait ends with it: no task of the run is left behind.
TEST_F(TrackVoiceTest, ARunWaitingWhenItsRunListGoesEndsWithIt)
{
    open({paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1,
                    {paneClip(AssetModelType::audio, QStringLiteral("Voice"), 0, 1, tone.assetKey)})});
    script({});
    TaskScopeLog scopeLog;
    QPointer<TrackToolRuns> runs = &TrackToolRuns::of(store);
    {
        TrackRowInspectorView view(store, *trackNamed(store, QStringLiteral("Voice")));
        view.cleanVoiceForTrack();
        // No events are pumped between the start and the deletion below, so the run is caught at
        // its first wait.
        ASSERT_EQ(runs->runningCount(), 1);
    }
    delete runs.data();
    EXPECT_TRUE(scopeLog.lines.isEmpty()) << scopeLog.lines.join(u'\n').toStdString();
    EXPECT_EQ(TrackToolRuns::of(store).runningCount(), 0);
    // The cleaning the run handed on still lands its asset in the project, then lets the view
    // model go: nothing of it is left running once the test ends.
    const auto cleanedImported = [&] {
        // The project's own asset list is searched by file name, because the run that would have
        // reported the result no longer exists.
        const QList<AssetModel> &assets = model->project()->draft.timeline.assets;
        return std::any_of(assets.cbegin(), assets.cend(),
                           [](const AssetModel &asset) { return asset.displayFileName().contains(u"_cleaned"); });
    };
    // A use count of 1 means that only the fixture still holds the model. Waiting for the asset
    // alone could let the test end while the handed-on work still shares it.
    EXPECT_TRUE(processEventsUntil([&] { return cleanedImported() && model.use_count() == 1; }, 90s));
}

TEST_F(TrackVoiceTest, RefusalsAndTheFirstErrorWithoutAFullStop)
{
    // This clip has a key, but one that no asset in the project carries, so it passes the segment
    // check and fails at the lookup.
    SegmentModel lost = paneClip(AssetModelType::audio, QStringLiteral("Voice"), 0, 1, QUuid::createUuid());
    open({paneTrack(AssetModelType::audio, QStringLiteral("Voice"), -1, {lost}),
          paneTrack(AssetModelType::image, QStringLiteral("Stills"), 1, {paneClip(AssetModelType::image, QStringLiteral("Stills"), 0, 1)}),
          paneTrack(AssetModelType::video, QStringLiteral("Pictures"), 0, {paneClip(AssetModelType::image, QStringLiteral("Pictures"), 0, 1)}),
          paneTrack(std::nullopt, QStringLiteral("Untyped"), 2, {paneClip(AssetModelType::audio, QStringLiteral("Untyped"), 0, 1, tone.assetKey)})});
    script({});
    TrackRowInspectorView view(store, *trackNamed(store, QStringLiteral("Voice")));
    shownAndGrabbed(view, {360, 640});
    // The error differs from the caption one: the ID is cut to eight characters and no full stop
    // follows.
    EXPECT_EQ(run(view, false), QStringLiteral("Failed to clean voice. First error: Asset not found for segment ") + upperID(lost.id).left(8));

    struct Refusal {
        const char *track;
        const char *text;
    };
    // The type is checked before the segments: Untyped is refused although it holds a usable audio
    // clip. Pictures passes as a video track and is refused only because its one segment is an
    // image.
    for (const Refusal &refusal : {Refusal{"Stills", "Only audio and video tracks support voice cleaning"},
                                   Refusal{"Untyped", "Only audio and video tracks support voice cleaning"},
                                   Refusal{"Pictures", "No audio/video segments on this track"}}) {
        SCOPED_TRACE(refusal.track);
        TrackRowInspectorView refused(store, *trackNamed(store, QString::fromLatin1(refusal.track)));
        refused.cleanVoiceForTrack();
        EXPECT_EQ(refused.toolsFeedbackMessage(), QString::fromLatin1(refusal.text));
        EXPECT_FALSE(refused.isCleaningVoice());
    }
    // Covers the failed lookup as well as the refusals: none of them may get as far as a cleaning
    // request.
    EXPECT_TRUE(backend.requests(QStringLiteral("/audio/voice-clean")).isEmpty());

    // Without a project view model the first check already refuses, whatever the track.
    EditorStore bare;
    // An image track would also be refused for its type, so the message expected below shows which
    // of the two checks comes first.
    loadTracks(bare, {paneTrack(AssetModelType::image, QStringLiteral("Stills"), 1, {})});
    TrackRowInspectorView unbound(bare, bare.tracks().first());
    unbound.cleanVoiceForTrack();
    EXPECT_EQ(unbound.toolsFeedbackMessage(), QStringLiteral("Project not loaded"));
}

} // namespace
} // namespace quorvel::testing
