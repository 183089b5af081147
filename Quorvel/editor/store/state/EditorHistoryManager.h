#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"

#include <QList>

#include <optional>

namespace quorvel {

// The editor's undo and redo stacks of committed edits, the oldest dropped beyond 1000.
class EditorHistoryManager {
public:
    static constexpr qsizetype maxRecords = 1000;

    // Empties the redo stack.
    void push(const HistoryRecord &record);
    // The state before the newest record; the record moves to the redo stack.
    std::optional<EditorSnapshot> popUndo();
    // The state after the newest undone record; the record moves back to the undo stack.
    std::optional<EditorSnapshot> popRedo();
    void clear();

    const QList<HistoryRecord> &undoStack() const { return m_undoStack; }
    const QList<HistoryRecord> &redoStack() const { return m_redoStack; }

private:
    QList<HistoryRecord> m_undoStack;
    QList<HistoryRecord> m_redoStack;
};

} // namespace quorvel
