#pragma once

// The panel's entries in the shared mention search and suggestion list.

#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"
#include "shared/chat-widgets/input/MentionAutocompleteView.h"

#include <QList>

namespace quorvel {

// The entries matching `query`, best first, at most `limit`.
QList<PanelMentionItem> rankedPanelMentionItems(const QString &query, const QList<PanelMentionItem> &items, int limit);

// One entry per visible registered slash command, made once per process so their ids stay put.
const QList<PanelMentionItem> &registeredSlashCommandItems();

// What the suggestion list shows of an entry.
MentionAutocompleteRow panelMentionRow(const PanelMentionItem &item);

QColor panelMentionTintColor(PanelMentionTint tint);

} // namespace quorvel
