#pragma once

#include "Quorvel/editor/services/chat-store/ChatThreadChromeState.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMenu;

namespace quorvel {

// What a thread strip shows and what it reports: the same ten inputs feed the full-width tab bar
// and the compact chip, so a host can show either.
struct ChatThreadStripInputs {
    QList<ChatThreadChromeState::Item> threads;
    std::optional<QUuid> activeThreadId;
    std::function<void(const QUuid &)> onSelectThread;
    std::function<void()> onNewThread;
    bool isNewThreadEnabled = true;
    QString newThreadHelpText;
    std::function<void(const QUuid &)> onCloseThread;
    std::function<void(const QUuid &)> onCloseOthers;
    std::function<void(const QUuid &)> onCloseToRight;
    std::function<void(const QUuid &)> onRenameThread;

    qsizetype indexOf(const QUuid &id) const;
};

// The context menu of one thread, for a tab and for a row of the chip's list alike: "Rename", a
// separator, "Close", "Close Others", "Close to the Right", each enabled by the strip's rules.
void addChatThreadMenuEntries(QMenu &menu, const ChatThreadStripInputs &inputs, qsizetype index);

} // namespace quorvel
