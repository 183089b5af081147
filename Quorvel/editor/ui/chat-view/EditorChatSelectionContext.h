#pragma once

#include "shared/chat-widgets/MentionItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quorvel {

class EditorStore;

// A time in seconds in the short form of the chat's editor tokens: rounded to hundredths (halves
// away from zero), trailing zeros and a trailing decimal mark dropped ("2.5", "0.13", "4", "120").
// Independent of the locale.
QString compactSecondsString(double seconds);

// The token of the editor's current selection: "[segment: video on "Main" at 1.5s-4s]" for one
// segment, "[track: "Music" (audio, 3 segments)]" for one track; none for no selection, a
// storyline edge, or an id no longer on the timeline. Names are copied as they are.
std::optional<QString> selectedElementMentionSyntax(const EditorStore &store);

// "[playhead: 12.5s]" for the store's playhead.
QString playheadMentionSyntax(const EditorStore &store);

// What of the editor the chat column offers as mentions: the selection token, kept current one
// turn of the event loop after the store publishes a new selection or new tracks, and the two
// built-in items ("Selected segment/track", "Current playhead time") in front of the composer's
// own. Tokens reach a message only when the user inserts one. Main thread; the store outlives it.
class EditorChatSelectionContext : public QObject {
    Q_OBJECT

public:
    static inline const QUuid selectionItemID = QUuid(QStringLiteral("C1883EBB-CAC7-4B0E-B642-FF5C691B1501"));
    static inline const QUuid playheadItemID = QUuid(QStringLiteral("D5E032F3-22F4-4E3C-BFA4-23EA6E0ECA65"));

    explicit EditorChatSelectionContext(EditorStore &store, QObject *parent = nullptr);

    const std::optional<QString> &selectedMentionSyntax() const { return m_selectedMentionSyntax; }
    EditorStore &editorStore() const { return m_store; }

    // The selection item and the playhead item, as they are now.
    QList<MentionItem> editorContextMentionItems() const;
    // The item to insert for the user's pick: the editor items with their tokens computed now
    // (none for a selection that is gone), any other item unchanged while enabled, else none.
    std::optional<MentionItem> resolvedMentionForInsertion(const MentionItem &item) const;

signals:
    void selectedMentionSyntaxChanged();

private:
    void refreshSelectedMentionSyntax();

    EditorStore &m_store;
    std::optional<QString> m_selectedMentionSyntax;
};

} // namespace quorvel
