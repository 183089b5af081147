#pragma once

// The editor page's leading column: the chat column, or the terminal tabs in terminal mode (unless
// the chat itself runs Claude Code in a terminal), each made the first time it shows; whether the
// user keeps it expanded (a user default, expanded until the user collapses it); and where it lies.

#include "Quorvel/editor/ui/editor-page/EditorChatColumnHost.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quorvel {

class ChatStore;
class EditorStore;
class ProjectViewModel;
class TerminalFocusCoordinator;
class TerminalTabStore;
namespace editor {
class TerminalInstanceManager;
}

class EditorChatColumnPlacement {
public:
    static inline const QString expandedKey = QStringLiteral("EditorPage.chatColumnExpanded");

    struct Inputs {
        ChatStore *chatStore = nullptr;
        EditorStore *editorStore = nullptr;
        TerminalTabStore *terminalTabStore = nullptr;
        editor::TerminalInstanceManager *terminalInstanceManager = nullptr; // no terminal column without it
        TerminalFocusCoordinator *terminalFocusCoordinator = nullptr;
        std::shared_ptr<ProjectViewModel> projectViewModel;
        EditorChatColumnHost::ColumnFactory chatColumn; // the editor's chat column when empty
        EditorChatColumnHost::ToastPresenter presentToast;
    };

    // The columns are children of `page`, which outlives the placement.
    EditorChatColumnPlacement(QWidget &page, Inputs inputs);

    bool isExpanded() const;
    // Keeps the choice; a change tells the help tips, with whether the window is wide enough.
    void setExpanded(bool expanded, bool windowWideEnough);
    static bool isClaudeCodeTerminalChat();
    bool showsTerminalColumn() const;
    // Shows the column that applies in `area` (making it first), or hides both when not `shown`.
    void place(bool shown, const QRect &area);

    EditorChatColumnHost *chatColumnHost() const { return m_chatColumnHost; }
    QWidget *terminalColumn() const { return m_terminalColumn; }

private:
    EditorChatColumnHost::ColumnFactory chatColumnFactory() const;
    void makeColumn();

    QWidget &m_page;
    Inputs m_inputs;
    EditorChatColumnHost *m_chatColumnHost = nullptr;
    QWidget *m_terminalColumn = nullptr;
};

} // namespace quorvel
