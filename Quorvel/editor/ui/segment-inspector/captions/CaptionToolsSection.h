#pragma once

#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QPushButton;

namespace quorvel {

class EditorStore;
class HoverTooltipModifier;
class SegmentInspectorView;

// The speech-to-text service of one caption generation: what the open project's view model makes
// when the store has one, else the scribe at the configured backend address without a user id.
std::shared_ptr<TranscriptionServiceProtocol> captionTranscriptionService(const EditorStore &store);

// The tools section of an audio or video segment: "Add Caption" (with "Delete current") and
// "Clean Voice", a spinner while one runs and one feedback line under the row.
class CaptionToolsSection : public QWidget {
    Q_OBJECT
public:
    explicit CaptionToolsSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    static SegmentInspectorSections::Builder builder();

    bool isToolBusy() const;
    // "Add Caption": generates first and then, in one undoable edit, puts the new caption in
    // place of the anchored ones when "Delete current" is on (a failure leaves them as they were).
    void extractCaptions();
    void cleanVoice();

    QPushButton *addCaptionButton() const { return m_addCaption; }
    QWidget *spinner() const { return m_spinner; }
    QCheckBox *deleteCurrentCheckBox() const { return m_deleteCurrent; }
    QPushButton *cleanVoiceButton() const { return m_cleanVoice; }
    QLabel *feedbackLabel() const { return m_feedback; }

    // Shows an outcome for the segment the run started on, while it is still shown.
    void applyCaptionGenerationOutcome(const std::optional<QString> &failure, const QUuid &segmentID);
    void showVoiceCleaningProgress(const QString &text, const QUuid &segmentID);
    void applyVoiceCleaningOutcome(const std::optional<QString> &failure, const QUuid &segmentID);

private:
    void refresh();
    void setFeedback(const QString &text, bool isError);
    std::optional<AssetModel> segmentAsset() const;

    SegmentInspectorView &m_view;
    QPushButton *m_addCaption = nullptr;
    QCheckBox *m_deleteCurrent = nullptr;
    HoverTooltipModifier *m_deleteCurrentHelp = nullptr; // its help follows whether captions were made
    QPushButton *m_cleanVoice = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_feedback = nullptr;
};

// The tool runs of one editor store. They outlive the inspector that started them (a new
// selection makes a new inspector), so they live as a child of the store and end with it; their
// outcomes reach the inspector only while it lives.
class CaptionToolRuns : public QObject {
    Q_OBJECT
public:
    static CaptionToolRuns &of(EditorStore &store);
    // Runs still going.
    int runningCount() const { return m_running; }

    void generateCaption(SegmentModel segment, QUrl sourceURL, std::shared_ptr<TranscriptionServiceProtocol> service,
                         bool replaceAnchoredCaptions, QPointer<CaptionToolsSection> inspector);
    void cleanVoice(AssetModel asset, QUuid segmentID, std::shared_ptr<class ProjectViewModel> viewModel,
                    QPointer<CaptionToolsSection> inspector);

private:
    explicit CaptionToolRuns(EditorStore &store);
    QCoro::Task<> runGeneration(SegmentModel segment, QUrl sourceURL, std::shared_ptr<TranscriptionServiceProtocol> service,
                                bool replaceAnchoredCaptions, QPointer<CaptionToolsSection> inspector);
    QCoro::Task<> runVoiceCleaning(AssetModel asset, QUuid segmentID, std::shared_ptr<class ProjectViewModel> viewModel,
                                   QPointer<CaptionToolsSection> inspector);

    EditorStore &m_store;
    int m_running = 0;
    TaskScope m_tasks{QStringLiteral("CaptionToolRuns")};
};

} // namespace quorvel
