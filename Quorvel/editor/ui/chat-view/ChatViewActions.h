#pragma once

// What the chat screens share around the chat store's operations: the one-line description of a
// failed operation, the ranking of mention candidates, awaiting an operation within a view's task
// scope, and the thread confirmation and rename dialogs.

#include "platform/foundation/CancellationToken.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace quorvel {

struct ChatThreadModel;

// A user-facing error's own description, else the exception's text.
QString chatErrorDescription(const std::exception &error);

// The candidates ranked against the typed query by the shared mention search, at most `limit`.
QList<MentionItem> rankedChatMentionItems(const QString &query, const QList<MentionItem> &items, int limit);

// The composer text after a voice note: the text saved when recording began, one space, then the
// trimmed transcript; an empty transcript gives back the saved text.
QString joinedVoiceTranscription(const std::optional<QString> &savedInput, const QString &transcription);

// The highlighted row of a mention list of `count` rows after moving up or down; unchanged for
// the other actions.
int movedMentionIndex(int index, qsizetype count, MentionNavigationAction action);

// Awaits one store operation until the view's scope ends; a failure goes to `onFailure`.
QCoro::Task<> awaitChatStoreCall(QCoro::Task<> call, CancellationToken token, std::function<void(const std::exception &)> onFailure);
QCoro::Task<> discardingThreadResult(QCoro::Task<ChatThreadModel> call);

// A warning with a destructive confirm button and "Cancel" (the default). `onDismiss` runs when
// it is dismissed without confirming, unless it is no longer the host's current dialog.
QMessageBox *presentChatThreadDialog(QWidget *host, const QString &title, const QString &message, const QString &confirmLabel,
                                     std::function<void()> onConfirm, std::function<void(QMessageBox *)> onDismiss);
// "Rename Thread" with a "Thread name" field starting at `text`.
QMessageBox *presentRenameThreadDialog(QWidget *host, const QString &text, std::function<void(const QString &)> onTextChanged,
                                       std::function<void()> onRename, std::function<void(QMessageBox *)> onDismiss);

} // namespace quorvel
