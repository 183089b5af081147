/*
 * Turns the editor's selection and playhead into bracketed text tokens and offers them to the chat
 * as two mention items. The free functions read the store afresh on every call and keep nothing.
 * The context object caches one value, the selection token, which its constructor fills and the
 * store's two signals refresh, with a change signal only when the text differs. Listing the items
 * uses that cached token, while resolving a pick reads the store again, so an inserted token
 * matches the timeline at that moment.
 */
#include "Quorvel/editor/ui/chat-view/EditorChatSelectionContext.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <cmath>

namespace quorvel {

namespace {

// An element with no asset type is worded as "track", so the token still reads as a sentence:
// [segment: track on "Main" at 0s-2s].
QString mentionKindWord(std::optional<AssetModelType> type)
{
    return type ? toRaw(*type) : QStringLiteral("track");
}

// The editor items' own fields; the search fields keep their defaults.
MentionItem editorItem(const MentionItem &source, QString token, QString typeLabel)
{
    MentionItem item;
    item.id = source.id;
    item.type = source.type;
    item.displayName = source.displayName;
    item.iconName = source.iconName;
    item.tintColor = source.tintColor;
    item.mentionSyntaxOverride = std::move(token);
    item.typeLabelOverride = std::move(typeLabel);
    item.isEnabled = true;
    return item;
}

} // namespace

// Rounds first, then formats with two decimals and trims from the end: 2.5 gives "2.50" and then
// "2.5", while 4 goes through "4.00", "4.0" and "4." to "4".
QString compactSecondsString(double seconds)
{
    // Adding 0.0 turns a rounded -0 into 0.
    QString text = formatFixed(std::round(seconds * 100) / 100 + 0.0, 2);
    // The test for the decimal mark ends the loop once the mark itself is cut, so zeros of the
    // whole part stay: "120.00" stops at "120" and does not shrink to "12".
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

// The selection holds a kind and an id, so the element is looked up again on each call. An id that
// finds nothing gives no token, which callers must expect even while something counts as selected.
std::optional<QString> selectedElementMentionSyntax(const EditorStore &store)
{
    const std::optional<TimelineSelection> &selection = store.selection().selectedTimelineElement();
    if (!selection)
        return std::nullopt;
    if (selection->kind == TimelineSelection::Kind::segment) {
        const std::optional<SegmentModel> segment = store.segment(selection->id);
        if (!segment)
            return std::nullopt;
        // The end is start plus duration, added before rounding, so it can differ by a hundredth
        // from the sum of the two rounded values. A start of 1.5 with a duration of 2.5 reads "at
        // 1.5s-4s".
        return QStringLiteral("[segment: ") + mentionKindWord(segment->type) + QStringLiteral(" on \"") + segment->trackName
               + QStringLiteral("\" at ") + compactSecondsString(segment->targetStart) + QStringLiteral("s-")
               + compactSecondsString(segment->targetStart + segment->duration) + QStringLiteral("s]");
    }
    if (selection->kind == TimelineSelection::Kind::track) {
        for (const TrackRowModel &track : store.tracks()) {
            if (track.id != selection->id)
                continue;
            const qsizetype count = track.segments.size();
            // Only a count of exactly 1 drops the plural ending: "1 segment", but "0 segments" and
            // "3 segments".
            return QStringLiteral("[track: \"") + track.trackName + QStringLiteral("\" (") + mentionKindWord(track.type)
                   + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" segment") + (count == 1 ? QString() : QStringLiteral("s"))
                   + QStringLiteral(")]");
        }
    }
    // Reached by a selection of another kind and by a track id that no row carries.
    return std::nullopt;
}

QString playheadMentionSyntax(const EditorStore &store)
{
    return QStringLiteral("[playhead: ") + compactSecondsString(store.playhead()) + QStringLiteral("s]");
}

// The token is computed here as well, so it is right before the first signal arrives; listeners
// get no change signal for this first value.
EditorChatSelectionContext::EditorChatSelectionContext(EditorStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_selectedMentionSyntax(selectedElementMentionSyntax(store))
{
    // Queued: the token follows one turn after the store publishes, and never after this object
    // is gone (the connections end with it).
    connect(&m_store, &EditorStore::selectedTimelineElementPublished, this, &EditorChatSelectionContext::refreshSelectedMentionSyntax,
            Qt::QueuedConnection);
    connect(&m_store, &EditorStore::tracksPublished, this, &EditorChatSelectionContext::refreshSelectedMentionSyntax,
            Qt::QueuedConnection);
}

// Both store signals lead here, so one edit can cause two calls. The comparison lets the second
// pass silently when the text is the same, and it also hides changes that the token does not show,
// such as a move that rounds to the same times.
void EditorChatSelectionContext::refreshSelectedMentionSyntax()
{
    std::optional<QString> token = selectedElementMentionSyntax(m_store);
    if (token == m_selectedMentionSyntax)
        return;
    // Stored before the signal goes out, so a listener that reads the token back gets the new one.
    m_selectedMentionSyntax = std::move(token);
    emit selectedMentionSyntaxChanged();
}

// The selection item is listed even with nothing selected, then disabled and labelled
// "Unavailable", so the list always has the same two entries in the same order. Its token is the
// cached one and may be a turn behind the store; the playhead's is read now.
QList<MentionItem> EditorChatSelectionContext::editorContextMentionItems() const
{
    MentionItem selection;
    selection.id = selectionItemID;
    selection.type = MentionItemType{MentionItemType::EditorSelection{}};
    selection.displayName = QStringLiteral("Selected segment/track");
    selection.iconName = QStringLiteral("cursorarrow");
    selection.tintColor = SystemColors::orange();
    selection.mentionSyntaxOverride = m_selectedMentionSyntax;
    selection.typeLabelOverride = m_selectedMentionSyntax ? QStringLiteral("Editor") : QStringLiteral("Unavailable");
    selection.isEnabled = m_selectedMentionSyntax.has_value();

    MentionItem playhead;
    playhead.id = playheadItemID;
    playhead.type = MentionItemType{MentionItemType::Playhead{}};
    playhead.displayName = QStringLiteral("Current playhead time");
    playhead.iconName = QStringLiteral("clock");
    playhead.tintColor = SystemColors::blue();
    playhead.mentionSyntaxOverride = playheadMentionSyntax(m_store);
    playhead.typeLabelOverride = QStringLiteral("Timeline");
    return {selection, playhead};
}

// For the two editor items the enabled flag and token of the passed item are ignored, because the
// list it came from may be old: a selection made since then still resolves, and one that has gone
// gives none.
std::optional<MentionItem> EditorChatSelectionContext::resolvedMentionForInsertion(const MentionItem &item) const
{
    if (std::holds_alternative<MentionItemType::EditorSelection>(item.type.value)) {
        std::optional<QString> token = selectedElementMentionSyntax(m_store);
        if (!token)
            return std::nullopt;
        return editorItem(item, std::move(*token), QStringLiteral("Editor"));
    }
    if (std::holds_alternative<MentionItemType::Playhead>(item.type.value))
        return editorItem(item, playheadMentionSyntax(m_store), QStringLiteral("Timeline"));
    return item.isEnabled ? std::optional<MentionItem>(item) : std::nullopt;
}

} // namespace quorvel
