/*
 * Runs two separate paths that both use the page's single sheet window. start() waits for
 * microphone permission in a task and then opens the voice-over modal, or shows a toast when
 * refused. presentCountdown() holds a preparation until countdownComplete() starts the recording
 * with it or countdownCancel() abandons it. The two flags tell the page which of the sheets is up.
 */
#include "Quorvel/editor/ui/editor-page/EditorRecordingFlow.h"

#include "Quorvel/editor/services/audio/MicrophoneRecorderService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/audio-recording/AudioRecordingCountdownView.h"
#include "Quorvel/editor/ui/audio-recording/AudioRecordingDraftModalView.h"
#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"
#include "shared/runtimes/UserFacingErrorMessages.h"

#include <QWidget>

namespace quorvel {

EditorRecordingFlow::EditorRecordingFlow(EditorStore &store, EditorPageSheets &sheets, Inputs inputs)
    : m_store(store), m_sheets(sheets), m_inputs(std::move(inputs))
{
    // A recorder the store already has is kept; otherwise the injected factory comes first and the
    // system's microphone is the fallback.
    if (!m_store.recording().hasAudioRecorder())
        m_store.recording().setAudioRecorder(m_inputs.audioRecorder ? m_inputs.audioRecorder()
                                                                    : std::make_shared<MicrophoneRecorderService>());
}

EditorRecordingFlow::~EditorRecordingFlow() = default;

void EditorRecordingFlow::start()
{
    m_store.exitPlaybackModeIfNeeded();
    m_tasks.start([this] { return run(); });
}

QCoro::Task<> EditorRecordingFlow::run()
{
    QCoro::Task<bool> asking = m_inputs.microphonePermission ? m_inputs.microphonePermission()
                                                             : MicrophoneRecorderService::ensureMicrophonePermission();
    // Ties the wait to the flow's task scope, so an unanswered permission request does not hold
    // the task after cancellation.
    QCoro::Task<bool> answer = unlessCancelled(std::move(asking), m_tasks.token());
    const bool granted = co_await std::move(answer);
    // Checked before the answer is used, so a cancelled wait is not taken for a refusal and shows
    // no toast.
    if (m_tasks.token().isCancelled())
        co_return;
    if (!granted) {
        m_inputs.presentToast(QStringLiteral("Please allow microphone access and try again."), 2.5);
        co_return;
    }
    // Playback may have begun again while the permission was pending, so the exit in start() is
    // not enough.
    m_store.exitPlaybackModeIfNeeded();
    // Whatever is selected, the take is recorded in the voice-over modal.
    m_showDraftModal = true;
    m_sheets.closeWindow();
    auto *modal = new AudioRecordingDraftModalView(
        &m_store, m_inputs.projectViewModel, [this] {
            m_showDraftModal = false;
            m_sheets.closeWindow();
        },
        [this](const QString &message) { m_inputs.presentToast(message, 3); });
    QWidget *sheet = m_sheets.present(modal, QStringLiteral("EditorRecordingDraft"));
    // Tied to the sheets: a sheet put in its place leaves the flag as it was.
    connect(sheet, &QObject::destroyed, &m_sheets, [this] { m_showDraftModal = false; });
}

void EditorRecordingFlow::presentCountdown(const AudioRecordingPreparation &preparation)
{
    // Kept for the length of the countdown, because both of its endings need it: one to begin the
    // recording, the other to abandon it.
    m_preparation = preparation;
    m_showCountdown = true;
    auto *countdown = new AudioRecordingCountdownView([this] { countdownComplete(); }, [this] { countdownCancel(); });
    m_sheets.present(countdown, QStringLiteral("EditorRecordingCountdown"));
}

void EditorRecordingFlow::countdownComplete()
{
    m_showCountdown = false;
    m_sheets.closeWindow();
    if (m_preparation) {
        const AudioRecordingPreparation preparation = *m_preparation;
        // A returned error means the recording did not begin: the user gets a toast and the
        // preparation goes back to the store, just as on cancel.
        if (const std::optional<AudioRecordingError> error = m_store.recording().beginAudioRecording(preparation)) {
            m_inputs.presentToast(userFacingMessage(*error, UserFacingErrorCategory::voice), 2.5);
            m_store.recording().abandonAudioRecordingPreparation(preparation);
        }
    }
    // Once this is empty, a further complete or cancel neither begins nor abandons anything.
    m_preparation.reset();
}

void EditorRecordingFlow::countdownCancel()
{
    m_showCountdown = false;
    m_sheets.closeWindow();
    if (m_preparation)
        m_store.recording().abandonAudioRecordingPreparation(*m_preparation);
    m_preparation.reset();
}

} // namespace quorvel
