/*
 * Keeps undo and redo as two lists with the newest record at the end. Undoing and redoing hand one
 * record from one list to the other, and a new edit discards what could have been redone.
 */
#include "Quorvel/editor/store/state/EditorHistoryManager.h"

namespace quorvel {

void EditorHistoryManager::push(const HistoryRecord &record)
{
    m_undoStack.append(record);
    if (m_undoStack.size() > maxRecords)
        m_undoStack.remove(0, m_undoStack.size() - maxRecords);
    m_redoStack.clear();
}

std::optional<EditorSnapshot> EditorHistoryManager::popUndo()
{
    if (m_undoStack.isEmpty())
        return std::nullopt;
    HistoryRecord record = m_undoStack.takeLast();
    // Copied out first, because the record itself is moved into the redo list on the next line.
    EditorSnapshot before = record.before;
    m_redoStack.append(std::move(record));
    return before;
}

std::optional<EditorSnapshot> EditorHistoryManager::popRedo()
{
    if (m_redoStack.isEmpty())
        return std::nullopt;
    HistoryRecord record = m_redoStack.takeLast();
    EditorSnapshot after = record.after;
    m_undoStack.append(std::move(record));
    return after;
}

void EditorHistoryManager::clear()
{
    m_undoStack.clear();
    m_redoStack.clear();
}

} // namespace quorvel
