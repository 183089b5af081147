#pragma once

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadStrip.h"
#include "Quorvel/editor/ui/terminal/TerminalInstanceManager.h"
#include "Quorvel/editor/ui/terminal/TerminalTabHeaderState.h"
#include "platform/foundation/TaskScope.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;

namespace quorvel {

class ChatThreadChip;
class ChatThreadTabBar;
class TerminalFocusCoordinator;
class TerminalTabStore;

// The panel of agent terminals: the tab strip, then the active tab's terminal. Shows a
// placeholder while the workspace is missing or being prepared, and a notice while the agent's
// program is not installed; every tab's terminal stays alive behind the active one, so switching
// tabs costs no process start. With a focus coordinator a terminal takes the keyboard only once
// clicked; without one the active terminal always takes it.
class TerminalTabContainer : public QWidget {
    Q_OBJECT
public:
    using AgentInstallStatus = editor::TerminalInstanceManager::AgentInstallStatus;
    enum class MainArea { preparing, notInstalled, terminals };

    TerminalTabContainer(TerminalTabStore &store, editor::TerminalInstanceManager &manager, QString workingDirectory,
                         TerminalTabHeaderVariant variant, TerminalFocusCoordinator *focusCoordinator = nullptr,
                         QWidget *parent = nullptr);
    // Hands the terminals back to the instance manager, which owns them and outlives views.
    ~TerminalTabContainer() override;

    double fontSize() const { return m_variant == TerminalTabHeaderVariant::compact ? 11 : 13; }
    TerminalTabHeaderState &header() { return m_header; }
    // The full-width strip's tab bar, or the compact header's chip; the other is null.
    ChatThreadTabBar *tabBar() const { return m_tabBar; }
    ChatThreadChip *chip() const { return m_chip; }
    MainArea mainArea() const;
    const AgentInstallStatus &agentInstallStatus() const { return m_agentInstallStatus; }
    // "`claude` is not installed" while the notice shows.
    QString notInstalledTitle() const;

public slots:
    // Rebuilds the strip and the main area; a changed agent setting starts a new installation
    // check first. A change of the agent setting in this process calls it too.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TabHeaderActions makeActions();
    ChatThreadStripInputs stripInputs();
    void refreshStrip();
    void refreshAgentInstallStatus();
    void startPreparation(const QString &folder);
    QCoro::Task<> runPreparation(QString folder, QString key);
    QCoro::Task<> runInstallCheck(int check, editor::TerminalInstanceManager::TerminalModeAgent agent);
    void discard(const QUuid &tab);
    void showTerminals(const QString &folder);
    void confirmPending();
    QWidget *makeNotice(QLabel *&title);

    TerminalTabStore &m_store;
    editor::TerminalInstanceManager &m_manager;
    QString m_workingDirectory;
    TerminalTabHeaderVariant m_variant;
    QPointer<TerminalFocusCoordinator> m_focusCoordinator;
    TerminalTabHeaderState m_header;
    ChatThreadTabBar *m_tabBar = nullptr;
    ChatThreadChip *m_chip = nullptr;
    QStackedLayout *m_pages;
    QWidget *m_placeholder;
    QWidget *m_notInstalled;
    QLabel *m_notInstalledTitle = nullptr;
    QWidget *m_terminals;

    std::optional<editor::TerminalInstanceManager::TerminalModeAgent> m_seenAgent;
    AgentInstallStatus m_agentInstallStatus;
    // Renewed by every check and by leaving the screen, so a stale answer is dropped.
    int m_installCheck = 0;
    bool m_installCheckStarted = false;
    QString m_preparingKey;
    quint64 m_settingObserver = 0;
    // Last: the installation checks' and the preparations' waits end here, before the widgets
    // go; a preparation goes on in the instance manager.
    TaskScope m_tasks{QStringLiteral("TerminalTabContainer")};
};

} // namespace quorvel
