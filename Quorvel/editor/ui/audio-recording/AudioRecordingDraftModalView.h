#pragma once

#include "Quorvel/editor/services/audio/RecordingDraftSession.h"
#include "Quorvel/editor/ui/audio-recording/NumericTextTransition.h"

#include "platform/foundation/TaskScope.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QAbstractButton;

namespace quorvel {

class EditorStore;
class ModalButton;
class ProjectViewModel;

// The sheet in which the user records a voice-over take, listens to it and adds it to the
// project's assets. All behaviour lies in the RecordingDraftSession it owns; the view draws the
// session's state and turns buttons into session operations. Appearing prepares the session;
// disappearing, for whatever reason, tears it down and then calls `onDismiss`.
class AudioRecordingDraftModalView : public QWidget {
    Q_OBJECT
public:
    // How the status line in the meter reads in a state.
    struct StatusLook {
        QString text;
        double pointSize = 22;
        QColor color;
    };

    AudioRecordingDraftModalView(EditorStore *store, std::shared_ptr<ProjectViewModel> projectViewModel,
                                 std::function<void()> onDismiss, std::function<void(const QString &)> onCommit,
                                 RecordingDraftSession::Devices devices = {}, QWidget *parent = nullptr);
    ~AudioRecordingDraftModalView() override;

    RecordingDraftSession &session() const { return *m_session; }

    // "%02d:%02d.%02d" of whole minutes, seconds and hundredths (negative times read as 0).
    static QString formatElapsed(double seconds);
    static StatusLook statusLook(const RecordingDraftSession::State &state);
    // The status rolls from one text to the next on a spring (response 0.24 s, damping 0.86).
    static KitTiming statusTiming() { return {KitCurve::spring, 0.24, 0.86}; }
    const NumericTextTransition &statusTransition() const;

    // What the sheet shows now (tests read them beside the drawn picture).
    QString badgeText() const;
    QString clockText() const;
    QString messageText() const;
    // The buttons on show, top to bottom and left to right, by label.
    QStringList visibleButtonLabels() const;
    ModalButton *buttonLabelled(const QString &label) const;
    QAbstractButton *closeButton() const { return m_closeButton; }

    static constexpr int contentWidth = 408;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildLayout();
    void refresh();
    void publish();

    EditorStore *m_store; // kept for the page; the modal itself does not use it
    std::shared_ptr<ProjectViewModel> m_projectViewModel;
    std::function<void()> m_onDismiss;
    std::function<void(const QString &)> m_onCommit;
    std::unique_ptr<RecordingDraftSession> m_session;
    bool m_shown = false;

    QLabel *m_badge = nullptr;
    QAbstractButton *m_closeButton = nullptr;
    QWidget *m_meter = nullptr;
    ModalButton *m_record = nullptr;
    ModalButton *m_cancel = nullptr;
    QWidget *m_recordingRow = nullptr;
    ModalButton *m_pause = nullptr;
    ModalButton *m_stop = nullptr;
    QWidget *m_reviewRow = nullptr;
    ModalButton *m_play = nullptr;
    ModalButton *m_discard = nullptr;
    QLabel *m_message = nullptr;
    ModalButton *m_addToAssets = nullptr;
    // Last: a closed modal stops waiting for its take's publishing before the session goes.
    TaskScope m_tasks{QStringLiteral("AudioRecordingDraftModalView")};
};

} // namespace quorvel
