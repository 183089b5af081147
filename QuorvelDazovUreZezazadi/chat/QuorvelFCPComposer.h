#pragma once

// The composer and what belongs to it: the input area with its buttons, the mention suggestion
// list laid over the chat view, and the skills sheet.

#include <QList>
#include <QPointer>

class QWidget;

namespace quorvel {

class QuorvelFinalCutChatViewState;

// The text box, the skills, context and action buttons and the Command-Return shortcut. Its
// parts are named for tests and accessibility: "composerTextView", "browseSkillsButton",
// "finalCutContextButton", "composerActionButton", "composerPlaceholder".
QWidget *makeComposerArea(QuorvelFinalCutChatViewState &state, QWidget *parent = nullptr);

// The suggestion list of an open trigger, a child of `root` drawn above the rest of it and
// placed at the composer's text box.
QWidget *makeMentionAutocompleteLayer(QuorvelFinalCutChatViewState &state, QWidget *root);

// Once `state` is destroyed, `follower` hears nothing more from `senders` (those still alive). A
// composer or panel set aside waits for its deletion outside the view and can outlive the view's
// state, so no signal may reach the state through it from then on.
void stopFollowingOnceGone(const QuorvelFinalCutChatViewState &state, QObject *follower, QList<QPointer<QObject>> senders);

// The skills catalogue as a sheet; it offers insertion only while the composer is editable.
QWidget *makeSkillsSheet(QuorvelFinalCutChatViewState &state, QWidget *parent = nullptr);

} // namespace quorvel
