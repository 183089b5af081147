/*
 * Keeps one prediction on offer, a queue of the others from the same edit, and the last dismissed
 * one, and moves predictions between these places. evaluate() turns a committed edit into a fresh
 * offer and queue. acceptCurrentPrediction() clears the offer and arms a flag, so that the next
 * evaluate(), if it finds nothing new, falls back to the queue through advanceQueue(). A dismissed
 * prediction can be restored until the next edit, acceptance or reset. Changes of the offer go
 * through setCurrentPrediction(), so listeners hear of them by signal.
 */
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"

#include "Quorvel/editor/store/tab-complete/TabCompletePredictionLogic.h"

namespace quorvel {

namespace {

// The prediction's segment is still on its track and nothing else occupies its proposed range.
bool stillApplies(const TabCompletePrediction &prediction, const QList<TrackRowModel> &tracks)
{
    for (const TrackRowModel &track : tracks) {
        if (track.id != prediction.trackID)
            continue;
        // Tracks are matched by id first, so a segment that has since moved to another track fails
        // here even though it still exists.
        if (!track.indexOfSegment(prediction.segmentID))
            return false;
        const double start = prediction.predictedStart;
        const double end = start + prediction.predictedDuration;
        // Strict comparisons let clips touch: for a proposed range of 5 to 8, a neighbour ending
        // at 5 or starting at 8 is no obstacle, one ending at 5.5 is.
        for (const SegmentModel &segment : track.segments)
            if (segment.id != prediction.segmentID && segment.targetStart + segment.duration > start
                && segment.targetStart < end)
                return false;
        return true;
    }
    return false;
}

} // namespace

TabCompletePredictionService::TabCompletePredictionService(QObject *parent)
    : QObject(parent)
{
}

void TabCompletePredictionService::setCurrentPrediction(const std::optional<TabCompletePrediction> &prediction)
{
    m_currentPrediction = prediction;
    emit currentPredictionPublished(m_currentPrediction);
}

void TabCompletePredictionService::evaluate(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                            const QList<TrackRowModel> &tracksBefore,
                                            const QList<TrackRowModel> &tracksAfter)
{
    // Any committed edit forgets the dismissed prediction.
    lastDismissedPrediction.reset();
    const bool cascading = expectingCascadeEvaluate;
    // Cleared whatever the outcome, so one acceptance lets one evaluation walk the queue and a
    // later, unrelated edit starts afresh.
    expectingCascadeEvaluate = false;
    const QList<TabCompletePrediction> predictions =
        TabCompletePredictionLogic::predict(actionLabel, affectedSegmentIDs, tracksBefore, tracksAfter, &m_rows);
    m_rows.keepOnly(tracksAfter);
    if (!predictions.isEmpty()) {
        setCurrentPrediction(predictions.first());
        m_predictionQueue = predictions.mid(1);
    } else if (cascading) {
        // The accepted edit proposed nothing of its own: the earlier edit's next partner follows.
        advanceQueue(tracksAfter);
        // advanceQueue() has already recorded the tracks if it found a prediction that fits; when
        // the queue runs dry, m_lastEvalTracks stays as it was.
        return;
    } else {
        setCurrentPrediction(std::nullopt);
        m_predictionQueue.clear();
    }
    m_lastEvalTracks = tracksAfter;
}

void TabCompletePredictionService::advanceQueue(const QList<TrackRowModel> &currentTracks)
{
    while (!m_predictionQueue.isEmpty()) {
        const TabCompletePrediction next = m_predictionQueue.takeFirst();
        if (stillApplies(next, currentTracks)) {
            setCurrentPrediction(next);
            m_lastEvalTracks = currentTracks;
            return;
        }
    }
    setCurrentPrediction(std::nullopt);
}

std::optional<TabCompletePrediction> TabCompletePredictionService::acceptCurrentPrediction()
{
    if (!m_currentPrediction)
        return std::nullopt;
    // Copied out first, because clearing the offer on the next line empties the member this value
    // comes from.
    const TabCompletePrediction accepted = *m_currentPrediction;
    setCurrentPrediction(std::nullopt);
    lastDismissedPrediction.reset();
    expectingCascadeEvaluate = true; // the queue stays for the cascade
    return accepted;
}

void TabCompletePredictionService::dismissCurrentPrediction()
{
    // Dismissing with nothing on offer keeps the earlier dismissed prediction restorable.
    if (m_currentPrediction)
        lastDismissedPrediction = m_currentPrediction;
    setCurrentPrediction(std::nullopt);
}

bool TabCompletePredictionService::restoreDismissedPrediction()
{
    if (!lastDismissedPrediction)
        return false;
    const TabCompletePrediction restored = *lastDismissedPrediction;
    lastDismissedPrediction.reset();
    setCurrentPrediction(restored);
    return true;
}

void TabCompletePredictionService::reset()
{
    setCurrentPrediction(std::nullopt);
    lastDismissedPrediction.reset();
    m_predictionQueue.clear();
    expectingCascadeEvaluate = false;
}

} // namespace quorvel
