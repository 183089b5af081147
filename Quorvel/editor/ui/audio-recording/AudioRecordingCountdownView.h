#pragma once

#include "Quorvel/editor/ui/audio-recording/NumericTextTransition.h"
#include "platform/foundation/CancellationToken.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;

namespace quorvel {

class FrameTicker;

// The full-window 3-2-1 count-in the editor page shows before it records onto the timeline: the
// numbers in white for a second each, then "REC" in red for 0.3 s, then `onComplete`. Cancel calls
// `onCancel`; disappearing before the end calls neither. The count runs on the process clock.
class AudioRecordingCountdownView : public QWidget {
    Q_OBJECT
public:
    AudioRecordingCountdownView(std::function<void()> onComplete, std::function<void()> onCancel,
                                QWidget *parent = nullptr);
    ~AudioRecordingCountdownView() override;

    int countdown() const { return m_countdown; }
    // The number while 1 or more, "REC" below.
    QString countdownText() const;
    QAbstractButton *cancelButton() const { return m_cancelButton; }
    // Each new number (and "REC") rolls in over 0.3 s, easing out.
    static KitTiming numberTiming() { return {KitCurve::easeOut, 0.3}; }
    const NumericTextTransition &numberTransition() const { return m_number; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QFont numberFont();
    NumericTextTransition::Look numberLook() const;
    QCoro::Task<> runCountdown(CancellationToken cancellation);
    void stopCountdown();
    void setCountdown(int value);

    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;
    int m_countdown = 3;
    std::optional<CancellationToken> m_countdownTask;
    QAbstractButton *m_cancelButton;
    QRect m_numberRect;
    NumericTextTransition m_number{numberTiming()};
    FrameTicker *m_numberFrames;
};

} // namespace quorvel
