/*
 * Runs SegmentInspectorView against a real EditorStore and checks three things: the hook object
 * through which tests read and drive a view, the log lines written when deferred work, syncs or
 * mounts are slow, and the fate of queued work once its view is gone. Each test builds a
 * ClipTimeline first and creates its views on the timeline's clips. The delay tests keep a fixed
 * order: queue the work, advance the manual clock, let the event loop turn, then search the
 * application log.
 */
#include "InspectorViewTestSupport.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPointer>

#include <limits>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// A real store holding one track of clips of one type, the first one selected.
struct ClipTimeline {
    // Views are built on this store, so each test declares its timeline before its views; locals
    // are destroyed in reverse order, and the store therefore outlives them.
    EditorStore store;
    QList<SegmentModel> clips;

    explicit ClipTimeline(AssetModelType type = AssetModelType::video, double duration = 2)
    {
        // The six clips start at 0, 3, 6, 9, 12 and 15. With the default duration of 2 this leaves
        // a gap of 1 between neighbours, and a duration above 3 would make them overlap.
        for (int i = 0; i < 6; ++i) {
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = type;
            fields.trackName = QStringLiteral("Main");
            fields.targetStart = i * 3.0;
            fields.duration = duration;
            fields.text = QStringLiteral("clip %1").arg(i);
            clips.append(SegmentModel::make(fields));
        }
        // The clips member is not updated after this. Its ids stay usable, but the effect of an
        // edit has to be read from the store or from a view.
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), type, QStringLiteral("Main"), 0, std::nullopt, clips)});
        select(0);
    }
    // The index must lie within the six clips, 0 to 5. This changes only the store; a view is
    // given its own clip separately when it is constructed.
    void select(qsizetype index)
    {
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(clips[index].id));
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
    }
    // Edits the store directly instead of going through a view, so an open inspector meets the new
    // volume as an outside change it has to sync. The lambdas capture locals by reference, which
    // relies on perform running them before it returns.
    void setVolume(qsizetype index, double volume)
    {
        const QUuid id = clips[index].id;
        store.perform(QStringLiteral("Update Volume"), {id}, {}, [&](EditorTransaction &transaction) {
            transaction.updateSegment(id, [&](SegmentModel &segment) { segment.volume = volume; });
        });
    }
};

// Keeps a line when either diagnostic tag is directly followed by the prefix, wherever in the line
// that is, so a level written before the tag does not matter. Matches stay in log order, which the
// section checks depend on.
QStringList freezeLines(const QString &prefix)
{
    QStringList lines;
    for (const QString &line : applicationLogLines())
        if (line.contains(QStringLiteral("[InspectorFreezeDiag] ") + prefix) || line.contains(QStringLiteral("[InspectorMountDiag] ") + prefix))
            lines.append(line);
    return lines;
}

TEST(InspectorTestingHookTest, ANewerInspectorKeepsTheHookWhenTheOlderOneGoes)
{
    ClipTimeline timeline;
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    EXPECT_TRUE(hook->isEmpty());
    auto first = std::make_unique<SegmentInspectorView>(timeline.store, timeline.clips[0], hook);
    showInspector(*first);
    // The token tells which inspector's closures the hook holds at the moment; comparing it with a
    // view's own token shows whether that view is the current one.
    EXPECT_EQ(hook->installationToken, first->hookInstallationToken());
    EXPECT_EQ(hook->currentText(), QStringLiteral("clip 0"));
    hook->triggerSelectAssetFromPicker = [](const AssetModel &) {}; // the picker was opened for tests

    timeline.select(1);
    auto second = std::make_unique<SegmentInspectorView>(timeline.store, timeline.clips[1], hook);
    showInspector(*second);
    EXPECT_EQ(hook->installationToken, second->hookInstallationToken());
    hook->triggerSelectAssetFromPicker = [](const AssetModel &) {};

    // The older view goes after the newer one has taken the hook over. If its teardown cleared the
    // hook without comparing tokens, the reads and writes below would have nothing to call.
    first.reset();
    EXPECT_EQ(hook->installationToken, second->hookInstallationToken()) << "the older inspector leaves the hook alone";
    EXPECT_FALSE(hook->triggerSelectAssetFromPicker) << "any disappearance clears the picker's closure";
    ASSERT_TRUE(hook->currentText);
    EXPECT_EQ(hook->currentText(), QStringLiteral("clip 1"));
    hook->setCurrentText(QStringLiteral("driven"));
    EXPECT_EQ(second->state().text, QStringLiteral("driven"));
    // Turning crop on without ever setting a rectangle yields the full frame.
    hook->setCropEnabled(true);
    EXPECT_TRUE(hook->currentCropEnabled());
    EXPECT_EQ(hook->currentCropRect(), SegmentCropRect::full());

    second.reset();
    EXPECT_TRUE(hook->isEmpty());
    EXPECT_FALSE(hook->installationToken);
}

TEST(InspectorTestingHookTest, ZoomControlsOfAZeroLengthClipStayHiddenAndTheCropToggleDefers)
{
    ClipTimeline timeline(AssetModelType::video, 0);
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    SegmentInspectorView view(timeline.store, timeline.clips[0], hook);
    showInspector(view);
    // Sets the flag straight on the state, so the two reads can differ: zoom is enabled, yet a
    // clip of duration 0 still shows no zoom controls.
    view.state().zoomEnabled = true;
    EXPECT_TRUE(hook->currentZoomEnabled());
    EXPECT_FALSE(hook->currentZoomControlsVisible());

    QList<bool> clicked;
    // Replaces the operation with a recorder, so the test sees the request itself: one call,
    // carrying true.
    view.operations().toggleCrop = [&](bool on) { clicked.append(on); };
    hook->triggerCropToggle();
    EXPECT_EQ(clicked, QList<bool>{true}) << "the crop switch turned on as a click turns it";
}

TEST(InspectorTestingHookTest, CaptionWordsSetThroughTheHookComeBackWithTheirDraft)
{
    ClipTimeline timeline(AssetModelType::caption);
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    SegmentInspectorView view(timeline.store, timeline.clips[0], hook);
    showInspector(view);
    // The second word has outer spaces and lacks speaker and confidence. The draft tidies the
    // spacing to "Hello world", while the text joins the words with one space and keeps their own:
    // "Hello" + " " + " world " gives two spaces inside and one at the end.
    const QList<CaptionWordModel> words{{"Hello", 0, 0.4, 2, 0.93}, {" world ", 0.5, 0.9, std::nullopt, std::nullopt}};
    hook->setCaptionWords(words);
    EXPECT_EQ(view.state().captionWordsTextDraft, QStringLiteral("Hello world"));
    EXPECT_EQ(hook->currentText(), QStringLiteral("Hello  world ")) << "the text follows the words as typed";
    const QList<CaptionWordModel> back = hook->currentCaptionWords();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].speaker, 2);
    EXPECT_EQ(back[0].confidence, 0.93);
    hook->setCaptionQuickTextDraft(QStringLiteral("  Hello\n\tworld "));
    EXPECT_FALSE(view.state().captionWordsTextDraftDirty) << "spacing alone is no change";
    hook->setCaptionQuickTextDraft(QStringLiteral("Hello there"));
    EXPECT_TRUE(view.state().captionWordsTextDraftDirty);
    // Opening the modal drops the unsaved "Hello there": the draft is rebuilt from the two words,
    // which are also kept in the snapshot.
    hook->triggerOpenWordsAndTimingModal();
    EXPECT_TRUE(hook->currentWordsAndTimingModalPresented());
    EXPECT_EQ(view.state().captionWordsTextDraft, QStringLiteral("Hello world"));
    ASSERT_TRUE(view.state().wordsAndTimingModalSnapshot);
    EXPECT_EQ(view.state().wordsAndTimingModalSnapshot->words.size(), 2);
}

// The hook reads the words as their editors show them: a confidence made from a stored 0.9312
// and shown as "0.93" reads 0.93; the text edited reads as typed.
TEST(InspectorTestingHookTest, CaptionWordsReadTheConfidenceTheirEditorsShow)
{
    ClipTimeline timeline(AssetModelType::caption);
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    SegmentInspectorView view(timeline.store, timeline.clips[0], hook);
    showInspector(view);
    hook->setCaptionWords({{"stored", 0, 0.4, std::nullopt, 0.9312}});
    ASSERT_EQ(view.state().captionWords.size(), 1);
    ASSERT_EQ(view.state().captionWords[0].confidence, QStringLiteral("0.93"));
    ASSERT_EQ(hook->currentCaptionWords().size(), 1);
    EXPECT_EQ(hook->currentCaptionWords()[0].confidence, 0.93);
    // Changing only the editor's text is enough to change the next read, because the confidence is
    // parsed from that text; "inf" comes through as infinity.
    view.state().captionWords[0].confidence = QStringLiteral("inf");
    EXPECT_EQ(hook->currentCaptionWords()[0].confidence, std::numeric_limits<double>::infinity());
}

// Clears the log before each test and puts a manual clock in place for its duration. The clock
// must stay declared before scopedClock, since members are initialised in declaration order and
// the second takes the first.
class InspectorDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { resetApplicationLog(); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock scopedClock{clock};
};

TEST_F(InspectorDiagnosticsTest, DeferredMutationsWarnFrom120Milliseconds)
{
    ClipTimeline timeline;
    SegmentInspectorView view(timeline.store, timeline.clips[0]);
    const QString shortID = InspectorFields::shortID(timeline.clips[0].id);
    struct Case {
        int milliseconds;
        bool warns;
    };
    int writes = 0;
    // The two cases sit on either side of the limit: 119 ms logs nothing, 120 ms logs exactly one
    // line, so the bound is inclusive.
    for (const Case &c : {Case{119, false}, Case{120, true}}) {
        SCOPED_TRACE(c.milliseconds);
        resetApplicationLog();
        view.deferInspectorMutation([&](EditorStore &, const QUuid &) { ++writes; });
        // The clock moves while the mutation is still queued, and the zero wait then lets the
        // event loop run it. Advancing after the wait would give a measured delay of 0.
        clock->advance(std::chrono::milliseconds(c.milliseconds));
        QTest::qWait(0);
        const QStringList lines = freezeLines(QStringLiteral("Deferred inspector mutation delayed"));
        ASSERT_EQ(lines.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_TRUE(lines[0].contains(QStringLiteral("[WARN]")));
            // The view's segment is also the selected one, so the same short id is expected twice.
            EXPECT_TRUE(lines[0].endsWith(QStringLiteral("delayed 120.0ms segment=") + shortID
                                          + QStringLiteral(" selected=segment:") + shortID
                                          + QStringLiteral(" canvasMode=edit isApplyingYAML=false")))
                << lines[0].toStdString();
        }
    }
    EXPECT_EQ(writes, 2) << "a late mutation still runs";
}

TEST_F(InspectorDiagnosticsTest, ASyncWarnsFrom300MillisecondsWhileItsSegmentIsSelected)
{
    ClipTimeline timeline;
    SegmentInspectorView view(timeline.store, timeline.clips[0]);
    const QString shortID = InspectorFields::shortID(timeline.clips[0].id);
    struct Case {
        int milliseconds;
        bool warns;
    };
    double volume = 0.1;
    for (const Case &c : {Case{299, false}, Case{300, true}}) {
        SCOPED_TRACE(c.milliseconds);
        resetApplicationLog();
        // The volume grows before each call, to about 0.2 and then 0.3, so each case brings a
        // value the view does not hold yet.
        timeline.setVolume(0, volume += 0.1);
        clock->advance(std::chrono::milliseconds(c.milliseconds));
        QTest::qWait(0);
        // The sync goes through in both cases; the delay decides only whether a warning is logged.
        EXPECT_DOUBLE_EQ(view.state().segmentVolume, volume);
        const QStringList lines = freezeLines(QStringLiteral("Slow inspector sync"));
        ASSERT_EQ(lines.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Slow inspector sync 300.0ms reason=tracks-receive segment=")
                                          + shortID + QStringLiteral(" selected=segment:") + shortID
                                          + QStringLiteral(" canvasMode=edit isApplyingYAML=false showWordsModal=false")))
                << lines[0].toStdString();
        }
    }
}

TEST_F(InspectorDiagnosticsTest, MountLinesAreWrittenOncePerMountAndWarnFrom120Milliseconds)
{
    ClipTimeline timeline(AssetModelType::sticker);
    struct Case {
        int milliseconds;
        const char *level;
    };
    QSet<QUuid> mounts;
    for (const Case &c : {Case{119, "[INFO]"}, Case{120, "[WARN]"}}) {
        SCOPED_TRACE(c.milliseconds);
        resetApplicationLog();
        // A fresh view per case gives a fresh mount. Its time runs from construction to first
        // appearance, which is why the clock is advanced between this line and showInspector.
        SegmentInspectorView view(timeline.store, timeline.clips[0]);
        mounts.insert(view.mountDiagnostics().mountID);
        clock->advance(std::chrono::milliseconds(c.milliseconds));
        showInspector(view);
        view.hide();
        view.show(); // shown again in the same mount: no new lines
        const QStringList first = freezeLines(QStringLiteral("Inspector first appear"));
        ASSERT_EQ(first.size(), 1);
        EXPECT_TRUE(first[0].contains(QLatin1String(c.level)));
        EXPECT_TRUE(first[0].contains(QStringLiteral("appear %1.0ms mount=").arg(c.milliseconds)));
        EXPECT_TRUE(first[0].endsWith(QStringLiteral(" type=sticker")));
        const QStringList sections = freezeLines(QStringLiteral("Inspector section appear"));
        // A sticker clip logs three sections, in the order Header, Location, Crop.
        ASSERT_EQ(sections.size(), 3);
        EXPECT_TRUE(sections[0].contains(QStringLiteral("section appear Header ")));
        EXPECT_TRUE(sections[1].contains(QStringLiteral("section appear Location ")));
        EXPECT_TRUE(sections[2].contains(QStringLiteral("section appear Crop ")));
    }
    EXPECT_EQ(mounts.size(), 2) << "every new inspector is a new mount";
}

TEST(InspectorOwnerTest, WorkQueuedForAGoneInspectorNeverTouchesItButItsCommitStillLands)
{
    ClipTimeline timeline;
    auto view = std::make_unique<SegmentInspectorView>(timeline.store, timeline.clips[0]);
    QPointer<SegmentInspectorView> watched(view.get());
    int refreshes = 0;
    QObject::connect(view.get(), &SegmentInspectorView::stateChanged, [&] { ++refreshes; });
    timeline.setVolume(0, 0.5); // a sync is now waiting for the next turn
    // The commit gets its transaction and id as arguments and captures nothing, so it can run
    // without the view.
    view->deferCommit(QStringLiteral("Update Flip"), [](EditorTransaction &transaction, const QUuid &id) {
        transaction.updateSegment(id, [](SegmentModel &segment) { segment.flipVertical = true; });
    });
    // Both the sync and the commit are still pending here, as the event loop has not turned since
    // they were queued.
    view.reset();
    ASSERT_TRUE(watched.isNull());
    QTest::qWait(0);
    EXPECT_EQ(refreshes, 0) << "nothing ran against the gone inspector";
    // The pane may show a new inspector for the same selection: the user's edit is kept.
    EXPECT_TRUE(timeline.store.segment(timeline.clips[0].id)->flipVertical);
    // The label has moved on from "Update Volume", so the commit ran as an action of its own after
    // that edit.
    EXPECT_EQ(timeline.store.lastPerformedActionLabel(), QStringLiteral("Update Flip"));
}

} // namespace
} // namespace quorvel::testing
