/*
 * Adapts the panel's mention items to the shared search and to the autocomplete list. Slash
 * commands from the registry become items, ranking reads their search fields, and each item is
 * finally turned into a row with a glyph, a colour and a type label.
 */
#include "QuorvelDazovUreZezazadi/chat/PanelMentionSearch.h"

#include "QuorvelDazovUreZezazadi/views/PanelMentionTexts.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/chat-widgets/MentionSearch.h"
#include "shared/workspace/SlashCommandRegistry.h"

namespace quorvel {

QList<PanelMentionItem> rankedPanelMentionItems(const QString &query, const QList<PanelMentionItem> &items, int limit)
{
    return rankedMentions(query, items, limit, [](const PanelMentionItem &item) {
        // An item without a searchable name is matched by the name it displays.
        return MentionSearchFields{item.searchableName.value_or(item.displayName), item.searchAliases,
                                   item.searchBoostGroup.value_or(QString()), item.searchPriorityBoost};
    });
}

const QList<PanelMentionItem> &registeredSlashCommandItems()
{
    // Built once, on first use, so each command keeps its random id for the whole run; commands
    // that become visible later are not added.
    static const QList<PanelMentionItem> items = [] {
        QList<PanelMentionItem> built;
        for (const SlashCommandDefinition &definition : SlashCommandRegistry::visibleCommands()) {
            PanelMentionItem item;
            item.id = QUuid::createUuid();
            item.type = PanelSlashCommandMention{definition.command, definition.blurb};
            // Drops the leading slash for display, so "/name" shows as "name". The item's type
            // keeps the full command.
            item.displayName = definition.command.mid(1);
            item.iconName = SlashCommandRegistry::iconName(definition.command);
            item.tintColor = PanelMentionTint::purple;
            built.append(std::move(item));
        }
        return built;
    }();
    return items;
}

QColor panelMentionTintColor(PanelMentionTint tint)
{
    switch (tint) {
    case PanelMentionTint::purple:
        return QColor(191, 90, 242);
    case PanelMentionTint::blue:
        return QColor(10, 132, 255);
    case PanelMentionTint::orange:
        return QColor(255, 159, 10);
    case PanelMentionTint::gray:
        break;
    }
    return QColor(152, 152, 157);
}

MentionAutocompleteRow panelMentionRow(const PanelMentionItem &item)
{
    return {item.id, symbolGlyph(item.iconName), panelMentionTintColor(item.tintColor), item.displayName,
            typeLabel(item), item.isEnabled};
}

} // namespace quorvel
