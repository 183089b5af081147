#pragma once

// The composer's decisions as plain functions of the panel model's state: whether the text box
// takes input, whether the draft can be sent or queued, what the action button shows and does,
// the placeholder, and the texts the buttons insert.

#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"

#include <QString>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

// What the composer reads of the model.
struct FCPComposerInputs {
    bool hasHydratedFirstView = false;
    bool isSending = false;
    bool isCancelling = false;
    bool isSignedIn = false;          // the workflow sign-in is authenticated
    bool signInAdmitsEditing = false; // authenticated, expired or missing
    bool isLibraryWorkspaceReady = false;
    bool isWorkspaceSettling = false;
    QString workspaceSettlingStatusText;
    bool targetIsReadyProject = false; // the turn target is a ready project
    QString draftText;
    bool hasQueuedMessage = false;
};

FCPComposerInputs composerInputs(const QuorvelDazovUreZezazadiModel &model);

bool isComposerEditable(const FCPComposerInputs &inputs);
bool canSendDraft(const FCPComposerInputs &inputs);
bool canQueueDraft(const FCPComposerInputs &inputs);
bool willQueueDraft(const FCPComposerInputs &inputs);
bool isComposerActionEnabled(const FCPComposerInputs &inputs);
QString composerPlaceholder(const FCPComposerInputs &inputs);

// What pressing the action button does.
enum class FCPComposerActionKind { send, stop, queue, replaceQueued };

struct FCPComposerActionFace {
    FCPComposerActionKind kind = FCPComposerActionKind::send;
    QString iconName;
    QString tooltip;
    bool isEnabled = false;
    bool isGrayFill = false; // queueing is drawn gray, sending and stopping in the accent
    bool operator==(const FCPComposerActionFace &) const = default;
};

FCPComposerActionFace composerActionFace(const FCPComposerInputs &inputs);

// The draft after "Reference Final Cut context": a space unless it is empty or ends in white
// space, then an at sign that opens the mention list.
QString draftWithFinalCutContextReference(const QString &draft);

// The draft that inserting a skill leaves: its command and one space, replacing the draft.
QString draftWithSkill(const QString &command);

// The fixed "Current playhead time" entry with the model's current playhead token.
PanelMentionItem playheadMentionItem(const QString &playheadMentionSyntax);

} // namespace quorvel
