/*
 * Holds stateless helpers for chat screens and the two thread dialogs. Store calls are awaited
 * through a wrapper that hands ordinary failures to a callback and lets cancellation pass to the
 * caller. The dialogs are opened without blocking and returned at once; their buttons report
 * through callbacks, and the caller tracks the current dialog and disposes of it.
 */
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"

#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/chat-widgets/MentionSearch.h"
#include "shared/runtimes/UserFacingError.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/ui-kit/SystemColors.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

QString chatErrorDescription(const std::exception &error)
{
    // The pointer form of the cast gives null for other exception types, which then fall through
    // to what(), read as UTF-8.
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return userFacing->description();
    return QString::fromUtf8(error.what());
}

QList<MentionItem> rankedChatMentionItems(const QString &query, const QList<MentionItem> &items, int limit)
{
    return rankedMentions(query, items, limit, [](const MentionItem &item) {
        // A searchable name replaces the display name in the match instead of adding to it, and a
        // missing boost group is passed as an empty string.
        return MentionSearchFields{item.searchableName.value_or(item.displayName), item.searchAliases,
                                   item.searchBoostGroup.value_or(QString()), item.searchPriorityBoost};
    });
}

QString joinedVoiceTranscription(const std::optional<QString> &savedInput, const QString &transcription)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(transcription);
    QString result = savedInput.value_or(QString());
    if (!trimmed.isEmpty()) {
        // "Hello" and " world " give "Hello world", and "Hello " gets no second space. Only a
        // plain space counts, so saved text ending in a line break still gets one added.
        if (!result.isEmpty() && !result.endsWith(QLatin1Char(' ')))
            result += QLatin1Char(' ');
        result += trimmed;
    }
    return result;
}

// The index stops at the ends instead of wrapping: with 5 rows, moving down from 4 stays at 4 and
// moving up from 0 stays at 0. With no rows, moving down gives -1.
int movedMentionIndex(int index, qsizetype count, MentionNavigationAction action)
{
    if (action == MentionNavigationAction::moveUp)
        return std::max(index - 1, 0);
    if (action == MentionNavigationAction::moveDown)
        return int(std::min<qsizetype>(count - 1, index + 1));
    return index;
}

// The parameters are taken by value because a coroutine can outlive its caller's arguments. After
// a reported failure it completes normally, so a caller awaiting several calls carries on with the
// next.
QCoro::Task<> awaitChatStoreCall(QCoro::Task<> call, CancellationToken token, std::function<void(const std::exception &)> onFailure)
{
    try {
        QCoro::Task<> waiting = unlessCancelled(std::move(call), std::move(token));
        co_await std::move(waiting);
    } catch (const CancelledError &) {
        // Handlers are tried in order, so this one comes first to keep a cancellation away from
        // onFailure.
        throw;
    } catch (const std::exception &error) {
        if (onFailure)
            onFailure(error);
    }
}

QCoro::Task<> discardingThreadResult(QCoro::Task<ChatThreadModel> call)
{
    // Only the result is dropped; an exception still passes through to whoever awaits this.
    co_await std::move(call);
}

QMessageBox *presentChatThreadDialog(QWidget *host, const QString &title, const QString &message, const QString &confirmLabel,
                                     std::function<void()> onConfirm, std::function<void(QMessageBox *)> onDismiss)
{
    auto *dialog = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, host);
    dialog->setObjectName(QStringLiteral("chatThreadDialog"));
    showAsPlainText(*dialog);
    QPushButton *confirm = dialog->addButton(confirmLabel, QMessageBox::DestructiveRole);
    // Closing throws the thread's messages away: the answer reads as destructive, in the system red.
    QPalette destructive = confirm->palette();
    destructive.setColor(QPalette::ButtonText, SystemColors::red());
    confirm->setPalette(destructive);
    QPushButton *cancel = dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter then picks Cancel, so closing a thread takes a deliberate choice.
    dialog->setDefaultButton(cancel);
    // Using the host as context drops the connection when the host is destroyed. Both callbacks
    // must be set, since calling an empty std::function throws.
    QObject::connect(confirm, &QPushButton::clicked, host, [onConfirm] { onConfirm(); });
    QObject::connect(dialog, &QMessageBox::rejected, host, [dialog, onDismiss] { onDismiss(dialog); });
    // open() returns without waiting for an answer, so the caller can store the pointer before a
    // button is clicked. The dialog is not set to delete itself on closing; it lives until the
    // caller deletes it or the host goes.
    dialog->open();
    return dialog;
}

QMessageBox *presentRenameThreadDialog(QWidget *host, const QString &text, std::function<void(const QString &)> onTextChanged,
                                       std::function<void()> onRename, std::function<void(QMessageBox *)> onDismiss)
{
    auto *dialog = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Rename Thread"), QString(), QMessageBox::NoButton, host);
    dialog->setObjectName(QStringLiteral("renameThreadDialog"));
    auto *field = new QLineEdit(text, dialog);
    field->setObjectName(QStringLiteral("renameField"));
    field->setPlaceholderText(QStringLiteral("Thread name"));
    // Connected after the field received its text, so the starting text is not reported and the
    // caller must already hold it.
    QObject::connect(field, &QLineEdit::textChanged, host, [onTextChanged](const QString &changed) { onTextChanged(changed); });
    // The field goes into a new row below the existing ones, across all columns. The cast guards
    // against a message box whose layout is not a grid.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(field, grid->rowCount(), 0, 1, grid->columnCount());
    QPushButton *rename = dialog->addButton(QStringLiteral("Rename"), QMessageBox::AcceptRole);
    dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QObject::connect(rename, &QPushButton::clicked, host, [onRename] { onRename(); });
    // The dialog passes itself along so the caller can check that it is still the current one.
    QObject::connect(dialog, &QMessageBox::rejected, host, [dialog, onDismiss] { onDismiss(dialog); });
    dialog->open();
    return dialog;
}

} // namespace quorvel
