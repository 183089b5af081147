#pragma once

// The mention list of a chat screen: what "@" and "/" typed in a composer list ("/" the slash
// commands; "@" the chat's candidates, after any the screen puts first), the highlighted row and
// its moves, the pick that the composer inserts, and the popup over the composer's text. It keeps
// the open trigger the composer reports and clears it on a dismissal; the screen's composers
// take their mention callbacks from it.

#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace quorvel {

class ChatStore;
class MentionAutocompleteLayer;

class ChatMentionController : public QObject {
    Q_OBJECT
public:
    static constexpr int listLimit = 20;

    struct Options {
        // The composer being typed in, and every composer a dismissal clears.
        std::function<ChatComposerInput *()> activeComposer;
        std::function<QList<ChatComposerInput *>()> composers;
        // Candidates listed before the chat's own for "@"; none when empty.
        std::function<QList<MentionItem>()> leadingItems;
        // The mention a pick inserts, made at the pick; the picked item when empty, nothing when
        // it gives none.
        std::function<std::optional<MentionItem>(const MentionItem &)> resolveForInsertion;
    };

    // The popup is a child of `screen`; the screen owns the controller and ends it before its children.
    ChatMentionController(ChatStore &store, QWidget &screen, Options options);

    // The composer's mention callbacks: the single match, the moves, the tab completion, a pick
    // and the busy composer's dismissal.
    void addComposerCallbacks(ChatComposerInput::Callbacks &callbacks);
    // Follows the triggers `composer` reports.
    void follow(ChatComposerInput *composer);

    QList<MentionItem> filteredItems() const;
    int clampedSelectedIndex() const;
    // The one enabled candidate, for tab completion.
    std::optional<MentionItem> singleCompletionItem() const;
    void navigate(MentionNavigationAction action);
    void insert(const MentionItem &item);
    void dismiss();
    // Shows the list as it is now, its highlight kept inside it.
    void refresh();

    const std::optional<MentionTriggerState> &trigger() const { return m_trigger; }
    int selectedIndex() const { return m_selectedIndex; }
    const std::optional<MentionItem> &pendingInsert() const { return m_pendingInsert; }

private:
    void triggerReported(const std::optional<MentionTriggerState> &trigger);

    ChatStore &m_store;
    Options m_options;
    MentionAutocompleteLayer *m_layer;
    std::optional<MentionTriggerState> m_trigger;
    int m_selectedIndex = 0;
    std::optional<MentionItem> m_pendingInsert;
    qsizetype m_lastCount = 0;
};

} // namespace quorvel
