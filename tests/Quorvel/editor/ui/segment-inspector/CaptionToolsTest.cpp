#include "InspectorProjectFixture.h"
#include "InspectorViewTestSupport.h"

#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionToolsSection.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/ThreadGate.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SystemColors.h"

#include <QCheckBox>
#include <QPushButton>

#include <atomic>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// The audio clip's inspector with its tools talking to the loopback speech-to-text backend, the
// service the open project's view model makes.
class CaptionToolsTest : public InspectorProjectFixture {
protected:
    void SetUp() override
    {
        InspectorProjectFixture::SetUp();
        model->captionTranscriptionServiceFactory = [this] {
            ++servicesMade;
            return std::make_shared<ElevenLabsScribeService>(
                std::make_shared<ElevenLabsScribe>(QUrl(backend.baseURL()), QStringLiteral("user-7")));
        };
        clip = segmentOf(AssetModelType::audio);
    }
    std::unique_ptr<SegmentInspectorView> inspector()
    {
        select(clip);
        SegmentInspectorSections sections = SegmentInspectorSections::standard();
        sections.set(InspectorSection::tools, CaptionToolsSection::builder());
        auto view = std::make_unique<SegmentInspectorView>(store, clip, nullptr, sections);
        showInspector(*view);
        return view;
    }
    static CaptionToolsSection *tools(SegmentInspectorView &view)
    {
        return view.findChild<CaptionToolsSection *>(QStringLiteral("CaptionToolsSection"));
    }
    void answerTranscripts(int status)
    {
        backend.setResponder([status](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (!request.path.startsWith(QStringLiteral("/api/elevenlabs/transcribe")))
                return std::nullopt;
            return status == 200 ? FakeMediaBackend::json(200, FakeMediaBackend::transcript())
                                 : FakeMediaBackend::json(status, R"({"detail":"speech service is down"})");
        });
    }
    // Transcripts are answered once `release` is set.
    void holdTranscriptsUntilReleased()
    {
        backend.setResponder([this](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (!request.path.startsWith(QStringLiteral("/api/elevenlabs/transcribe")))
                return std::nullopt;
            release.waitOpen();
            ++answered;
            return FakeMediaBackend::json(200, FakeMediaBackend::transcript());
        });
    }
    // Presses "Add Caption" and waits for the run to end.
    QString addCaption(SegmentInspectorView &view)
    {
        QTest::mouseClick(tools(view)->addCaptionButton(), Qt::LeftButton);
        EXPECT_EQ(view.state().toolFeedbackMessage, QStringLiteral("Generating captions..."));
        EXPECT_FALSE(tools(view)->addCaptionButton()->isEnabled()) << "busy";
        EXPECT_TRUE(tools(view)->spinner()->isVisibleTo(tools(view))) << "the spinner turns while it runs";
        EXPECT_TRUE(processEventsUntil([&] { return !view.state().isTranscribing; }, 60s));
        EXPECT_FALSE(tools(view)->spinner()->isVisibleTo(tools(view)));
        return view.state().toolFeedbackMessage.value_or(QString());
    }
    bool hasTrackNamed(const QString &name) const
    {
        return std::any_of(store.tracks().cbegin(), store.tracks().cend(),
                           [&](const TrackRowModel &track) { return track.trackName == name; });
    }

    ThreadGate release;

    // Held transcripts answered so far.

    std::atomic<int> answered{0};
    // Services the view model made, one per generation.
    int servicesMade = 0;
    FakeMediaBackend backend; // after `release`, which its responder reads
    SegmentModel clip;
};

// A caption that arrives while the agent's YAML applies is refused by the one way in for edits:
// the line says the timeline is syncing instead of reporting it added, and nothing is added.
TEST_F(CaptionToolsTest, ACaptionFinishedWhileTheProjectSyncsIsReportedRefused)
{
    answerTranscripts(200);
    std::unique_ptr<SegmentInspectorView> view = inspector();
    store.setApplyingYAML(true);
    EXPECT_EQ(addCaption(*view), TimelineToasts::syncingMessage);
    EXPECT_TRUE(view->state().toolFeedbackIsError);
    EXPECT_FALSE(hasTrackNamed(QStringLiteral("caption_for_Music")));
    store.setApplyingYAML(false);
    EXPECT_EQ(addCaption(*view), QStringLiteral("Caption added to timeline"));
    EXPECT_TRUE(hasTrackNamed(QStringLiteral("caption_for_Music")));
}

TEST_F(CaptionToolsTest, AddCaptionReplacesTheAnchoredCaptionsOnlyOnceGenerationSucceeds)
{
    answerTranscripts(200);
    std::unique_ptr<SegmentInspectorView> view = inspector();
    CaptionToolsSection *section = tools(*view);
    EXPECT_FALSE(section->deleteCurrentCheckBox()->isEnabled());
    const auto helpOf = [](QWidget *view) {
        const auto *help = view->findChild<HoverTooltipModifier *>(QString(), Qt::FindDirectChildrenOnly);
        return help ? help->text() : QString();
    };
    EXPECT_EQ(helpOf(section->deleteCurrentCheckBox()), QStringLiteral("No generated captions are currently linked to this segment"));

    EXPECT_EQ(addCaption(*view), QStringLiteral("Caption added to timeline"));
    EXPECT_FALSE(view->state().toolFeedbackIsError);
    EXPECT_EQ(servicesMade, 1) << "the project's own speech-to-text service, made for this generation";
    const QList<QUuid> first = store.captionTracks().anchoredCaptionSegments(clip.id);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(store.segment(first[0])->caption->fullText(), QStringLiteral("Hello world"));
    EXPECT_TRUE(hasTrackNamed(QStringLiteral("caption_for_Music")));
    ASSERT_TRUE(processEventsUntil([&] { return section->deleteCurrentCheckBox()->isEnabled(); }, 5s));
    EXPECT_EQ(helpOf(section->deleteCurrentCheckBox()), QStringLiteral("Deletes existing captions made from this segment"));

    // "Delete current" with a failing backend: the old caption stays, the error shows in red.
    QTest::mouseClick(section->deleteCurrentCheckBox(), Qt::LeftButton);
    ASSERT_TRUE(view->state().shouldNukeAnchoredCaptions);
    answerTranscripts(500);
    const QString failure = addCaption(*view);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Transcription failed: "))) << failure.toStdString();
    EXPECT_TRUE(view->state().toolFeedbackIsError);
    EXPECT_EQ(store.captionTracks().anchoredCaptionSegments(clip.id), first) << "a failed run deletes nothing";
    EXPECT_EQ(section->feedbackLabel()->palette().color(QPalette::WindowText), SystemColors::red());

    // With a succeeding one the new caption takes the old one's place in one undoable step.
    answerTranscripts(200);
    EXPECT_EQ(addCaption(*view), QStringLiteral("Caption added to timeline"));
    const QList<QUuid> second = store.captionTracks().anchoredCaptionSegments(clip.id);
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Add Caption"));
    store.history().undo();
    EXPECT_TRUE(processEventsUntil([&] { return store.captionTracks().anchoredCaptionSegments(clip.id) == first; }, 10s))
        << "one undo brings the old caption back";

    // Deleting the anchored captions keeps the clip and the track they emptied goes.
    EXPECT_EQ(store.captionTracks().deleteAnchoredCaptions(clip.id), 1);
    EXPECT_TRUE(store.segment(clip.id));
    EXPECT_TRUE(store.captionTracks().anchoredCaptionSegments(clip.id).isEmpty());
    EXPECT_FALSE(hasTrackNamed(QStringLiteral("caption_for_Music")));
    EXPECT_EQ(store.captionTracks().deleteAnchoredCaptions(clip.id), 0);
    saveAndSettle();
    const Project project = reopened();
    EXPECT_TRUE(segmentIn(project, clip.id));
    EXPECT_TRUE(std::none_of(project.draft.timeline.tracks.cbegin(), project.draft.timeline.tracks.cend(),
                             [](const TrackRowModel &track) { return track.type == AssetModelType::caption && track.trackName.startsWith(QStringLiteral("caption_for")); }));
}

TEST_F(CaptionToolsTest, ToolsRefuseWhatTheyCannotRun)
{
    std::unique_ptr<SegmentInspectorView> view = inspector();
    QTest::mouseClick(tools(*view)->cleanVoiceButton(), Qt::LeftButton);
    EXPECT_EQ(view->state().toolFeedbackMessage, QStringLiteral("Project not loaded")) << "no backend service";
    EXPECT_TRUE(view->state().toolFeedbackIsError);
    EXPECT_FALSE(view->state().isCleaningVoice);

    store.perform(QStringLiteral("Unlink"), {clip.id}, {}, [&](EditorTransaction &transaction) {
        transaction.updateSegment(clip.id, [](SegmentModel &segment) { segment.assetKey.reset(); });
    });
    SegmentInspectorSections sections = SegmentInspectorSections::standard();
    sections.set(InspectorSection::tools, CaptionToolsSection::builder());
    SegmentInspectorView unlinked(store, *store.segment(clip.id), nullptr, sections);
    showInspector(unlinked);
    QTest::mouseClick(tools(unlinked)->addCaptionButton(), Qt::LeftButton);
    EXPECT_EQ(unlinked.state().toolFeedbackMessage, QStringLiteral("Asset not found"));
    EXPECT_FALSE(unlinked.state().isTranscribing);
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(CaptionToolsTest, ACaptionForAClipDeletedMeanwhileLandsOnItsOwnTrackNameAndTheMissingClipIsLogged)
{
    holdTranscriptsUntilReleased();
    std::unique_ptr<SegmentInspectorView> view = inspector();
    QTest::mouseClick(tools(*view)->addCaptionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !backend.requests(QStringLiteral("/api/elevenlabs")).isEmpty(); }, 30s));
    store.segmentEdits().deleteSegments({clip.id}, QStringLiteral("Delete"));
    ASSERT_FALSE(hasTrackNamed(QStringLiteral("caption")));
    release = true;
    ASSERT_TRUE(processEventsUntil([&] { return CaptionToolRuns::of(store).runningCount() == 0; }, 30s));
    ASSERT_TRUE(processEventsUntil([&] { return !store.captionTracks().anchoredCaptionSegments(clip.id).isEmpty(); }, 30s));
    const QList<QUuid> captions = store.captionTracks().anchoredCaptionSegments(clip.id);
    ASSERT_EQ(captions.size(), 1);
    const std::optional<SegmentModel> caption = store.segment(captions[0]);
    ASSERT_TRUE(caption);
    // With its clip gone the caption has no clip track to be named after: it goes by its own name.
    EXPECT_EQ(caption->trackName, QStringLiteral("caption"));
    EXPECT_FALSE(hasTrackNamed(QStringLiteral("caption_for_Music")));
    EXPECT_EQ(caption->targetStart, clip.targetStart);
    EXPECT_TRUE(loggedText().contains(QStringLiteral("[EditorStore.addCaptionSegment] ⚠️ Anchored segment ") + uuidText(clip.id)
                                      + QStringLiteral(" not found for caption ") + uuidText(caption->id)
                                      + QStringLiteral(". Falling back to segment.trackName.")));
}

TEST_F(CaptionToolsTest, ARunOutlivesItsInspectorButEndsWithItsStore)
{
    holdTranscriptsUntilReleased();
    // The inspector goes while the transcript is awaited: the caption still lands, nothing reaches
    // the gone inspector.
    std::unique_ptr<SegmentInspectorView> view = inspector();
    QPointer<CaptionToolsSection> section = tools(*view);
    QTest::mouseClick(section->addCaptionButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !backend.requests(QStringLiteral("/api/elevenlabs")).isEmpty(); }, 30s));
    view.reset();
    EXPECT_FALSE(section);
    release = true;
    ASSERT_TRUE(processEventsUntil([&] { return !store.captionTracks().anchoredCaptionSegments(clip.id).isEmpty(); }, 30s));
    // Nothing may reach the gone inspector: what would reach it has come once the run's handed-on
    // work has ended and the events it queued have run.
    ASSERT_TRUE(backgroundWorkSettled(30s));

    // A store that goes ends its runs: nothing is added and nothing runs after.
    release = false;
    auto other = std::make_unique<EditorStore>();
    other->loading().load(TrackRowModel::allSegmentsSorted(saved.draft.timeline.tracks), std::nullopt, {}, {}, true);
    QPointer<CaptionToolRuns> runs = &CaptionToolRuns::of(*other);
    const qsizetype asked = backend.requests(QStringLiteral("/api/elevenlabs")).size();
    runs->generateCaption(*other->segment(clip.id), tune.fileURL, model->captionTranscriptionServiceFactory(), false, nullptr);
    EXPECT_EQ(runs->runningCount(), 1);
    ASSERT_TRUE(processEventsUntil(
        [&] { return backend.requests(QStringLiteral("/api/elevenlabs")).size() > asked; }, 30s));
    other.reset();
    EXPECT_FALSE(runs);
    const int answeredBefore = answered;
    release = true;
    // The held transcript is answered; a wrong resumption would show once the handed-on work has
    // ended and the events it queued have run (nothing may follow).
    ASSERT_TRUE(processEventsUntil([&] { return answered > answeredBefore; }, 30s));
    ASSERT_TRUE(backgroundWorkSettled(30s));
}

} // namespace
} // namespace quorvel::testing
