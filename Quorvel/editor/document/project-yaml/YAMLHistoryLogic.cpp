/*
 * Moves a cursor through a list of edits, marking entries undone or applied as it passes them.
 * Returned references and pointers point into the list, so they hold only until it next changes.
 */
#include "Quorvel/editor/document/project-yaml/YAMLHistoryLogic.h"

namespace quorvel {

const YAMLHistoryEntry &YAMLHistoryLogic::record(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                                 const QMap<QString, QString> &metadata, const YAMLText &yaml,
                                                 const QDateTime &timestamp)
{
    // With 5 entries and the cursor at 2, entries 3 and 4 are dropped and the new one lands at
    // index 3. A cursor of -1 empties the list.
    if (cursorIndex < entries.size() - 1)
        entries.resize(cursorIndex + 1);
    while (!entries.isEmpty() && entries.last().state == YAMLHistoryEntry::State::undone)
        entries.removeLast();
    entries.append({QUuid::createUuid(), timestamp, actionLabel, affectedSegmentIDs, metadata, yaml,
                    YAMLHistoryEntry::State::applied});
    cursorIndex = entries.size() - 1;
    return entries.last();
}

const YAMLHistoryEntry *YAMLHistoryLogic::markUndo()
{
    // Searches from the end for the newest applied entry; undoing index 0 leaves the cursor at -1.
    for (qsizetype index = entries.size() - 1; index >= 0; --index) {
        if (entries[index].state != YAMLHistoryEntry::State::applied)
            continue;
        entries[index].state = YAMLHistoryEntry::State::undone;
        cursorIndex = index - 1;
        return &entries[index];
    }
    return nullptr;
}

const YAMLHistoryEntry *YAMLHistoryLogic::markRedo()
{
    // Redo takes the entry just after the cursor, so after a full undo it starts again at index 0.
    const qsizetype next = cursorIndex + 1;
    if (next < 0 || next >= entries.size())
        return nullptr;
    entries[next].state = YAMLHistoryEntry::State::applied;
    cursorIndex = next;
    return &entries[next];
}

const YAMLHistoryEntry *YAMLHistoryLogic::latest() const
{
    return cursorIndex >= 0 && cursorIndex < entries.size() ? &entries[cursorIndex] : nullptr;
}

} // namespace quorvel
