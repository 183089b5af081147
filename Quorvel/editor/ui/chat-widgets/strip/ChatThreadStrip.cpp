/*
 * Finds a thread's place in the strip's inputs and fills a context menu for it. The menu function
 * ignores an index out of range, so the -1 that indexOf gives for an unknown id adds no entries.
 * Each entry holds the thread's id and not its index, so it still names the same thread if the
 * list changes before the choice is made.
 */
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadStrip.h"

#include "shared/ui-kit/SymbolGlyph.h"

#include <QMenu>

namespace quorvel {

qsizetype ChatThreadStripInputs::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < threads.size(); ++i) {
        if (threads[i].id == id)
            return i;
    }
    return -1;
}

namespace {

// A menu entry's symbol, drawn in the menu's text colour; Qt dims it for a disabled entry.
QIcon menuSymbol(const QString &symbolName, const QMenu &menu)
{
    return QIcon(symbolPixmap(symbolName, 16, menu.font(), 12, menu.palette().color(QPalette::Active, QPalette::Text)));
}

} // namespace

void addChatThreadMenuEntries(QMenu &menu, const ChatThreadStripInputs &inputs, qsizetype index)
{
    if (index < 0 || index >= inputs.threads.size())
        return;
    const ChatThreadChromeState::Item &item = inputs.threads[index];
    const QUuid id = item.id;
    const bool isOnlyThread = inputs.threads.size() < 2;
    // With three threads, index 1 has one to its right (1 < 2), index 2 has none.
    const bool hasThreadsToRight = index < inputs.threads.size() - 1;
    // The callbacks are copied: a host may rebuild its inputs while the menu is open.
    auto call = [](std::function<void(const QUuid &)> callback, QUuid thread) {
        // An unset callback leaves its entry in the menu, and choosing it does nothing.
        return [callback = std::move(callback), thread] {
            if (callback)
                callback(thread);
        };
    };
    QAction *rename = menu.addAction(QStringLiteral("Rename"), call(inputs.onRenameThread, id));
    rename->setIcon(menuSymbol(QStringLiteral("pencil"), menu));
    rename->setEnabled(!item.isBusy);
    menu.addSeparator();
    QAction *close = menu.addAction(QStringLiteral("Close"), call(inputs.onCloseThread, id));
    close->setIcon(menuSymbol(QStringLiteral("xmark"), menu));
    // A busy thread and the last remaining one cannot be closed from here. The two bulk entries
    // below look only at count and position, not at busy threads.
    close->setEnabled(!isOnlyThread && !item.isBusy);
    QAction *others = menu.addAction(QStringLiteral("Close Others"), call(inputs.onCloseOthers, id));
    others->setIcon(menuSymbol(QStringLiteral("xmark.circle"), menu));
    others->setEnabled(!isOnlyThread);
    QAction *right = menu.addAction(QStringLiteral("Close to the Right"), call(inputs.onCloseToRight, id));
    right->setIcon(menuSymbol(QStringLiteral("xmark.rectangle"), menu));
    right->setEnabled(hasThreadsToRight);
}

} // namespace quorvel
