#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

namespace quorvel {

class HoverTooltipModifier;

// The composer's microphone button. Its look follows the host's three flags: recording (filled
// microphone on a red gradient, grown), processing (a spinner), disabled (shrunk, ignores
// clicks). A click always calls `action`; what it means in each state is the host's choice. What
// follows a change of recording or of processing eases over 0.15 s.
class ChatVoiceInputButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChatVoiceInputButton(std::function<void()> action = {}, QWidget *parent = nullptr);

    void setFlags(bool isRecording, bool isProcessing, bool isDisabled);
    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    // 1.08 while recording, else 0.95 while disabled, else 1; as drawn now, easing after a change
    // of recording.
    double scale() const;
    // "Listening...", "Processing..." or "Voice input", shown in the kit's hover bubble.
    QString tooltipText() const;
    HoverTooltipModifier *tooltip() const;

    // The 26-point ground, centred in the widget, which leaves room round it for the ground grown
    // to 1.08.
    QRectF groundRect() const;
    static constexpr int growthRoom = 2;
    QSize sizeHint() const override;

    // A 26-point place for the button in a row; the button stands over it with its growth room
    // round it, so a row lays it out by its ground alone.
    QWidget *placeInRow();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    double targetScale() const;

    std::function<void()> m_action;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    AnimatedValue m_recording{0};  // the red ground and the white ink
    AnimatedValue m_processing{0}; // the spinner over the microphone
    AnimatedValue m_scale{1};
    FrameTicker *m_spinnerFrames; // turns the spinner while processing
    FrameTicker *m_motionFrames;  // while a change eases
    QPointer<HoverTooltipModifier> m_tooltip;
};

} // namespace quorvel
