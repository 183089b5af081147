#pragma once

#include "Quorvel/editor/terminal/TerminalTabHeaderState.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
class QTabBar;
class QToolButton;

namespace quorvel {

class TerminalTabStore;
namespace editor {
class TerminalInstanceManager;
}

// The panel of agent terminals: the tab strip, then the active tab's terminal. Shows a
// placeholder while the workspace is missing or being prepared; every tab's terminal stays
// alive behind the active one, so switching tabs costs no process start.
class TerminalTabContainer : public QWidget {
    Q_OBJECT
public:
    TerminalTabContainer(TerminalTabStore &store, editor::TerminalInstanceManager &manager, QString workingDirectory,
                         TerminalTabHeaderVariant variant, QWidget *parent = nullptr);
    // Hands the terminals back to the instance manager, which owns them and outlives views.
    ~TerminalTabContainer() override;

    double fontSize() const { return m_variant == TerminalTabHeaderVariant::compact ? 11 : 13; }
    TerminalTabHeaderState &header() { return m_header; }
    QTabBar *tabBar() const { return m_tabBar; }

    // Rebuilds the strip and shows the active tab's terminal, preparing the workspace first.
    void refresh();

private:
    TabHeaderActions makeActions();
    void discard(const QUuid &tab);
    void showTerminals();
    void showTabMenu(int index, const QPoint &position);
    void confirmPending();

    TerminalTabStore &m_store;
    editor::TerminalInstanceManager &m_manager;
    QString m_workingDirectory;
    TerminalTabHeaderVariant m_variant;
    TerminalTabHeaderState m_header;
    QTabBar *m_tabBar;
    QToolButton *m_newTab;
    QStackedLayout *m_pages;
    QWidget *m_placeholder;
    QWidget *m_terminals;
    bool m_preparing = false;
};

} // namespace quorvel
