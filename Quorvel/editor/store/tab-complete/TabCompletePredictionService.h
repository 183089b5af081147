#pragma once

#include "Quorvel/editor/store/tab-complete/TabCompletePrediction.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionLogic.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The tab-complete state of one editor: the prediction on offer, the rest of the same edit's
// predictions behind it, and the one the user dismissed last. Computes nothing itself; lives on
// the editor store's thread and never blocks.
class TabCompletePredictionService : public QObject {
    Q_OBJECT

public:
    explicit TabCompletePredictionService(QObject *parent = nullptr);

    const std::optional<TabCompletePrediction> &currentPrediction() const { return m_currentPrediction; }
    // Every assignment publishes, none over none included.
    void setCurrentPrediction(const std::optional<TabCompletePrediction> &prediction);
    const QList<TabCompletePrediction> &predictionQueue() const { return m_predictionQueue; }
    const QList<TrackRowModel> &lastEvalTracks() const { return m_lastEvalTracks; }
    std::optional<TabCompletePrediction> lastDismissedPrediction;
    // Set by an acceptance: the next evaluation is the accepted edit's, and may walk the queue.
    bool expectingCascadeEvaluate = false;

    virtual void evaluate(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                          const QList<TrackRowModel> &tracksBefore, const QList<TrackRowModel> &tracksAfter);
    std::optional<TabCompletePrediction> acceptCurrentPrediction();
    void dismissCurrentPrediction();
    // Moves the dismissed prediction back on offer; false when there was none.
    bool restoreDismissedPrediction();
    virtual void reset();
    // Offers the first queued prediction that still fits `currentTracks`, dropping the others.
    void advanceQueue(const QList<TrackRowModel> &currentTracks);

signals:
    void currentPredictionPublished(const std::optional<TabCompletePrediction> &prediction);

private:
    std::optional<TabCompletePrediction> m_currentPrediction;
    QList<TabCompletePrediction> m_predictionQueue;
    QList<TrackRowModel> m_lastEvalTracks;
    // The clips of the timeline the last edit left, as the predictions read them.
    TabCompletePredictionLogic::ClipEdgeRows m_rows;
};

} // namespace quorvel
