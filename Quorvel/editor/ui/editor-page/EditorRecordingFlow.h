#pragma once

// The editor page's recording: the microphone's permission, then the voice-over modal as the
// page's sheet; and the countdown of a prepared recording, whose end starts the recording and
// whose cancel gives the preparation back to the store. What fails is a toast on the page.

#include "Quorvel/editor/store/state/AudioRecordingTypes.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AudioRecorderService;
class EditorPageSheets;
class EditorStore;
class ProjectViewModel;

class EditorRecordingFlow : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<ProjectViewModel> projectViewModel;
        // Asks for the microphone; the system's permission when empty.
        std::function<QCoro::Task<bool>()> microphonePermission;
        std::function<void(const QString &, double)> presentToast;
        // The store's microphone, given to a store that has none yet; the system's when empty.
        std::function<std::shared_ptr<AudioRecorderService>()> audioRecorder;
    };

    // The store and the sheets outlive the flow.
    EditorRecordingFlow(EditorStore &store, EditorPageSheets &sheets, Inputs inputs);
    ~EditorRecordingFlow() override;

    void start();
    void presentCountdown(const AudioRecordingPreparation &preparation);
    void countdownComplete();
    void countdownCancel();

    bool showsDraftModal() const { return m_showDraftModal; }
    bool showsCountdown() const { return m_showCountdown; }

private:
    QCoro::Task<> run();

    EditorStore &m_store;
    EditorPageSheets &m_sheets;
    Inputs m_inputs;
    bool m_showDraftModal = false;
    bool m_showCountdown = false;
    std::optional<AudioRecordingPreparation> m_preparation;
    TaskScope m_tasks{QStringLiteral("EditorRecordingFlow")}; // last: its children read everything above
};

} // namespace quorvel
