/*
 * Runs a terminal tab container with two tabs over real shell processes. The store holds the tabs,
 * the manager makes and keeps a terminal view for a tab, and the container shows the active one.
 * Closing a tab through the header must end its process and bring the remaining terminal into
 * view.
 */
#include "Quorvel/editor/terminal/TerminalTabContainer.h"

#include "Quorvel/editor/terminal/TerminalInstanceManager.h"
#include "Quorvel/editor/terminal/TerminalTabStore.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QStackedLayout>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace quorvel;
using Agent = FeatureFlags::UserSettings::TerminalModeAgent;

TEST(TerminalTabContainer, preparesThenShowsTheActiveTerminalAndTearsDownClosedTabs)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    editor::TerminalInstanceManager::Services services;
    services.makeLaunchSpec = [](Agent agent, const QString &workspace, const std::optional<QString> &) {
        AgentLaunchSpec spec;
        spec.agent = agent;
        // Shell, search path, home and prompt are all fixed here, so what appears on the screen
        // does not depend on the account running the test.
        spec.workingDirectory = workspace;
        spec.shellPath = QStringLiteral("/bin/bash");
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("HOME"), quorvel::testing::isolatedHome()},
                            {QStringLiteral("PS1"), QStringLiteral("quorvel$ ")}};
        return spec;
    };
    // Manager and store are declared before the container and so are destroyed after it.
    editor::TerminalInstanceManager manager(services);
    TerminalTabStore store;
    const QUuid first = *store.createTab();
    const QUuid second = *store.createTab();
    quorvel::testing::ScratchDir folder;
    TerminalTabContainer container(store, manager, folder.path(), TerminalTabHeaderVariant::fullWidth);
    container.resize(640, 260);
    container.show();
    // The views are made once events run after the container is shown, so the test has to wait
    // before asking for them.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return manager.terminalView(second) != nullptr; }));
    // The longer call also passes a folder and a font size, yet must return the widget that
    // already belongs to the tab.
    EXPECT_EQ(manager.terminalView(first), manager.terminalView(first, folder.path(), 13)) << "every tab's terminal is made";
    TerminalWidget *active = manager.terminalView(second);
    // Text on the screen means the shell has started and written its prompt, so there is a live
    // process to read a pid from below.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !active->screenText().isEmpty(); }));
    EXPECT_EQ(container.tabBar()->count(), 2);
    EXPECT_EQ(container.tabBar()->tabText(1), QStringLiteral("Terminal 2"));
    EXPECT_TRUE(active->isVisible());
    EXPECT_FALSE(manager.terminalView(first)->isVisible());
    EXPECT_EQ(active->terminalFont().pointSizeF(), 13);
    container.grab().save(QDir(quorvel::testing::binaryDir()).filePath(QStringLiteral("TerminalTabContainer.png")));

    // Read the pid first: after the close the manager no longer has a view to ask.
    const pid_t pid = active->session()->process().pid();
    container.header().actions.onClose(second);
    EXPECT_EQ(manager.terminalView(second), nullptr);
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
    // but was not waited for would still answer 0, so the close must also reap it, and do so
    // before returning.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(container.tabBar()->count(), 1);
    EXPECT_TRUE(manager.terminalView(first)->isVisible());
}
