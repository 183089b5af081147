#pragma once

// The catalogue of slash-command skills: a header with "Done", a collapsible "How it works"
// section with a typing demonstration, and one row per visible skill with an insert button when
// the presenter has somewhere to insert it. Escape closes it like "Done".

#include "shared/chat-widgets/skills/SkillsModalDemo.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace quorvel {

class SlideFadeSlot;

// The caret of the demonstration's input line: once shown it fades out and back in, half a
// second each way, on the process clock.
class BlinkingCursor : public QWidget {
    Q_OBJECT
public:
    explicit BlinkingCursor(QWidget *parent = nullptr);
    // The end the caret is fading towards, and how opaque it is drawn now.
    bool isCaretVisible() const { return m_isVisible; }
    double opacity() const { return m_opacity.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void blink();

    bool m_isVisible = true;
    AnimatedValue m_opacity{1};
    FrameTicker *m_frames;
    DelayedCall m_blink{this};
};

// One skill: its icon tile, command and blurb, and the insert button when `onInsert` is set.
class SkillRowView : public QWidget {
    Q_OBJECT
public:
    SkillRowView(SlashCommandDefinition command, QString iconName, QColor tintColor, std::function<void()> onInsert,
                 QWidget *parent = nullptr);

    const SlashCommandDefinition &command() const { return m_command; }
    // The insert button, or null when the row offers none.
    HoverTrackingButton *insertButton() const { return m_insertButton; }

private:
    SlashCommandDefinition m_command;
    HoverTrackingButton *m_insertButton = nullptr;
};

class SkillsModalView : public QWidget {
    Q_OBJECT
public:
    using InsertAction = std::function<void(const SlashCommandDefinition &)>;
    // The editor and the Final Cut panel draw it on their own background colours.
    enum class Flavor { editor, finalCutPanel };

    // Without an insert action no row offers insertion.
    SkillsModalView(InsertAction onInsertIntoChat, Flavor flavor, QWidget *parent = nullptr);

    // The records the demonstration cycles through, built once per process.
    static const QList<SkillsDemoExample> &demoExamples();
    static QColor backgroundColor(Flavor flavor);

    int demoIndex() const { return m_demoIndex; }
    const QString &typedText() const { return m_frame.typedText; }
    bool showSentBubble() const { return m_frame.showSentBubble; }
    bool isHelpExpanded() const { return m_isHelpExpanded; }
    // The help section's body, which opens and closes with the toggle.
    SlideFadeSlot *helpBody() const { return m_helpSlot; }
    QList<SkillRowView *> rows() const { return m_rows; }

    // Flips and stores the help section's state; the demonstration stops or starts with it.
    void toggleHelp();
    // Closes the modal: the demonstration stops and dismissed() is sent.
    void dismiss();

signals:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeHelpSection();
    QWidget *makeList();
    void startDemo();
    void stopDemo();
    void runStep(int step);
    void showFrame(const SkillsDemoFrame &frame);
    void updateHelpSection();

    InsertAction m_onInsertIntoChat;
    Flavor m_flavor;
    int m_demoIndex = 0;
    SkillsDemoFrame m_frame;
    bool m_isHelpExpanded = true;
    bool m_isCycleRunning = false;
    QList<SkillsDemoStep> m_cycle;
    DelayedCall m_demoStep{this};
    QList<SkillRowView *> m_rows;
    SlideFadeSlot *m_helpSlot = nullptr;
    QWidget *m_chevron = nullptr;
    QAbstractButton *m_helpToggle = nullptr;
    QWidget *m_bubble = nullptr;
    AnimatedValue m_bubblePresence{0}; // 1 shown in place, 0 gone and 10 pt lower
    FrameTicker *m_bubbleFrames = nullptr;
    QLabel *m_typedLabel = nullptr;
};

} // namespace quorvel
