#pragma once

// The entries of the narrow arrangement's "More actions" menu, from the panel model: chat,
// agent, asset, settings and account actions that the wider arrangements spread over their
// tabs, accordions and buttons.

#include <QList>
#include <QString>
#include <QUuid>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

struct FCPOverflowEntry {
    enum class Kind { button, submenu, divider };
    enum class Action { none, newChat, deleteChat, switchChat, agent, refreshAssets, analyzeAssets, stopAnalysis,
                        settings, refreshAccount };
    Kind kind = Kind::button;
    Action action = Action::none;
    QString title;
    QString symbol;
    bool isEnabled = true;
    bool operator==(const FCPOverflowEntry &) const = default;
};

// Top to bottom; "Switch Chat" is left out while there are no chats.
QList<FCPOverflowEntry> overflowMenuEntries(const QuorvelDazovUreZezazadiModel &model);

// One row of the "Switch Chat" submenu: the thread's title, checked for the active chat.
struct FCPSwitchChatRow {
    QUuid threadID;
    QString title;
    bool isChecked = false;
    bool operator==(const FCPSwitchChatRow &) const = default;
};
QList<FCPSwitchChatRow> switchChatRows(const QuorvelDazovUreZezazadiModel &model);

} // namespace quorvel
