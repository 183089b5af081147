#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;

namespace quorvel {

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

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QFont numberFont();
    QCoro::Task<> runCountdown(CancellationToken cancellation);
    void stopCountdown();
    void setCountdown(int value);

    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;
    int m_countdown = 3;
    std::optional<CancellationToken> m_countdownTask;
    QAbstractButton *m_cancelButton;
    QRect m_numberRect;
};

} // namespace quorvel
