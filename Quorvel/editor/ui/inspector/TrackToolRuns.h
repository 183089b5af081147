#pragma once

#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace quorvel {

class EditorStore;
class ProjectViewModel;
class TrackRowInspectorView;

// The track-wide runs of one editor store. A run outlives the inspector that started it (another
// selection makes a new inspector) and reports to it only while it lives; the runs live as a
// child of the store and end with it. A run handles its segments one after another, each from
// the copy taken at its start, and goes through all of them whatever happens to the track.
class TrackToolRuns : public QObject {
    Q_OBJECT
public:
    static TrackToolRuns &of(EditorStore &store);
    int runningCount() const { return m_running; }

    struct CaptionRun {
        QList<SegmentModel> segments; // timeline order
        qint64 captionTrackIndex = 1;
        std::shared_ptr<TranscriptionServiceProtocol> service;
        bool replaceAnchoredCaptions = false; // "Delete current" at the start
    };
    struct VoiceRun {
        QList<SegmentModel> segments; // the audio and video ones, timeline order
        std::shared_ptr<ProjectViewModel> viewModel;
    };
    void startCaptions(CaptionRun run, QPointer<TrackRowInspectorView> inspector);
    void startVoiceCleaning(VoiceRun run, QPointer<TrackRowInspectorView> inspector);

    // The final feedback lines.
    static QString captionOutcome(int successCount, int total, const QStringList &errors,
                                  const std::optional<int> &removedTotal);
    static QString voiceOutcome(int successCount, int total, const QStringList &errors);

private:
    explicit TrackToolRuns(EditorStore &store);
    QCoro::Task<> runCaptions(CaptionRun run, QPointer<TrackRowInspectorView> inspector);
    QCoro::Task<> runVoiceCleaning(VoiceRun run, QPointer<TrackRowInspectorView> inspector);

    EditorStore &m_store;
    int m_running = 0;
    TaskScope m_tasks{QStringLiteral("TrackToolRuns")};
};

} // namespace quorvel
