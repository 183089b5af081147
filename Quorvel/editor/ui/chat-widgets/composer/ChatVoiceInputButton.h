#pragma once

#include <QAbstractButton>

#include <functional>

namespace quorvel {

class FrameTicker;

// The composer's microphone button. Its look follows the host's three flags: recording (filled
// microphone on a red gradient, grown), processing (a spinner), disabled (shrunk, ignores
// clicks). A click always calls `action`; what it means in each state is the host's choice.
class ChatVoiceInputButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChatVoiceInputButton(std::function<void()> action = {}, QWidget *parent = nullptr);

    void setFlags(bool isRecording, bool isProcessing, bool isDisabled);
    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    // 1.08 while recording, else 0.95 while disabled, else 1.
    double scale() const;
    // "Listening...", "Processing..." or "Voice input".
    QString tooltipText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    FrameTicker *m_spinnerFrames; // turns the spinner while processing
};

} // namespace quorvel
