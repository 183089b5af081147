/*
 * Holds the pending closes and renames of the tab strip between a request and its answer, without
 * showing a dialog itself. A request works on the ids and titles in actions and records what is
 * pending; the confirm step clears that state and calls the matching callback in actions, while a
 * cancel only clears it. The actions have to be filled in before a request, since the batch
 * requests and the rename text are derived from their items.
 */
#include "Quorvel/editor/ui/terminal/TerminalTabHeaderState.h"

namespace quorvel {

namespace {

qsizetype indexOfItem(const QList<ChatThreadChromeState::Item> &items, const QUuid &id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

void TerminalTabHeaderState::requestClose(const QUuid &tab)
{
    tabPendingDeletion = tab;
}

void TerminalTabHeaderState::requestCloseOthers(const QUuid &tab)
{
    tabsPendingBatchClose.clear();
    for (const auto &item : std::as_const(actions.items)) {
        if (item.id != tab)
            tabsPendingBatchClose.append(item.id);
    }
    batchCloseLabel = QStringLiteral("Close all other tabs?");
}

void TerminalTabHeaderState::requestCloseToRight(const QUuid &tab)
{
    // An unknown tab leaves an earlier pending batch and its label untouched, because the list is
    // cleared only after this test.
    const qsizetype index = indexOfItem(actions.items, tab);
    if (index < 0)
        return;
    tabsPendingBatchClose.clear();
    for (qsizetype i = index + 1; i < actions.items.size(); ++i)
        tabsPendingBatchClose.append(actions.items[i].id);
    batchCloseLabel = QStringLiteral("Close tabs to the right?");
}

void TerminalTabHeaderState::beginRename(const QUuid &tab)
{
    const qsizetype index = indexOfItem(actions.items, tab);
    renameText = index < 0 ? QString() : actions.items[index].title;
    tabPendingRename = tab;
}

void TerminalTabHeaderState::confirmClose()
{
    if (!tabPendingDeletion)
        return;
    // Copied and reset before the callback, so the state is already idle when onClose redraws the
    // strip.
    const QUuid tab = *tabPendingDeletion;
    tabPendingDeletion.reset();
    if (actions.onClose)
        actions.onClose(tab);
}

void TerminalTabHeaderState::cancelClose()
{
    tabPendingDeletion.reset();
}

void TerminalTabHeaderState::confirmBatchClose()
{
    // The list is moved out first, so the loop runs over its own copy while the closes change the
    // strip.
    const QList<QUuid> pending = std::exchange(tabsPendingBatchClose, {});
    batchCloseLabel.clear();
    for (const QUuid &tab : pending) {
        if (actions.onClose)
            actions.onClose(tab);
    }
}

void TerminalTabHeaderState::cancelBatchClose()
{
    tabsPendingBatchClose.clear();
    batchCloseLabel.clear();
}

void TerminalTabHeaderState::commitRename()
{
    if (tabPendingRename && actions.onRename)
        actions.onRename(*tabPendingRename, renameText);
    // Returns to idle even when nothing was pending or no callback is set.
    cancelRename();
}

void TerminalTabHeaderState::cancelRename()
{
    tabPendingRename.reset();
    renameText.clear();
}

QString TerminalTabHeaderState::batchCloseButtonTitle() const
{
    const qsizetype count = tabsPendingBatchClose.size();
    return QStringLiteral("Close ") + QString::number(count) + QStringLiteral(" tab") + (count == 1 ? QString() : QStringLiteral("s"));
}

QString TerminalTabHeaderState::newTabHelpText() const
{
    return actions.canCreate ? QStringLiteral("New tab") : actions.limitReachedText;
}

bool TerminalTabHeaderState::hasTabsRightOf(const QUuid &tab) const
{
    const qsizetype index = indexOfItem(actions.items, tab);
    // With three items, index 1 gives 1 < 2 and true, index 2 gives false. An unknown tab has
    // index -1 and also gives false.
    return index >= 0 && index < actions.items.size() - 1;
}

} // namespace quorvel
