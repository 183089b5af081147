#pragma once

#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"
#include "shared/chat-widgets/input/MentionTextView.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Stands between the mention text box and the fields its host keeps: what the user does in the
// box (typing, a trigger opening or closing, an inserted mention, focus) is written back through
// `writeBack`, and the host's changes are shown through the show...() calls. A pending mention
// is handed to the box as its token; the box inserts it in place of the open trigger.
class MentionTextCoordinator : public QObject {
    Q_OBJECT
public:
    struct WriteBack {
        std::function<void(const QString &)> text;
        std::function<void(const std::optional<MentionTriggerState> &)> mentionTrigger;
        std::function<void()> pendingMentionCleared;
        std::function<void(bool)> isFocused;
        std::function<void(const QUuid &)> mentionInserted;
    };

    MentionTextCoordinator(MentionTextView &textView, WriteBack writeBack);

    void showText(const QString &text);
    void showMentionTrigger(const std::optional<MentionTriggerState> &trigger);
    void showPendingMention(const std::optional<MentionItem> &item);
    void showFocused(bool focused);

private:
    MentionTextView &m_textView;
    const WriteBack m_writeBack;
};

// The four values a host binds the mention text box to; each setter announces a change.
class MentionFocusTestState : public QObject {
    Q_OBJECT
public:
    const QString &text() const { return m_text; }
    const std::optional<MentionTriggerState> &mentionTrigger() const { return m_mentionTrigger; }
    const std::optional<MentionItem> &pendingMention() const { return m_pendingMention; }
    bool isFocused() const { return m_isFocused; }

    void setText(const QString &text);
    void setMentionTrigger(const std::optional<MentionTriggerState> &trigger);
    void setPendingMention(const std::optional<MentionItem> &item);
    void setFocused(bool focused);

signals:
    void textChanged();
    void mentionTriggerChanged();
    void pendingMentionChanged();
    void isFocusedChanged();

private:
    QString m_text;
    std::optional<MentionTriggerState> m_mentionTrigger;
    std::optional<MentionItem> m_pendingMention;
    bool m_isFocused = false;
};

// The mention text box bound to a MentionFocusTestState, editable, with actions that do nothing,
// no single-match completion and no submit, 420 x 120 with the box centred over the dark
// background of the editor's sheets.
class MentionFocusHarnessView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{420, 120};
    static QColor background() { return QColor::fromRgbF(0.10f, 0.11f, 0.13f); }

    explicit MentionFocusHarnessView(MentionFocusTestState &state, QWidget *parent = nullptr);

    MentionFocusTestState &state;
    MentionTextView &textView() const { return *m_textView; }

private:
    MentionTextView *m_textView = nullptr; // a child
    std::unique_ptr<MentionTextCoordinator> m_coordinator;
};

// A real window of the running application showing a MentionFocusHarnessView, for as long as
// the harness lives.
class MentionFocusWindowHarness {
public:
    explicit MentionFocusWindowHarness(MentionFocusTestState &state);
    ~MentionFocusWindowHarness();

    MentionFocusHarnessView &hostingController() const { return *m_view; }
    QWidget &window() const { return *m_window; }

private:
    std::unique_ptr<QWidget> m_window;
    MentionFocusHarnessView *m_view = nullptr; // owned by the window
};

// The plain fields of a host of the mention text box, with the mentions inserted so far.
struct MentionInsertionState {
    QString text;
    std::optional<MentionTriggerState> mentionTrigger;
    std::optional<MentionItem> pendingMention;
    bool isFocused = false;
    QList<QUuid> selectedMentionIDs;
};

// The mention text box and its coordinator over a MentionInsertionState, without a window.
class MentionInsertionHarness {
public:
    MentionInsertionHarness();

    MentionInsertionState state;
    MentionTextView textView;
    MentionTextCoordinator coordinator;

    // Makes `item` the pending mention, as a host does when the user picks it from the list.
    void pick(const MentionItem &item);
    // Sends the key to the box as the user's typing does; `text` is what the key types.
    void press(int key, const QString &text = {});
    void type(const QString &text);
};

} // namespace quorvel
