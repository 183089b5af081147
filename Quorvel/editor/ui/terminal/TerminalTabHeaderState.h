#pragma once

#include "Quorvel/editor/services/chat-store/ChatThreadChromeState.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

enum class TerminalTabHeaderVariant { fullWidth, compact };

// Everything the tab strip shows and every change it asks for; rebuilt by the container on
// every update.
struct TabHeaderActions {
    QList<ChatThreadChromeState::Item> items;
    std::optional<QUuid> activeId;
    bool canCreate = true;
    QString limitReachedText;
    std::function<void(const QUuid &)> onSelect;
    std::function<void()> onNew;
    std::function<void(const QUuid &)> onClose;
    std::function<void(const QUuid &)> onCloseOthers;
    std::function<void(const QUuid &)> onCloseToRight;
    std::function<void(const QUuid &, const QString &)> onRename;
    std::function<void(const QUuid &, const QUuid &)> onMovePreview;
    std::function<void()> onCommitMove;
};

// The strip's confirmations: a single close, a batch close (closed one tab at a time through
// onClose, in strip order) and a rename. Each request moves from idle to its pending state; its
// confirm or cancel returns to idle.
class TerminalTabHeaderState {
public:
    TabHeaderActions actions;

    std::optional<QUuid> tabPendingDeletion;
    QList<QUuid> tabsPendingBatchClose;
    QString batchCloseLabel;
    std::optional<QUuid> tabPendingRename;
    QString renameText;

    void requestClose(const QUuid &tab);
    void requestCloseOthers(const QUuid &tab);
    void requestCloseToRight(const QUuid &tab);
    void beginRename(const QUuid &tab);

    void confirmClose();
    void cancelClose();
    void confirmBatchClose();
    void cancelBatchClose();
    void commitRename();
    void cancelRename();

    // "Close 4 tabs", "Close 1 tab".
    QString batchCloseButtonTitle() const;
    // The new-tab control's help: "New tab", or the limit text while no tab may be created.
    QString newTabHelpText() const;
    // Whether a tab may be closed at all (more than one tab), and whether tabs lie right of `tab`.
    bool canCloseTabs() const { return actions.items.size() > 1; }
    bool hasTabsRightOf(const QUuid &tab) const;
};

} // namespace quorvel
