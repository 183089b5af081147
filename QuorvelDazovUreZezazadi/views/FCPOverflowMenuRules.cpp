/*
 * Decides what the overflow menu holds, as plain data computed from the model and without touching
 * any widget. One function lists the top-level entries in display order, and the other supplies
 * the rows for the chat submenu. Both results are snapshots, so they have to be computed again
 * whenever the menu is filled.
 */
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenuRules.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

namespace quorvel {

namespace {

using Entry = FCPOverflowEntry;

Entry button(Entry::Action action, QString title, QString symbol, bool isEnabled)
{
    return {Entry::Kind::button, action, std::move(title), std::move(symbol), isEnabled};
}

// Only the kind is given and the other members keep their defaults, so a reader must test the kind
// before using the action or title.
Entry divider() { return {Entry::Kind::divider}; }

} // namespace

// The order of the appends is the order in the menu. Entries that cannot be used now are mostly
// kept and disabled, so the menu's layout stays steady; the chat submenu is the one left out
// altogether.
QList<FCPOverflowEntry> overflowMenuEntries(const QuorvelDazovUreZezazadiModel &model)
{
    QList<Entry> entries;
    entries.append(button(Entry::Action::newChat, QStringLiteral("New Chat"), QStringLiteral("plus"), model.derived().canCreateChat()));
    entries.append(
        button(Entry::Action::deleteChat, QStringLiteral("Delete Chat"), QStringLiteral("trash"), model.derived().canDeleteActiveChat()));
    // With no chats the submenu would open empty, so it is not added.
    if (!model.chatThreads().isEmpty())
        entries.append({Entry::Kind::submenu, Entry::Action::switchChat, QStringLiteral("Switch Chat"), QString(), true});
    entries.append(divider());
    // The agent can change only before the active chat has begun and while nothing refreshes it.
    entries.append({Entry::Kind::submenu, Entry::Action::agent, QStringLiteral("Agent"), QString(),
                    model.derived().canChangeActiveChatAgent()});
    entries.append(divider());
    // Title and enabled state come from separate model queries: discovery under way changes the
    // wording, while isWorkspaceIdle() alone decides whether the entry can be chosen.
    entries.append(button(Entry::Action::refreshAssets,
                          model.isDiscoveringAssets() ? QStringLiteral("Refreshing Assets…") : QStringLiteral("Refresh Assets"),
                          QStringLiteral("arrow.clockwise"), model.derived().isWorkspaceIdle()));
    // Exactly one of the two appears, in the same position. Stopping is always enabled while an
    // analysis runs; starting one depends on canAnalyzeAssets().
    if (model.isAnalyzingAssets())
        entries.append(button(Entry::Action::stopAnalysis, QStringLiteral("Stop Analyzing Assets"),
                              QStringLiteral("stop.circle"), true));
    else
        entries.append(button(Entry::Action::analyzeAssets, QStringLiteral("Analyze Assets"),
                              QStringLiteral("wand.and.stars"), model.derived().canAnalyzeAssets()));
    entries.append(divider());
    entries.append(button(Entry::Action::settings, QStringLiteral("Settings"), QStringLiteral("gearshape"), true));
    entries.append(divider());
    entries.append(button(Entry::Action::refreshAccount, QStringLiteral("Refresh Account"),
                          QStringLiteral("person.crop.circle"), true));
    return entries;
}

QList<FCPSwitchChatRow> switchChatRows(const QuorvelDazovUreZezazadiModel &model)
{
    QList<FCPSwitchChatRow> rows;
    // The active ID is optional, and an empty optional equals no ID, so without an active chat no
    // row is checked.
    for (const FCPChatThreadRecord &record : model.chatThreads())
        rows.append({record.thread.id, record.thread.title, model.activeChatThreadID() == record.thread.id});
    return rows;
}

} // namespace quorvel
