#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace quorvel {

class EditorStore;
class TimelineHost;
class HoverTooltipModifier;
class TimelineIconHoverButton;

// The strip of controls at the top of the editor's timeline area: the playhead time, undo and
// redo, frame steps, a jump to the start, voice recording, split, the tab-complete switch and four
// zoom buttons. It acts only through the store and the timeline host; the frame steps are also
// the page's arrow keys.
class EditorTransportBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &message, double autoHideAfter)> presentToast;
        // Checks the microphone and opens the recording draft; none leaves the button inert.
        std::function<void()> startAudioRecordingFlow;
    };

    static constexpr int spacing = 16;

    EditorTransportBar(EditorStore &store, TimelineHost &coordinator, Actions actions, QWidget *parent = nullptr);

    // ---- Operations of the page ---------------------------------------------------------------
    void stepBackward(int frames);
    void stepForward(int frames);
    bool canStepForward() const;
    void goToStart();
    void splitSelectedSegmentAtPlayhead();
    void toggleTabCompletePrediction();
    void zoomBy(double factor);
    // The playable duration of the timeline (10 s for an empty one).
    double transportDuration() const;

    // Re-reads every enabled state, opacity and text from the store.
    void refresh();

    QLabel *timeLabel() const { return m_time; }
    TimelineIconHoverButton *button(const QString &tooltip) const;

private:
    TimelineIconHoverButton *addButton(QHBoxLayout *row, const QString &symbol, const QString &tooltip,
                                       double idleOpacity, std::function<void()> action);
    // A badged zoom button takes the plain button's place in the row; its badge stands out of
    // that place, as a symbol moved off its frame does, without widening or heightening the row.
    void addBadgedButton(QHBoxLayout *row, const QString &symbol, const QString &tooltip, const QString &badge,
                         std::function<void()> action);
    void placeBadgedButtons();

protected:
    bool event(QEvent *event) override;

private:
    void rebuildRecordingSlot();

    EditorStore &m_store;
    TimelineHost &m_coordinator;
    Actions m_actions;
    QLabel *m_time = nullptr;
    TimelineIconHoverButton *m_undo = nullptr;
    TimelineIconHoverButton *m_redo = nullptr;
    TimelineIconHoverButton *m_previous = nullptr;
    TimelineIconHoverButton *m_next = nullptr;
    TimelineIconHoverButton *m_tabComplete = nullptr;
    HoverTooltipModifier *m_tabCompleteTooltip = nullptr;
    QWidget *m_recordingSlot = nullptr;
    QList<TimelineIconHoverButton *> m_buttons;
    QList<std::pair<QWidget *, TimelineIconHoverButton *>> m_badged;
};

} // namespace quorvel
