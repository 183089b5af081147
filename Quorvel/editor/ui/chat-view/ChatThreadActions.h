#pragma once

// The thread actions of a chat screen over its chat store: the strip's inputs (tabs, the "+" with
// its limit), select, new, close with its confirmation, close others and close to the right with
// one confirmation for the batch, rename in a dialog starting at the title, and the tabs' new
// order. Each action becomes a chat store call in a task of its own scope, which its end cancels;
// the confirmations are message boxes over the screen, one at a time. What the screens word or
// report differently comes in through the options.

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadStrip.h"
#include "platform/foundation/TaskScope.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace quorvel {

class ChatStore;

class ChatThreadActions {
public:
    static constexpr int threadLimit = 8;

    struct Options {
        QString newThreadHelpText;  // the "+" help while below the limit
        QString closeOthersTitle;   // the batch confirmations' titles
        QString closeToRightTitle;
        bool batchSkipsBusyThreads = false; // a batch names only the threads that are not running
        // What a failed call does; the thread's id, or none for a new thread.
        std::function<void(const QUuid &, const std::exception &)> onSwitchFailed;
        std::function<void(const std::exception &)> onCreateFailed;
        std::function<void(const QUuid &, const std::exception &)> onCloseFailed;
        std::function<void(const QUuid &, const std::exception &)> onBatchCloseFailed;
    };

    // The store and the screen outlive the actions; the dialogs are children of the screen.
    ChatThreadActions(ChatStore &store, QWidget &screen, Options options, QString owner);
    ~ChatThreadActions();
    ChatThreadActions(const ChatThreadActions &) = delete;
    ChatThreadActions &operator=(const ChatThreadActions &) = delete;

    // `newThreadHelpText` below the limit, else the sentence that names the limit.
    static QString newThreadHelpText(qsizetype threadCount, const QString &belowLimitText);
    static QString batchCloseButtonTitle(qsizetype count);

    // The strip's inputs as the store holds its threads now, every action wired to this object.
    ChatThreadStripInputs stripInputs();

    void selectThread(const QUuid &id);
    void createThread();
    void requestCloseThread(const QUuid &id);
    void confirmCloseThread();
    void dismissCloseThread();
    void requestCloseOtherThreads(const QUuid &id);
    void requestCloseThreadsToRight(const QUuid &id);
    void confirmBatchClose();
    void dismissBatchClose();
    void beginRenameThread(const QUuid &id);
    void setRenameText(const QString &text) { m_renameText = text; }
    void confirmRename();
    void dismissRename();
    // Keeps the order the tabs were dragged into.
    void commitThreadMove();

    std::optional<QUuid> threadPendingDeletion() const { return m_threadPendingDeletion; }
    const QList<QUuid> &threadsPendingBatchClose() const { return m_threadsPendingBatchClose; }
    const QString &batchCloseLabel() const { return m_batchCloseLabel; }
    std::optional<QUuid> threadPendingRename() const { return m_threadPendingRename; }
    const QString &renameText() const { return m_renameText; }
    QMessageBox *presentedDialog() const { return m_dialog; }

private:
    void requestBatchClose(QList<QUuid> ids, const QString &title);
    void presentDialog(QMessageBox *dialog);
    void closeDialog();

    ChatStore &m_store;
    QWidget &m_screen;
    Options m_options;
    std::optional<QUuid> m_threadPendingDeletion;
    QList<QUuid> m_threadsPendingBatchClose;
    QString m_batchCloseLabel;
    std::optional<QUuid> m_threadPendingRename;
    QString m_renameText;
    QPointer<QMessageBox> m_dialog;
    TaskScope m_tasks;
};

} // namespace quorvel
