/*
 * Turns the trigger a composer reports into a ranked list, a highlight and a popup, and hands the
 * picked item back to the active composer. A report goes to triggerReported, which stores the
 * trigger and calls refresh; refresh rebuilds the list from the current trigger and candidates and
 * presents or hides the popup. The list itself is not stored, so each user of it computes it
 * afresh, and the highlight index has to be clamped against the list of that moment. Picks by
 * click, key or tab all end in insert, while a cancel or a busy composer ends in dismiss.
 */
#include "Quorvel/editor/ui/chat-view/ChatMentionController.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/chat-widgets/composer/AssetMentionThumbnails.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/chat-widgets/input/MentionAutocompleteRow.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QTimer>

#include <algorithm>

namespace quorvel {

ChatMentionController::ChatMentionController(ChatStore &store, QWidget &screen, Options options)
    : m_store(store), m_options(std::move(options)),
      m_layer(new MentionAutocompleteLayer(QColor::fromRgbF(0.10f, 0.11f, 0.13f), &screen))
{
    // Asset rows show the asset's picture, made at the row's size by the shared generator.
    m_layer->setThumbnailLoader(assetMentionThumbnailLoader());
    connect(m_layer, &MentionAutocompleteView::rowSelected, this, [this](int index) {
        // The clicked row is looked up in the list as it is now, which may be shorter than the one
        // the popup drew, hence the range check.
        const auto items = filteredItems();
        if (index >= 0 && index < items.size())
            insert(items[index]);
    });
    connect(m_layer, &MentionAutocompleteView::rowHovered, this, [this](int index) {
        // Hovering moves the same highlight as the arrow keys, so a following select key inserts
        // the hovered row.
        m_selectedIndex = index;
        refresh();
    });
    connect(&m_store.composerState(), &ChatComposerState::availableMentionItemsChanged, this, &ChatMentionController::refresh);
}

void ChatMentionController::addComposerCallbacks(ChatComposerInput::Callbacks &callbacks)
{
    callbacks.getSingleMentionCompletionItem = [this] { return singleCompletionItem(); };
    callbacks.onNavigateSelection = [this](MentionNavigationAction action) { navigate(action); };
    callbacks.onTabCompleteSingleMatch = [this](const MentionItem &item) { insert(item); };
    callbacks.onMentionSelect = [this] { m_selectedIndex = 0; };
    callbacks.onBusyChanged = [this](bool busy) {
        // The dismissal waits for the next turn of the event loop, so the composer's busy callback
        // returns before its trigger is cleared. With this as the context, the call is dropped if
        // the controller is gone by then.
        if (busy)
            QTimer::singleShot(0, this, [this] { dismiss(); });
    };
}

void ChatMentionController::follow(ChatComposerInput *composer)
{
    connect(composer, &ChatComposerInput::mentionTriggerChanged, this, &ChatMentionController::triggerReported);
}

QList<MentionItem> ChatMentionController::filteredItems() const
{
    if (!m_trigger)
        return {};
    // Slash commands come from the registry alone; the screen's leading items and the chat's
    // candidates serve mentions.
    if (m_trigger->kind == MentionTriggerKind::slashCommand)
        return rankedChatMentionItems(m_trigger->query, SlashCommandRegistry::mentionItems(), listLimit);
    QList<MentionItem> pool = m_options.leadingItems ? m_options.leadingItems() : QList<MentionItem>{};
    pool.append(m_store.composerState().availableMentionItems());
    return rankedChatMentionItems(m_trigger->query, pool, listLimit);
}

// With 3 items an index of 5 becomes 2. An empty list gives 0, which points at no item, so a
// caller must check for emptiness before using it.
int ChatMentionController::clampedSelectedIndex() const
{
    const qsizetype count = filteredItems().size();
    return count == 0 ? 0 : int(std::clamp<qsizetype>(m_selectedIndex, 0, count - 1));
}

std::optional<MentionItem> ChatMentionController::singleCompletionItem() const
{
    const auto items = filteredItems();
    if (items.size() == 1 && items.first().isEnabled)
        return items.first();
    return std::nullopt;
}

void ChatMentionController::navigate(MentionNavigationAction action)
{
    // Cancel is handled before the empty check, so that a list with no matches can still be
    // closed.
    if (action == MentionNavigationAction::cancel) {
        dismiss();
        return;
    }
    const auto items = filteredItems();
    if (items.isEmpty())
        return;
    switch (action) {
    case MentionNavigationAction::moveUp:
    case MentionNavigationAction::moveDown:
        m_selectedIndex = movedMentionIndex(m_selectedIndex, items.size(), action);
        break;
    case MentionNavigationAction::select:
        insert(items[clampedSelectedIndex()]);
        break;
    case MentionNavigationAction::cancel:
        break;
    }
    refresh();
}

void ChatMentionController::insert(const MentionItem &item)
{
    // A resolved mention is made now: the selection and the playhead as they are at the pick.
    const std::optional<MentionItem> resolved =
        m_options.resolveForInsertion ? m_options.resolveForInsertion(item) : std::optional(item);
    // When nothing could be resolved the pick has no effect, and the trigger and the list stay as
    // they are.
    if (!resolved)
        return;
    m_pendingInsert = resolved;
    if (ChatComposerInput *composer = m_options.activeComposer())
        composer->setPendingMentionInsert(resolved);
}

// The controller's own state is cleared before the composers are told. If a composer reports its
// cleared trigger back, triggerReported then sees no change of identity and queues no further
// reset.
void ChatMentionController::dismiss()
{
    m_trigger.reset();
    m_pendingInsert.reset();
    m_selectedIndex = 0;
    for (ChatComposerInput *composer : m_options.composers()) {
        composer->setMentionTrigger(std::nullopt);
        composer->setPendingMentionInsert(std::nullopt);
    }
    refresh();
}

void ChatMentionController::triggerReported(const std::optional<MentionTriggerState> &trigger)
{
    // Comparing optional ids covers opening, closing and switching to another trigger in one test.
    // A query change counts only within an open trigger: the same id going from "pl" to "pla"
    // resets the highlight but does not reload the workspace mentions.
    const bool identityChanged =
        (trigger ? std::optional(trigger->id) : std::nullopt) != (m_trigger ? std::optional(m_trigger->id) : std::nullopt);
    const bool queryChanged = trigger && m_trigger && trigger->query != m_trigger->query;
    m_trigger = trigger;
    if (!trigger)
        m_pendingInsert.reset();
    if (identityChanged || queryChanged) {
        QTimer::singleShot(0, this, [this, identityChanged] {
            m_selectedIndex = 0;
            // The trigger is read again here because it may have closed or changed kind since the
            // report that queued this call.
            if (identityChanged && m_trigger && m_trigger->kind == MentionTriggerKind::mention)
                m_store.workspaceMentions().refresh(true);
            refresh();
        });
    }
    // The new list shows at once with the old highlight clamped into it; the queued call moves the
    // highlight to the first row afterwards.
    refresh();
}

void ChatMentionController::refresh()
{
    const auto items = filteredItems();
    // A list that changed length keeps its highlight inside it.
    if (items.size() != m_lastCount) {
        // If the list shrinks from 8 items to 3 while row 6 is highlighted, the index becomes 2.
        // An empty list puts it back to 0.
        m_lastCount = items.size();
        if (items.isEmpty() || m_selectedIndex < 0)
            m_selectedIndex = 0;
        else if (m_selectedIndex >= items.size())
            m_selectedIndex = int(items.size() - 1);
    }
    // The list stays while the trigger is open: with nothing matching it says so.
    ChatComposerInput *composer = m_options.activeComposer();
    if (!m_trigger || !composer) {
        m_layer->dismiss();
        return;
    }
    QList<MentionAutocompleteRow> rows;
    for (const MentionItem &item : items)
        rows.append(mentionAutocompleteRow(item));
    m_layer->present(rows, clampedSelectedIndex(), composer->textView(), m_trigger->cursorPosition);
}

} // namespace quorvel
