/*
 * Turns what the user does on the thread strip into chat store calls that run in one task scope.
 * Selecting, creating and saving a tab order go straight to the store. Closing and renaming first
 * record what is pending and open a message box, and the matching confirm method then copies that
 * state, clears it, closes the box and starts the task. The dialogs share one slot, and a dialog's
 * dismiss callback acts only while that dialog still holds the slot.
 */
#include "Quorvel/editor/ui/chat-view/ChatThreadActions.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"

#include <QMessageBox>

namespace quorvel {

ChatThreadActions::ChatThreadActions(ChatStore &store, QWidget &screen, Options options, QString owner)
    : m_store(store), m_screen(screen), m_options(std::move(options)), m_tasks(std::move(owner))
{
}

// The dialog's callbacks capture this object but are connected with the screen as context, and the
// screen outlives it, so the dialog has to go here. The QPointer is null if the dialog is already
// gone, and deleting null does nothing.
ChatThreadActions::~ChatThreadActions()
{
    delete m_dialog;
}

// With the limit of 8, a count of 7 still returns the caller's text, and 8 or more returns the
// sentence naming the limit.
QString ChatThreadActions::newThreadHelpText(qsizetype threadCount, const QString &belowLimitText)
{
    if (threadCount < threadLimit)
        return belowLimitText;
    return QStringLiteral("You can have up to ") + QString::number(threadLimit) +
           QStringLiteral(" chat threads per project. Close an existing thread to create a new one.");
}

// A count of 1 gives "Close 1 thread" and 3 gives "Close 3 threads". Zero would read "Close 0
// threads", but requestBatchClose returns before asking for that.
QString ChatThreadActions::batchCloseButtonTitle(qsizetype count)
{
    return QStringLiteral("Close ") + QString::number(count) + QStringLiteral(" thread") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// The callbacks capture this object, so the returned inputs must not be used after it is
// destroyed. The tabs and the limit are a snapshot, so a change in the store needs a fresh call.
ChatThreadStripInputs ChatThreadActions::stripInputs()
{
    const qsizetype threadCount = m_store.threads().threadHeaders().size();
    ChatThreadStripInputs inputs;
    inputs.threads = m_store.threadChromeState().items();
    inputs.activeThreadId = m_store.threadChromeState().activeThreadId();
    inputs.onSelectThread = [this](const QUuid &id) { selectThread(id); };
    inputs.onNewThread = [this] { createThread(); };
    inputs.isNewThreadEnabled = threadCount < threadLimit;
    inputs.newThreadHelpText = newThreadHelpText(threadCount, m_options.newThreadHelpText);
    inputs.onCloseThread = [this](const QUuid &id) { requestCloseThread(id); };
    inputs.onCloseOthers = [this](const QUuid &id) { requestCloseOtherThreads(id); };
    inputs.onCloseToRight = [this](const QUuid &id) { requestCloseThreadsToRight(id); };
    inputs.onRenameThread = [this](const QUuid &id) { beginRenameThread(id); };
    return inputs;
}

void ChatThreadActions::selectThread(const QUuid &id)
{
    // The id is captured by value because the task can still be waiting after the caller's
    // reference is gone. The switch yields a thread model, which is dropped so that the call fits
    // awaitChatStoreCall.
    m_tasks.start([this, id] {
        return awaitChatStoreCall(discardingThreadResult(m_store.switchToThread(id)), m_tasks.token(),
                                  [this, id](const std::exception &error) {
                                      if (m_options.onSwitchFailed)
                                          m_options.onSwitchFailed(id, error);
                                  });
    });
}

// The limit is not checked here; stripInputs applies it by disabling the strip's button.
void ChatThreadActions::createThread()
{
    m_tasks.start([this] {
        return awaitChatStoreCall(m_store.startNewThread(), m_tasks.token(), [this](const std::exception &error) {
            if (m_options.onCreateFailed)
                m_options.onCreateFailed(error);
        });
    });
}

void ChatThreadActions::requestCloseThread(const QUuid &id)
{
    m_threadPendingDeletion = id;
    presentDialog(presentChatThreadDialog(
        &m_screen, QStringLiteral("Close this chat thread?"), QStringLiteral("This will permanently close the thread and its messages."),
        QStringLiteral("Close"), [this] { confirmCloseThread(); },
        [this](QMessageBox *dialog) {
            // A dialog that was replaced no longer matches the slot, so its late dismissal cannot
            // clear a request made since.
            if (m_dialog == dialog)
                dismissCloseThread();
        }));
}

void ChatThreadActions::confirmCloseThread()
{
    if (!m_threadPendingDeletion)
        return;
    // Copied before the reset, because the task needs the id after the pending state is gone. With
    // that state cleared, a second confirm returns at the check above.
    const QUuid id = *m_threadPendingDeletion;
    m_threadPendingDeletion.reset();
    closeDialog();
    m_tasks.start([this, id] {
        return awaitChatStoreCall(m_store.closeThread(id), m_tasks.token(), [this, id](const std::exception &error) {
            if (m_options.onCloseFailed)
                m_options.onCloseFailed(id, error);
        });
    });
}

void ChatThreadActions::dismissCloseThread()
{
    m_threadPendingDeletion.reset();
    closeDialog();
}

void ChatThreadActions::requestCloseOtherThreads(const QUuid &id)
{
    QList<QUuid> others;
    for (const auto &item : m_store.threadChromeState().items())
        if (item.id != id)
            others.append(item.id);
    requestBatchClose(std::move(others), m_options.closeOthersTitle);
}

// With tabs A, B, C, D and the id of B, the batch is C and D. The flag is updated after the
// append, which keeps B itself out. The last tab gives an empty batch, and an id not among the
// tabs gives none, so no dialog opens in either case.
void ChatThreadActions::requestCloseThreadsToRight(const QUuid &id)
{
    QList<QUuid> right;
    bool found = false;
    for (const auto &item : m_store.threadChromeState().items()) {
        if (found)
            right.append(item.id);
        found = found || item.id == id;
    }
    if (found)
        requestBatchClose(std::move(right), m_options.closeToRightTitle);
}

void ChatThreadActions::requestBatchClose(QList<QUuid> ids, const QString &title)
{
    if (m_options.batchSkipsBusyThreads) {
        // A thread without a header counts as not busy and stays in the batch. The filter runs
        // once, before the dialog opens, so a thread that becomes busy while the dialog is up is
        // still closed on confirm.
        ids.removeIf([this](const QUuid &id) {
            const auto header = m_store.threads().threadHeaders().constFind(id);
            return header != m_store.threads().threadHeaders().constEnd() && header->isBusy;
        });
    }
    // Returning before the members are touched leaves an earlier pending batch and its dialog as
    // they were.
    if (ids.isEmpty())
        return;
    // The list is moved from here on, so the button's count is read from the member.
    m_threadsPendingBatchClose = std::move(ids);
    m_batchCloseLabel = title;
    presentDialog(presentChatThreadDialog(&m_screen, m_batchCloseLabel, QString(),
                                          batchCloseButtonTitle(m_threadsPendingBatchClose.size()), [this] { confirmBatchClose(); },
                                          [this](QMessageBox *dialog) {
                                              if (m_dialog == dialog)
                                                  dismissBatchClose();
                                          }));
}

void ChatThreadActions::confirmBatchClose()
{
    // The copy must come before dismissBatchClose, which empties the member.
    const QList<QUuid> pending = m_threadsPendingBatchClose;
    dismissBatchClose();
    if (pending.isEmpty())
        return;
    // One task closes them in order; a failure is reported and the batch goes on.
    m_tasks.start([this, pending]() -> QCoro::Task<> {
        for (const QUuid &id : pending) {
            // Awaiting each close before starting the next keeps the order. If the second of three
            // fails, it is reported and the third is still closed, whereas a cancellation is
            // rethrown and ends the loop.
            QCoro::Task<> closing = awaitChatStoreCall(m_store.closeThread(id), m_tasks.token(), [this, id](const std::exception &error) {
                if (m_options.onBatchCloseFailed)
                    m_options.onBatchCloseFailed(id, error);
            });
            co_await std::move(closing);
        }
    });
}

void ChatThreadActions::dismissBatchClose()
{
    m_threadsPendingBatchClose.clear();
    m_batchCloseLabel.clear();
    closeDialog();
}

void ChatThreadActions::beginRenameThread(const QUuid &id)
{
    // The dialog reports edits only, so the title is stored first; pressing Rename without typing
    // then sends the current title. An id with no tab leaves the text empty.
    m_renameText.clear();
    for (const auto &item : m_store.threadChromeState().items())
        if (item.id == id)
            m_renameText = item.title;
    m_threadPendingRename = id;
    presentDialog(presentRenameThreadDialog(
        &m_screen, m_renameText, [this](const QString &text) { setRenameText(text); }, [this] { confirmRename(); },
        [this](QMessageBox *dialog) {
            if (m_dialog == dialog)
                dismissRename();
        }));
}

void ChatThreadActions::confirmRename()
{
    if (m_threadPendingRename) {
        // Id and title are copied because dismissRename below clears both members, possibly before
        // the store call has finished.
        const QUuid id = *m_threadPendingRename;
        const QString title = m_renameText;
        m_tasks.start([this, id, title]() -> QCoro::Task<> {
            QCoro::Task<> renaming = unlessCancelled(m_store.titles().renameThread(id, title), m_tasks.token());
            co_await std::move(renaming);
        });
    }
    dismissRename();
}

void ChatThreadActions::dismissRename()
{
    m_threadPendingRename.reset();
    m_renameText.clear();
    closeDialog();
}

void ChatThreadActions::commitThreadMove()
{
    // The order is read when the call is made, so a later drag does not change what this task
    // saves.
    const QList<QUuid> order = m_store.threads().threadOrder();
    m_tasks.start([this, order]() -> QCoro::Task<> {
        QCoro::Task<> saving = unlessCancelled(m_store.titles().persistThreadOrder(order), m_tasks.token());
        co_await std::move(saving);
    });
}

void ChatThreadActions::presentDialog(QMessageBox *dialog)
{
    if (m_dialog && m_dialog != dialog) {
        QMessageBox *previous = m_dialog;
        // The slot is emptied before hiding, so no callback of the old dialog can still match it.
        m_dialog = nullptr;
        previous->hide();
        previous->deleteLater();
    }
    m_dialog = dialog;
}

void ChatThreadActions::closeDialog()
{
    if (QMessageBox *dialog = m_dialog) {
        m_dialog = nullptr;
        dialog->hide();
        // This can run inside a click handler of one of the dialog's own buttons, so deletion
        // waits for the event loop instead of destroying the sender mid-signal.
        dialog->deleteLater();
    }
}

} // namespace quorvel
