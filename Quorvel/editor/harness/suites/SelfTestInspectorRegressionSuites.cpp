/*
 * Checks the segment inspector's crop switch and its filter list against the store and the project
 * read back from disk. The helpers build on each other: one opens a two-clip project, the next
 * hosts an inspector over the first clip, and a third also commits a crop for the timing cases.
 * The crop cases work the inspector through its testing hook, while the filter cases click its
 * real widgets. Edits may land after the call that caused them, so results are mostly polled;
 * where a check follows without a wait, the point is that nothing queued has run yet, or that all
 * of it has.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/InspectorDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoFiltersSection.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::LifecycleContext;
using FilterType = VideoFilterModel::FilterType;

// The clips and filter lists the cases use, made here: a coroutine keeps no initializer list.
const QList<FilterType> threeFilters{FilterType::brightness, FilterType::contrast, FilterType::vignette};
// `threeFilters` without index 1, the contrast filter. The lists here are the expected results of
// the edits in the filter cases, so a change to one means a change to the steps that lead to it.
const QList<FilterType> middleRemoved{FilterType::brightness, FilterType::vignette};
// The start of the undo case. Each list after it is one edit further on: removing index 0 leaves
// sharpen, and adding blur gives sharpen, blur.
const QList<FilterType> twoFilters{FilterType::saturation, FilterType::sharpen};
const QList<FilterType> firstRemoved{FilterType::sharpen};
const QList<FilterType> oneMoreAdded{FilterType::sharpen, FilterType::blur};
const QList<FilterType> noFilters;
const QList<EditorLifecycleDiagnosticsSupport::FixtureClip> regressionSuiteClips{{QColor(0x20, 0x60, 0xe0), 2},
                                                                                 {QColor(0xf0, 0x90, 0x20), 2}};

// A project of two ffmpeg clips on the main track, on disk and in the context's store, the first
// selected on the Inspector tab.
QCoro::Task<std::shared_ptr<LifecycleContext>> regressionSuiteOpen(QString draftName)
{
    // The context owns the store the inspectors work on, so it is shared and handed back to the
    // case, which must hold it for as long as it uses the store.
    std::shared_ptr<LifecycleContext> context = LifecycleContext::makeForCurrentCase();
    QCoro::Task<Project> opening =
        context->openProject(draftName, regressionSuiteClips);
    co_await opening;
    // The store is filled from the opened project, so this has to come after the open has finished
    // and before anything reads clips or sets a selection.
    context->loadStoreFromProject();
    const QList<SegmentModel> clips = Lifecycle::clipsOnTrack(context->store);
    // The count is checked first because the next lines, and the cases after them, index clips 0
    // and 1 directly.
    Expect::equal(clips.size(), 2, QStringLiteral("clips in the store"));
    context->store.selection().setSelectedTimelineElement(TimelineSelection::segment(clips[0].id));
    context->store.setInspectorTab(EditorStore::InspectorTab::inspector);
    co_return context;
}

// The filter list of a hosted inspector, as the user works it: the Add Filter menu, a card's
// remove button, Clear All, and what the cards show.
class FilterList {
public:
    // Looks up the filter section among the view's child widgets. The pointer is not owned, so a
    // list must not be used once its inspector is gone.
    explicit FilterList(SegmentInspectorView &view) : m_section(view.findChild<VideoFiltersSection *>())
    {
        // Checked once here, as the methods below use the pointer without testing it.
        Expect::that(m_section != nullptr, QStringLiteral("a video clip's inspector has no filter list"));
    }

    void add(FilterType type) const
    {
        // Finds the entry by its displayed text, as a user would, and triggers it. The first match
        // ends the search, so one call adds at most one filter.
        for (QAction *action : m_section->addMenu()->actions())
            if (action->text() == VideoFilterModel::displayName(type)) {
                action->trigger();
                return;
            }
        // Reached only when no entry matched, so a filter missing from the menu fails here by name
        // and not later as a wrong count.
        Expect::that(false, QStringLiteral("Add Filter offers no ") + VideoFilterModel::displayName(type));
    }
    void removeCard(qsizetype index) const
    {
        // Indexes count from 0, so with three cards 2 is the last valid one. Cards appear as the
        // list catches up with the store, so wait for the expected list before removing from it.
        Expect::that(index < m_section->cards().size(), QStringLiteral("no card to remove"));
        m_section->cards()[index]->removeButton()->click();
    }
    void clearAll() const { m_section->clearAllButton()->click(); }
    qsizetype cardCount() const { return m_section->cards().size(); }
    // Asks whether the button would show if the section itself were visible, so the answer does
    // not depend on the hosting window being on screen.
    bool clearAllShown() const { return m_section->clearAllButton()->isVisibleTo(m_section); }

private:
    // Owned by the inspector's widget tree.
    VideoFiltersSection *m_section;
};

QList<FilterType> typesOf(const QList<VideoFilterModel> &filters)
{
    // Keeps the order of the filters, which the comparisons below rely on.
    QList<FilterType> types;
    for (const VideoFilterModel &filter : filters)
        types.append(filter.type);
    return types;
}

QList<FilterType> storedTypes(const EditorStore &store, const QUuid &segmentID)
{
    // Reads the clip afresh on every call, so a poll sees each new state of the store. The clip
    // has to exist: its absence is reported as such and not taken for an empty filter list.
    const std::optional<SegmentModel> segment = store.segment(segmentID);
    Expect::that(segment.has_value(), QStringLiteral("the clip left the store"));
    return typesOf(segment->filters);
}

QString typeNames(const QList<FilterType> &types)
{
    // Joins the raw values with commas in list order, for messages and for comparing a saved list
    // as text. An empty list gives an empty string.
    QStringList names;
    for (FilterType type : types)
        names.append(VideoFilterModel::rawValue(type));
    return names.join(QLatin1Char(','));
}

// The cards, the store and the list the user expects agree.
QCoro::Task<> expectList(const FilterList &list, const EditorStore &store, const QUuid &segmentID,
                         QList<FilterType> expected, QString when)
{
    // Both halves must hold in the same poll. The cards are compared by number only, the store by
    // type and order: after the middle of three filters is removed, that means two cards and a
    // stored brightness, vignette. `expected` and `when` are taken by value so that they live in
    // the coroutine while it is suspended.
    QCoro::Task<bool> waiting = Lifecycle::waitUntil(
        [&] { return list.cardCount() == expected.size() && storedTypes(store, segmentID) == expected; });
    // The outcome is kept and not thrown away on a timeout, so that the message below can tell
    // what the cards and the store held at that point.
    const bool agreed = co_await waiting;
    Expect::that(agreed, when + QStringLiteral(": the inspector shows ") + QString::number(list.cardCount())
                             + QStringLiteral(" cards and the store holds [") + typeNames(storedTypes(store, segmentID))
                             + QStringLiteral("], expected [") + typeNames(expected) + QStringLiteral("]"));
}

// Waits until the work queued on the store so far has run: deferred edits are queued there, in
// order, so a marker queued after them runs after them.
QCoro::Task<> afterQueuedWork(EditorStore &store)
{
    // Shared with the queued call, so the flag still exists if that call runs after this coroutine
    // has stopped waiting.
    const auto ran = std::make_shared<bool>(false);
    // Qt delivers calls queued to one object in the order they were posted. The marker therefore
    // covers only edits queued before this line, so call this helper after the action whose edit
    // it should wait for.
    QMetaObject::invokeMethod(&store, [ran] { *ran = true; }, Qt::QueuedConnection);
    QCoro::Task<> waiting = Lifecycle::expectEventually([ran] { return *ran; },
                                                        QStringLiteral("the store never ran its queued work"));
    co_await waiting;
}

std::optional<SegmentCropRect> storedCrop(const EditorStore &store, const QUuid &segmentID)
{
    // Returns a crop only when it really cuts something: an unset rectangle and one that covers
    // the full frame both come back as no value. A test for a cleared crop therefore accepts
    // either form, while `timingSuiteCrop` comes back as it is.
    const std::optional<SegmentModel> segment = store.segment(segmentID);
    Expect::that(segment.has_value(), QStringLiteral("the clip left the store"));
    return segment->cropRect && !segment->cropRect->isFullFrame() ? segment->cropRect : std::nullopt;
}

// Smaller than the full frame on every side, since `storedCrop` would report a full-frame
// rectangle as no crop at all.
const SegmentCropRect timingSuiteCrop{0.1, 0.2, 0.9, 0.8};

// A project of two clips with an inspector hosted over the first.
struct OpenedInspector {
    // Members are destroyed in reverse order, so the harness goes before this reference to the
    // context is let go. Keep the context first, because the inspector works on its store.
    std::shared_ptr<LifecycleContext> context;
    // Copies from the time of opening: their IDs stay valid for lookups, but their crop and
    // filters do not follow later edits.
    QList<SegmentModel> clips;
    // Held by pointer so that a case can close the inspector early with `reset()` while the
    // context and the hook live on.
    std::unique_ptr<HostedInspectorHarness> harness;
    // Shared with the harness, so it can still be examined after the inspector has closed.
    std::shared_ptr<SegmentInspectorView::TestingHook> hook;
};

QCoro::Task<OpenedInspector> openInspector(QString draftName)
{
    QCoro::Task<std::shared_ptr<LifecycleContext>> opening = regressionSuiteOpen(draftName);
    std::shared_ptr<LifecycleContext> context = co_await opening;
    OpenedInspector opened;
    // The local pointer is empty after this move, which is why the lines below reach the store
    // through `opened.context`.
    opened.context = std::move(context);
    opened.clips = Lifecycle::clipsOnTrack(opened.context->store);
    // Index 0 is the clip `regressionSuiteOpen` selected, so the inspector is hosted over the
    // selected clip.
    opened.harness = std::make_unique<HostedInspectorHarness>(opened.context->store, opened.clips[0]);
    opened.hook = opened.harness->testingHook;
    co_return opened;
}

// The same, with the first clip's crop turned on and committed as `timingSuiteCrop`.
QCoro::Task<OpenedInspector> openOpenedInspector(QString draftName)
{
    QCoro::Task<OpenedInspector> opening = openInspector(draftName);
    OpenedInspector opened = co_await opening;
    EditorStore &store = opened.context->store;
    const std::shared_ptr<SegmentInspectorView::TestingHook> hook = opened.hook;
    // The toggle entry stands for the whole hook: the calls below also use the commit entry and
    // the switch's state.
    QCoro::Task<> hookFilled = Lifecycle::expectEventually([hook] { return bool(hook->triggerCropToggle); },
                                                           QStringLiteral("the inspector never filled its testing hook"));
    co_await hookFilled;
    // The crop has to be switched on before a rectangle is committed. The switch itself changes
    // inside the call, so its state is checked without a wait; only the store may lag behind.
    hook->triggerCropToggle();
    Expect::that(hook->currentCropEnabled(), QStringLiteral("the crop switch did not turn on"));
    hook->triggerCropCommit(timingSuiteCrop);
    const QUuid clip = opened.clips[0].id;
    // Waits until the store holds the crop, so a case that turns it off starts from a stored crop
    // and cannot mistake a commit still on its way for a cleared one.
    QCoro::Task<> stored = Lifecycle::expectEventually([&store, clip] { return storedCrop(store, clip) == timingSuiteCrop; },
                                                       QStringLiteral("the committed crop never reached the store"));
    co_await stored;
    co_return opened;
}

} // namespace

// When the segment inspector's deferred edits land: a switch turned off writes on the next turn of
// the main loop as one edit, never inside the call, on its own clip even when another clip was
// selected in between or its inspector has gone.
std::vector<TestCase> SegmentInspectorTaskTimingTests()
{
    return {
        {QStringLiteral("testTurningTheCropOffClearsItOnTheNextTurnAsOneEdit"),
         []() -> QCoro::Task<> {
             QCoro::Task<OpenedInspector> opening =
                 openOpenedInspector(QStringLiteral("EditorLifecycleHosted-TimingNextTurn"));
             const OpenedInspector opened = co_await opening;
             EditorStore &store = opened.context->store;
             const QList<SegmentModel> &clips = opened.clips;

             // Nothing may be awaited between this call and the store check below. A suspension
             // would let the queued edit run, and the check that the crop is still there would
             // then fail.
             opened.hook->triggerCropToggle();
             Expect::that(!opened.hook->currentCropEnabled(), QStringLiteral("the crop switch did not turn off"));
             Expect::that(storedCrop(store, clips[0].id) == timingSuiteCrop,
                          QStringLiteral("the crop was cleared inside the switch's own call"));
             QCoro::Task<> cleared = Lifecycle::expectEventually([&] { return !storedCrop(store, clips[0].id); },
                                                                 QStringLiteral("the crop was never cleared"));
             co_await cleared;
             // The label names the latest edit, so it must be read before the undo. A missing
             // label becomes an empty string and fails the comparison.
             Expect::equal(store.lastPerformedActionLabel().value_or(QString()), QStringLiteral("Update Crop"),
                           QStringLiteral("edit"));
             // Exactly one undo, which has to restore the whole rectangle: turning the switch off
             // must be a single step in the history.
             store.history().undo();
             QCoro::Task<> undone = Lifecycle::expectEventually(
                 [&] { return storedCrop(store, clips[0].id) == timingSuiteCrop; },
                 QStringLiteral("one undo did not bring the crop back"));
             co_await undone;
         }},
        {QStringLiteral("testACropTurnedOffAsAnotherClipIsSelectedLandsOnItsClip"),
         []() -> QCoro::Task<> {
             QCoro::Task<OpenedInspector> opening =
                 openOpenedInspector(QStringLiteral("EditorLifecycleHosted-TimingReselect"));
             const OpenedInspector opened = co_await opening;
             EditorStore &store = opened.context->store;
             const QList<SegmentModel> &clips = opened.clips;

             // The switch and the new selection follow each other in one turn, so the edit is
             // still waiting when the selection changes. An edit that looked up the selected clip
             // only when it ran would go to the wrong one.
             opened.hook->triggerCropToggle();
             store.selection().setSelectedTimelineElement(TimelineSelection::segment(clips[1].id));
             // Queued after both actions, so an edit the switch put on the store's queue has run
             // before the checks begin.
             QCoro::Task<> settled = afterQueuedWork(store);
             co_await settled;
             QCoro::Task<> cleared = Lifecycle::expectEventually([&] { return !storedCrop(store, clips[0].id); },
                                                                 QStringLiteral("the switch's clip kept its crop"));
             co_await cleared;
             // The second clip had no crop to start with, so a crop on it now could only be a
             // write that went astray.
             Expect::that(!storedCrop(store, clips[1].id), QStringLiteral("the newly selected clip was cropped"));
         }},
        {QStringLiteral("testACropTurnedOffAsItsInspectorClosesIsStillCleared"),
         []() -> QCoro::Task<> {
             QCoro::Task<OpenedInspector> opening =
                 openOpenedInspector(QStringLiteral("EditorLifecycleHosted-TimingClosed"));
             // Not const, unlike in the other cases, because the harness is reset further down.
             OpenedInspector opened = co_await opening;
             const std::shared_ptr<LifecycleContext> context = opened.context;
             EditorStore &store = context->store;
             const QList<SegmentModel> &clips = opened.clips;
             // A reference of the case's own, so the hook can be asked about its state once the
             // inspector is gone.
             const std::shared_ptr<SegmentInspectorView::TestingHook> hook = opened.hook;
             // The switch is turned off, and its inspector's window closes, in one turn.
             hook->triggerCropToggle();
             // Destroys the inspector while its edit is still queued, so the edit must not need
             // the inspector in order to finish.
             opened.harness.reset();
             QCoro::Task<> settled = afterQueuedWork(store);
             co_await settled;
             // The hook outlives the view, so its entries must have been emptied, or calling one
             // would reach a destroyed inspector.
             Expect::that(hook->isEmpty(), QStringLiteral("the hook still drives an inspector that is gone"));
             // Checked without polling: the marker was queued after the switch's edit, so that
             // edit must have run by now.
             Expect::that(!storedCrop(store, clips[0].id),
                          QStringLiteral("the switch turned off before its inspector closed left the crop"));

             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             const std::optional<SegmentModel> saved = Lifecycle::segmentIn(reopened, clips[0].id);
             // Stricter than `storedCrop`: the saved clip must have no rectangle at all, so one
             // covering the full frame would fail here.
             Expect::that(saved && !saved->cropRect, QStringLiteral("the saved clip kept its crop"));
         }},
    };
}

// The segment inspector's filter list over a project of ffmpeg clips: filters added, removed and
// cleared through the list's own controls land in the store one edit each, the list follows undo
// and redo, and the saved project keeps them in order with their values.
std::vector<TestCase> SegmentInspectorFilterListRegressionTests()
{
    return {
        {QStringLiteral("testAddedAndRemovedFiltersKeepTheirOrderAndReachTheSavedProject"),
         []() -> QCoro::Task<> {
             QCoro::Task<OpenedInspector> opening = openInspector(QStringLiteral("EditorLifecycleHosted-FilterList"));
             const OpenedInspector opened = co_await opening;
             const std::shared_ptr<LifecycleContext> &context = opened.context;
             EditorStore &store = context->store;
             const QList<SegmentModel> &clips = opened.clips;
             const QUuid clip = clips[0].id;
             // Points into the inspector's widgets, which `opened` keeps alive until the case
             // ends.
             const FilterList list(opened.harness->view());
             Expect::that(!list.clearAllShown(), QStringLiteral("Clear All shows on an empty list"));

             // The three are added with no wait in between, so each addition has to build on the
             // one before. If one started from an outdated list, a filter would be missing or out
             // of order in the check below.
             for (FilterType type : threeFilters)
                 list.add(type);
             QCoro::Task<> added = expectList(list, store, clip,
                                              threeFilters,
                                              QStringLiteral("three added"));
             co_await added;
             Expect::equal(store.lastPerformedActionLabel().value_or(QString()), QStringLiteral("Update Video Filters"),
                           QStringLiteral("edit"));
             Expect::that(list.clearAllShown(), QStringLiteral("Clear All is missing beside three filters"));

             // The middle one goes; the others keep their places and the vignette its softness.
             list.removeCard(1);
             // Index 1 was contrast, so brightness stays at 0 and vignette moves from 2 to 1.
             QCoro::Task<> removed = expectList(list, store, clip, middleRemoved,
                                                QStringLiteral("the middle one removed"));
             co_await removed;

             // Saved only after the removal has reached the store, so the file should hold two
             // filters and not three.
             QCoro::Task<> saving = context->save();
             co_await saving;
             QCoro::Task<Project> reading = context->reopened();
             const Project reopened = co_await reading;
             const std::optional<SegmentModel> saved = Lifecycle::segmentIn(reopened, clip);
             const std::optional<SegmentModel> other = Lifecycle::segmentIn(reopened, clips[1].id);
             // Both clips are tested together before the lines below read their filters directly.
             Expect::that(saved && other, QStringLiteral("a clip is missing from the reopened project"));
             // Compared as joined names, so a missing filter, an extra one or a swapped pair all
             // fail.
             Expect::equal(typeNames(typesOf(saved->filters)), typeNames(middleRemoved),
                           QStringLiteral("filters on disk"));
             // Index 1 is valid because the comparison above found two filters, with vignette
             // second. Its own default must have moved with it when contrast was removed, and must
             // also have survived the save.
             Expect::that(saved->filters[1].secondaryValue == VideoFilterModel::defaultSecondaryValue(FilterType::vignette),
                          QStringLiteral("the saved vignette lost its softness"));
             // The second clip was never edited, so filters on it would mean the list wrote to
             // more than its own clip.
             Expect::that(other->filters.isEmpty(), QStringLiteral("the other clip got filters"));
         }},
        {QStringLiteral("testTheListFollowsUndoRedoAndClearAllIsOneStep"),
         []() -> QCoro::Task<> {
             QCoro::Task<OpenedInspector> opening = openInspector(QStringLiteral("EditorLifecycleHosted-FilterUndo"));
             const OpenedInspector opened = co_await opening;
             const std::shared_ptr<LifecycleContext> &context = opened.context;
             EditorStore &store = context->store;
             const QList<SegmentModel> &clips = opened.clips;
             const QUuid clip = clips[0].id;
             const FilterList list(opened.harness->view());

             list.add(FilterType::saturation);
             list.add(FilterType::sharpen);
             // Both cards must be there before the next removal, which picks its card by index.
             QCoro::Task<> added = expectList(list, store, clip, twoFilters,
                                              QStringLiteral("two added"));
             co_await added;
             // Removes saturation from the front, so sharpen moves from index 1 to 0. Undo then
             // has to put the card back in front and not at the end.
             list.removeCard(0);
             QCoro::Task<> removed = expectList(list, store, clip, firstRemoved, QStringLiteral("the first removed"));
             co_await removed;

             // Undo brings the removed card back where it was, redo takes it again: the list is
             // the store's, never the one the inspector last wrote.
             store.history().undo();
             // Expects saturation, sharpen again, in that order, in the store and as two cards.
             QCoro::Task<> undone = expectList(list, store, clip, twoFilters,
                                               QStringLiteral("after undo"));
             co_await undone;
             store.history().redo();
             QCoro::Task<> redone = expectList(list, store, clip, firstRemoved, QStringLiteral("after redo"));
             co_await redone;

             // Added after an undo and a redo, so it has to extend what the store holds now:
             // sharpen becomes sharpen, blur. An inspector still working from an older list could
             // bring saturation back here.
             list.add(FilterType::blur);
             QCoro::Task<> again = expectList(list, store, clip, oneMoreAdded,
                                              QStringLiteral("one more added"));
             co_await again;
             // Clears two filters at once, which lets the undo below tell one edit from two.
             list.clearAll();
             QCoro::Task<> cleared = expectList(list, store, clip, noFilters, QStringLiteral("after Clear All"));
             co_await cleared;
             Expect::that(!list.clearAllShown(), QStringLiteral("Clear All still shows on an empty list"));
             // A single undo must bring back both sharpen and blur. If Clear All removed them in
             // separate edits, only one would return and the wait would fail.
             store.history().undo();
             QCoro::Task<> back = expectList(list, store, clip, oneMoreAdded,
                                             QStringLiteral("one undo after Clear All"));
             co_await back;
         }},
    };
}

} // namespace quorvel::SelfTestSuites
