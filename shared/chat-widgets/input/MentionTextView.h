#pragma once

// The composers' multi-line text box that knows mentions: it reports the "@" mention or leading
// "/" command being typed at the caret, replaces it with the token of the entry its host picks,
// deletes tokens as one unit, colours them, takes only plain text from the clipboard and drops,
// sends the list's navigation keys to its host while a trigger is open, and mirrors keyboard
// focus in its host's flag. It knows no entry type: the host gives the token text to insert.

#include "shared/chat-widgets/MentionTokenSyntax.h"
#include "shared/chat-widgets/MentionTriggerState.h"

#include <QTextEdit>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

// An entry the host asks the text box to insert in place of the open trigger.
struct PendingMentionInsert {
    QUuid id;
    QString token;
    bool operator==(const PendingMentionInsert &) const = default;
};

struct MentionTextViewOptions {
    MentionTokenFlavor flavor = MentionTokenFlavor::editor;
    LeadingCommandLength leadingCommandLength; // may be empty: no command emphasis
    QColor commandColor = QColor(10, 132, 255);
    QColor textColor = QColor(255, 255, 255, 217); // the label colour of the dark appearance
};

class MentionTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit MentionTextView(MentionTextViewOptions options, QWidget *parent = nullptr);

    // The host's side of the text: setting it replaces the text (and re-checks the trigger on
    // the next turn of the event loop); typing reports textEdited(). The text is as typed, a
    // no-break space and a line separator included.
    QString text() const;
    void setText(const QString &text);

    const std::optional<MentionTriggerState> &mentionTrigger() const { return m_trigger; }
    // The host may close the trigger or restore one it captured.
    void setMentionTrigger(std::optional<MentionTriggerState> trigger);

    // Asks for an insertion; it happens on the next turn of the event loop.
    void setPendingMention(std::optional<PendingMentionInsert> pending);
    const std::optional<PendingMentionInsert> &pendingMention() const { return m_pending; }

    // The host's focus flag: setting it gives or takes focus on the next turn (only an
    // editable box takes it); focus changes report focusedChanged().
    bool isFocusedFlag() const { return m_isFocused; }
    void setFocusedFlag(bool focused);

    void setEditable(bool editable);
    bool isEditable() const { return m_isEditable; }
    void setCanTabCompleteSingleMatch(std::function<bool()> canComplete) { m_canTabComplete = std::move(canComplete); }
    // Whether Return submits (the host has a submit action).
    void setSubmitEnabled(bool enabled) { m_submitEnabled = enabled; }

signals:
    void textEdited(const QString &text);
    void mentionTriggerChanged(const std::optional<MentionTriggerState> &trigger);
    void pendingMentionChanged(const std::optional<PendingMentionInsert> &pending);
    void navigateSelection(MentionNavigationAction action);
    void tabCompleteSingleMatch();
    void mentionInserted(const QUuid &id);
    void submitRequested();
    void focusedChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class TokenHighlighter;

    void handleTextChanged();
    void handleSelectionChanged();
    void updateMentionTrigger();
    void clearMentionTrigger();
    void publishTrigger(std::optional<MentionTriggerState> trigger);
    void insertMention(const PendingMentionInsert &pending);
    bool deleteMentionToken(bool forward);
    void replaceRange(MentionTextRange range, const QString &replacement);
    void setCaret(int position);
    // The box's own font and colour: typing, pastes and insertions carry no other styling.
    QTextCharFormat baseCharFormat() const;
    void resetTypingFormat();
    bool isFirstResponder() const;
    void syncFocusIfNeeded();
    void scheduleFocusLossCommit(std::optional<QUuid> expectedToken);
    void commitFocusLossIfStillValid(const QUuid &token);
    bool restoreFocusAfterSelectionGestureIfNeeded();
    void setFocusFlag(bool focused);

    MentionTextViewOptions m_options;
    std::optional<MentionTriggerState> m_trigger;
    std::optional<PendingMentionInsert> m_pending;
    std::optional<QUuid> m_currentMentionID;
    std::optional<QUuid> m_scheduledMentionID;
    std::optional<QUuid> m_pendingFocusLossToken;
    std::function<bool()> m_canTabComplete;
    TokenHighlighter *m_highlighter = nullptr;
    QString m_lastText;
    bool m_isEditable = true;
    bool m_submitEnabled = false;
    bool m_isFocused = false;
    bool m_isProgrammaticChange = false;
    bool m_hasMarkedText = false;
    bool m_isSettingSelection = false;
    bool m_isInSelectionGesture = false;
};

} // namespace quorvel
