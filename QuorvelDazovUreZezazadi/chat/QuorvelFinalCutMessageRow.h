#pragma once

// One message of the transcript: a user bubble on the trailing side, an answer or status bubble
// on the leading side, a row of actions under user messages and answers (copy, and thumbs and a
// note for answers), or only a small badge for a message that a turn left interrupted or failed.
// Its feedback controls follow the model's selections and the sign-in state as they change.

#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include "shared/protocol/FinalCutChatRunState.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace quorvel {

class FCPClipboardFeedbackButton;
class FCPMessageFeedbackNoteButton;
class FCPMessageThumbButton;
class QuorvelDazovUreZezazadiModel;

class QuorvelFinalCutMessageRow : public QWidget {
    Q_OBJECT
public:
    QuorvelFinalCutMessageRow(FCPChatMessage message, FCPLayoutStage stage, QuorvelDazovUreZezazadiModel *model,
                              QWidget *parent = nullptr);

    const FCPChatMessage &message() const { return m_message; }
    // The parts now shown; null or empty when absent.
    QWidget *badge() const { return m_badge; }
    QWidget *bubble() const { return m_bubble; }
    FCPClipboardFeedbackButton *copyButton() const { return m_copy; }
    QList<FCPMessageThumbButton *> thumbs() const { return m_thumbs; }
    FCPMessageFeedbackNoteButton *noteButton() const { return m_note; }

private:
    QWidget *makeBadge();
    QWidget *makeColumn();
    void rebuildActions();

    FCPChatMessage m_message;
    FCPLayoutStage m_stage;
    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    QWidget *m_badge = nullptr;
    QWidget *m_bubble = nullptr;
    QWidget *m_actions = nullptr;
    QHBoxLayout *m_actionsLayout = nullptr;
    FCPClipboardFeedbackButton *m_copy = nullptr;
    QList<FCPMessageThumbButton *> m_thumbs;
    FCPMessageFeedbackNoteButton *m_note = nullptr;
};

} // namespace quorvel
