/*
 * Carries an edit from a callback to stored and recorded state. perform copies the tracks,
 * selection and draft settings into a transaction, lets the callback change it, tidies the result
 * and writes it back in one batch. Snapshots taken before and after then decide whether anything
 * changed, and only a change goes on to the history, autosave and tab-complete prediction. The
 * edit overloads sit in front and can leave playback or check the YAML sync first. The helpers
 * time the snapshots, find emptied tracks and recognise a pure reorder.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QElapsedTimer>
#include <QSet>

#include <utility>

namespace quorvel {

namespace {

const QString kFreezeCategory = QStringLiteral("InspectorFreezeDiag");
const QString kDiag = QStringLiteral("[DIAG.EditorStore.perform] ");

// A set compares by membership, so a reorder alone does not register as a track added or removed.
QSet<QUuid> performTrackIDs(const QList<TrackRowModel> &tracks)
{
    QSet<QUuid> ids;
    for (const TrackRowModel &track : tracks)
        ids.insert(track.id);
    return ids;
}

constexpr double kSlowSnapshotMs = 120;
constexpr double kSlowPerformMs = 200;
constexpr double kPlayheadTolerance = 0.0001;
constexpr double kEmptyTimelinePlayheadLimit = 10;

// Dividing nanoseconds keeps the fraction that a whole-millisecond reading would drop: 2,345,678
// ns reads as 2.3.
QString milliseconds(const QElapsedTimer &timer)
{
    return formatFixed(timer.nsecsElapsed() / 1e6, 1);
}

// The threshold itself counts as slow, so a snapshot of exactly 120 ms already warns.
bool atOrAbove(const QElapsedTimer &timer, double thresholdMs)
{
    return timer.nsecsElapsed() / 1e6 >= thresholdMs;
}

void diag(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"), kDiag + message);
}

// Takes a snapshot and warns when it took long.
std::optional<EditorSnapshot> timedSnapshot(const EditorStore &store, const QString &which, const QString &label)
{
    QElapsedTimer timer;
    timer.start();
    // A failed capture is passed on as an empty optional, and perform decides what follows from
    // it.
    std::optional<EditorSnapshot> snapshot = store.draft().captureSnapshot();
    diag(which + QStringLiteral(" snapshot ") + milliseconds(timer) + QStringLiteral("ms"));
    if (atOrAbove(timer, kSlowSnapshotMs))
        LoggingService::warn(kFreezeCategory, QStringLiteral("Slow %1 snapshot %2ms action='%3' %4")
                                                  .arg(which, milliseconds(timer), label, store.diagnosticStateSummary()));
    return snapshot;
}

// Tracks that lost their last segment between `before` and `after`, except one named like "main".
QList<QUuid> emptiedTrackIDs(const QList<TrackRowModel> &before, const QList<TrackRowModel> &after)
{
    // Only tracks that held a segment before the edit can count as emptied. A track that was empty
    // all along, or that the edit added without clips, therefore stays.
    QSet<QUuid> filledBefore;
    for (const TrackRowModel &track : before)
        if (!track.segments.isEmpty())
            filledBefore.insert(track.id);
    QList<QUuid> emptied;
    for (const TrackRowModel &track : after)
        if (track.segments.isEmpty() && filledBefore.contains(track.id) && !TrackNormalization::isNamedLikeMain(track.trackName))
            emptied.append(track.id);
    return emptied;
}

// Whether `to` holds the tracks of `from` in another order and nothing else.
bool isPureReorder(const QList<TrackRowModel> &from, const QList<TrackRowModel> &to)
{
    if (from.isEmpty() || from.size() != to.size())
        return false;
    QList<QUuid> fromIDs, toIDs;
    for (const TrackRowModel &track : from)
        fromIDs.append(track.id);
    for (const TrackRowModel &track : to)
        toIDs.append(track.id);
    // The sets prove that both sides hold the same tracks and the lists prove that the order
    // differs. A, B, C against C, A, B passes. An unchanged order fails on the lists, and A, B
    // against A, D fails on the sets.
    return QSet<QUuid>(fromIDs.cbegin(), fromIDs.cend()) == QSet<QUuid>(toIDs.cbegin(), toIDs.cend())
           && fromIDs != toIDs;
}

// Takes away the tracks the edit emptied (the magnetic timeline keeps no empty track), and their selection.
void removeEmptiedTracks(const QList<TrackRowModel> &before, EditorTransaction &transaction)
{
    const QList<QUuid> emptiedList = emptiedTrackIDs(before, transaction.tracks);
    if (emptiedList.isEmpty())
        return;
    const QSet<QUuid> emptied(emptiedList.cbegin(), emptiedList.cend());
    transaction.tracks.removeIf([&](const TrackRowModel &track) { return emptied.contains(track.id); });
    // A selection of a removed track would name something that is no longer in the transaction, so
    // it is cleared together with the track.
    if (transaction.selection && transaction.selection->kind == TimelineSelection::Kind::track
        && emptied.contains(transaction.selection->id))
        transaction.selection.reset();
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"),
                              QStringLiteral("[EditorStore.perform] Auto-removed %1 emptied track(s) (magnetic trackless lifecycle)")
                                  .arg(emptied.size()));
}

} // namespace

// Compares the incoming tracks with m_tracks, so it has to run while m_tracks still holds the old
// order. Nothing is counted when the coordinator is gone, while the user is interacting with the
// timeline, or when tracks were added or removed as well.
void EditorStore::countReorderAnimation(const QList<TrackRowModel> &incoming)
{
    const auto coordinator = m_timelineCoordinator.lock();
    if (coordinator && !coordinator->hasActiveTimelineInteraction() && isPureReorder(m_tracks, incoming))
        coordinator->incrementPendingTrackAutoReorderAnimationCount();
}

void EditorStore::abortActiveDrag()
{
    if (const auto coordinator = m_timelineCoordinator.lock())
        coordinator->abortActiveDrag();
}

// Clamps the playhead between 0 and the larger of the timeline end and, where it applies, the
// draft duration. With clips ending at 8 and a draft duration of 12, a playhead at 15 goes to 12
// if the floor applies and to 8 if not.
void EditorStore::pullPlayheadBack()
{
    const double position = std::max(m_playhead, 0.0);
    const double end = m_rowMemo.timelineEndTime(m_tracks);
    const double floor = m_project->draftDurationFloorApplies(end) ? m_project->draftDuration() : 0;
    double limit = std::max(end, floor);
    // The negated comparison catches NaN as well as zero. A timeline without length lets the
    // playhead stand anywhere up to 10.
    if (!(limit > 0))
        limit = kEmptyTimelinePlayheadLimit;
    const double target = std::min(limit, position);
    // Differences within the tolerance are left alone, so rounding in the end time does not
    // trigger a playhead change.
    if (std::abs(m_playhead - target) > kPlayheadTolerance)
        setPlayhead(target);
}

bool EditorStore::edit(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                       const std::function<void(EditorTransaction &)> &body, PlaybackOnEdit playback,
                       SyncOnEdit sync)
{
    return edit([&](EditorStore &store) { return store.perform(actionLabel, affectedSegmentIDs, {}, body); }, playback,
                sync);
}

// False can mean that the sync check refused, in which case the operation has not run, or that the
// operation itself returned false. Playback is left before the sync check, so a refused edit has
// still ended it.
bool EditorStore::edit(const std::function<bool(EditorStore &)> &operation, PlaybackOnEdit playback, SyncOnEdit sync)
{
    if (playback == PlaybackOnEdit::leave)
        exitPlaybackModeIfNeeded();
    if (sync == SyncOnEdit::refuse && !guardAgainstYAMLSync())
        return false;
    return operation(*this);
}

// Returns true when the edit was committed to the history. False does not mean that the callback
// left no mark: if a snapshot could not be taken, the new state is stored but not committed.
bool EditorStore::perform(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                          const QMap<QString, QString> &metadata,
                          const std::function<void(EditorTransaction &)> &body)
{
    m_lastPerformedActionLabel = actionLabel;
    announce("lastPerformedActionLabel");
    QElapsedTimer total;
    total.start();
    diag(QStringLiteral("ENTER actionLabel='%1' segments=%2").arg(actionLabel, QString::number(affectedSegmentIDs.size())));
    const QString summaryBefore = diagnosticStateSummary();
    // This snapshot must precede the callback and the setters, as it is the state the history and
    // the no-op check compare against.
    const std::optional<EditorSnapshot> before = timedSnapshot(*this, QStringLiteral("pre-mutation"), actionLabel);
    // Without a snapshot m_tracks serves as well, since nothing has been changed yet.
    const QList<TrackRowModel> tracksBefore = before ? before->tracks : m_tracks;

    // The callback works on these copies, so the store's tracks and settings stay as they were
    // until the batch below writes them.
    EditorTransaction transaction{m_tracks, m_selection->selectedTimelineElement(), m_draftWidth, m_draftHeight, m_draftFPS,
                                  m_draftFrameDuration, actionLabel, affectedSegmentIDs, metadata, {}};
    body(transaction);
    // Whatever sums of times the edit made, what it stores is a start the project can be read with.
    m_rowMemo.settleStarts(transaction.tracks, static_cast<double>(transaction.draftFPS));
    // Removing the tracks from the transaction before setTracks means the store does not hold them
    // empty in between.
    if (TrackNormalization::magneticTimelineReskinEnabled())
        removeEmptiedTracks(tracksBefore, transaction);
    transaction.revalidateEdgeSelection(QSet<QUuid>(affectedSegmentIDs.cbegin(), affectedSegmentIDs.cend()));
    // This has to come before setTracks, which replaces the order the reorder check compares with.
    if (!transaction.pendingTrackAutoReorderAnimationRequests.isEmpty())
        countReorderAnimation(transaction.tracks);

    withShimPublisherBatch([&] {
        setTracks(transaction.tracks);
        m_selection->setSelectedTimelineElement(transaction.selection);
        // The frame duration the edit began with describes the old rate only; one the edit set
        // (a loaded draft's) goes with its rate.
        const bool durationFitsRate = transaction.draftFPS == m_draftFPS || transaction.draftFrameDuration != m_draftFrameDuration;
        // If an edit goes from 30 to 25 fps and leaves the frame duration alone, the old duration
        // is dropped and the size is set from the rate. If the rate is unchanged, or the edit
        // supplied a new duration, the duration is passed along.
        if (transaction.draftFrameDuration && durationFitsRate)
            setDraftSize(transaction.draftWidth, transaction.draftHeight, transaction.draftFPS, *transaction.draftFrameDuration);
        else
            setDraftSize(transaction.draftWidth, transaction.draftHeight, transaction.draftFPS);
    });
    m_clipboard->clearWhenAssetsLeft();
    // The limit is computed from m_tracks, so this must follow setTracks. Deleting the last clip,
    // for example, can leave the playhead beyond the new end.
    pullPlayheadBack();

    const std::optional<EditorSnapshot> after = timedSnapshot(*this, QStringLiteral("post-mutation"), actionLabel);
    if (!before || !after) {
        if (atOrAbove(total, kSlowPerformMs))
            LoggingService::warn(kFreezeCategory, QStringLiteral("perform() snapshot creation failed after %1ms action='%2' %3")
                                                      .arg(milliseconds(total), actionLabel, diagnosticStateSummary()));
        diag(QStringLiteral("EXIT (snapshot nil)"));
        return false;
    }
    // An empty track leaves no trace in the YAML: adding or removing one is an edit all the same.
    if (before->yaml == after->yaml && performTrackIDs(before->tracks) == performTrackIDs(after->tracks)) {
        if (atOrAbove(total, kSlowPerformMs))
            LoggingService::warn(kFreezeCategory, QStringLiteral("Slow no-op perform() %1ms action='%2' %3")
                                                      .arg(milliseconds(total), actionLabel, diagnosticStateSummary()));
        diag(QStringLiteral("EXIT (no-op, YAML unchanged)"));
        // Stopping here keeps edits without effect out of the history and schedules no autosave
        // for them.
        return false;
    }

    // Both snapshots were checked above, so dereferencing them is valid here.
    m_history->commit(actionLabel, affectedSegmentIDs, metadata, *before, *after);
    diag(QStringLiteral("scheduling autosave"));
    if (const auto host = m_project->projectHost())
        host->scheduleAutosave();
    // The prediction gets the tracks from before the edit and those now stored, so it sees settled
    // starts and removed tracks, not the callback's raw result.
    if (m_tabCompletePredictionEnabled && m_tabCompletePredictionService)
        m_tabCompletePredictionService->evaluate(actionLabel, affectedSegmentIDs, tracksBefore, m_tracks);
    if (atOrAbove(total, kSlowPerformMs))
        LoggingService::warn(kFreezeCategory, QStringLiteral("Slow perform() %1ms action='%2' before=%3 after=%4")
                                                  .arg(milliseconds(total), actionLabel, summaryBefore,
                                                       diagnosticStateSummary()));
    diag(QStringLiteral("EXIT actionLabel='%1' (took %2ms)").arg(actionLabel, milliseconds(total)));
    return true;
}

} // namespace quorvel
