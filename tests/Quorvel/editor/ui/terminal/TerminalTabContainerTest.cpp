/*
 * Drives the terminal panel as a user would, over a real tab store and manager, and checks which
 * page it shows, which terminals exist and what its tab header does. Two things decide the page:
 * whether the workspace is prepared, and whether the agent's program was found. The tests steer
 * both through the manager's services and then pump events until the page changes. HeldResolver
 * blocks the program lookup, so that a test can change the agent or destroy the panel while an
 * answer is still due. Store and manager are declared before the container, which refers to both
 * and so must end first.
 */
#include "Quorvel/editor/ui/terminal/TerminalTabContainer.h"

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/terminal/TerminalInstanceManager.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/OneShot.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/ui-kit/SpinnerView.h"
#include "tests/Quorvel/editor/ui/chat-widgets/strip/TabDragDriver.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFontInfo>
#include <QDir>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QMessageBox>
#include <QStackedLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quorvel;
using Agent = FeatureFlags::UserSettings::TerminalModeAgent;
using Kind = editor::TerminalInstanceManager::AgentInstallStatus::Kind;

namespace {

// Every agent runs a plain login shell, so the tests need no agent program.
editor::TerminalInstanceManager::Services shellServices()
{
    // Only the launch spec is filled in. A test that needs a preparation step, a Python
    // environment or a program lookup adds it to the returned object before making its manager.
    editor::TerminalInstanceManager::Services services;
    services.makeLaunchSpec = [](Agent agent, const QString &workspace, const std::optional<QString> &) {
        AgentLaunchSpec spec;
        spec.agent = agent;
        spec.workingDirectory = workspace;
        spec.shellPath = QStringLiteral("/bin/bash");
        spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                            {QStringLiteral("HOME"), quorvel::testing::isolatedHome()},
                            {QStringLiteral("PS1"), QStringLiteral("quorvel$ ")}};
        return spec;
    };
    return services;
}

// Holds each lookup of the agent's program until the test lets it answer.
struct HeldResolver {
    // Guards asked and open, which the test's thread and the threads doing lookups both use.
    std::mutex mutex;
    std::condition_variable released;
    QList<Agent> asked;
    bool open = false;

    // Blocks the calling thread, so it must not run on the thread that pumps events: the test
    // could then never reach release().
    std::optional<QString> resolve(Agent agent)
    {
        std::unique_lock lock(mutex);
        // Recorded before the wait, so a rising askedCount() tells the test that a lookup has
        // begun, not that it has been answered.
        asked.append(agent);
        // The wait gives up the mutex, which lets askedCount() and release() through meanwhile. If
        // open is already true it returns at once, so after a release later lookups are not held
        // until hold() is called.
        released.wait(lock, [this] { return open; });
        // No path means the program was not found, which the panel shows as not installed.
        return std::nullopt;
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        // Notified after the inner block has let go of the mutex, so a woken lookup can take it
        // straight away. All are woken because more than one may be waiting.
        released.notify_all();
    }
    qsizetype askedCount()
    {
        std::lock_guard lock(mutex);
        return asked.size();
    }
};

} // namespace

TEST(TerminalTabContainer, preparesThenShowsTheActiveTerminalAndTearsDownClosedTabs)
{
    // There is no fixture here to reset the process-wide agent setting, so each test sets the
    // agent it needs before making its container.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    editor::TerminalInstanceManager manager(shellServices());
    TerminalTabStore store;
    const QUuid first = *store.createTab();
    // The tab made last becomes the active one, so the second terminal is the one on show below.
    const QUuid second = *store.createTab();
    quorvel::testing::ScratchDir folder;
    TerminalTabContainer container(store, manager, folder.path(), TerminalTabHeaderVariant::fullWidth);
    container.resize(640, 260);
    container.show();
    // With only the tab's id, terminalView() looks a terminal up and makes none, so this waits for
    // the container to make it.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return manager.terminalView(second) != nullptr; }));
    EXPECT_EQ(manager.terminalView(first), manager.terminalView(first, folder.path(), 13)) << "every tab's terminal is made";
    TerminalWidget *active = manager.terminalView(second);
    // Waits for the shell's first output, so the picture saved below shows a terminal with text in
    // it.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !active->screenText().isEmpty(); }));
    ASSERT_EQ(container.tabBar()->tabs().size(), 2);
    EXPECT_EQ(container.tabBar()->tabs()[1]->state().title, QStringLiteral("Terminal 2"));
    EXPECT_TRUE(active->isVisible());
    EXPECT_FALSE(manager.terminalView(first)->isVisible());
    EXPECT_EQ(QFontInfo(active->terminalFont()).pixelSize(), 13) << "13 points, drawn at 13 pixels";
    container.grab().save(QDir(quorvel::testing::binaryDir()).filePath(QStringLiteral("TerminalTabContainer.png")));

    // A close button shows only on the tab under the pointer.
    ChatThreadTabBar *bar = container.tabBar();
    ChatThreadTab *secondTab = bar->tabs()[1];
    // The pointer's arrival is sent by hand, since no real mouse moves in a test. The three points
    // are the same spot within the tab, the window and the screen.
    QEnterEvent enter(QPointF(4, 4), secondTab->mapTo(&container, QPointF(4, 4)), secondTab->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(secondTab, &enter);
    EXPECT_FALSE(bar->tabs()[0]->closeButton()->isVisible());
    EXPECT_TRUE(secondTab->closeButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(secondTab, &leave);
    EXPECT_FALSE(secondTab->closeButton()->isVisible());

    // Taken before the close, because the session is gone afterwards.
    const pid_t pid = active->session()->process().pid();
    // Calls the header's action directly, so no confirmation box opens. The last test goes through
    // the button and its question.
    container.header().actions.onClose(second);
    EXPECT_EQ(manager.terminalView(second), nullptr);
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(container.tabBar()->tabs().size(), 1);
    // With the active tab closed, the remaining one must come to the front by itself.
    EXPECT_TRUE(manager.terminalView(first)->isVisible());
}

TEST(TerminalTabContainer, compactHeaderDrivesTheTabsThroughTheChipWithTheSmallerFont)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    editor::TerminalInstanceManager manager(shellServices());
    TerminalTabStore store;
    const QUuid first = *store.createTab();
    quorvel::testing::ScratchDir folder;
    TerminalTabContainer container(store, manager, folder.path(), TerminalTabHeaderVariant::compact);
    container.resize(480, 240);
    container.show();
    // The compact header has a chip with a popover in place of the tab bar, so the strip is absent
    // here.
    ASSERT_EQ(container.tabBar(), nullptr);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return manager.terminalView(first) != nullptr; }));
    EXPECT_EQ(QFontInfo(manager.terminalView(first)->terminalFont()).pixelSize(), 11);
    EXPECT_EQ(container.chip()->titleText(), QStringLiteral("Terminal 1"));

    container.chip()->click();
    ASSERT_TRUE(container.chip()->isPopoverShown());
    container.chip()->popover()->newThreadRow()->click();
    EXPECT_FALSE(container.chip()->isPopoverShown());
    ASSERT_EQ(store.tabs().size(), 2);
    EXPECT_EQ(container.chip()->titleText(), QStringLiteral("Terminal 2"));
    EXPECT_EQ(container.chip()->countText(), QStringLiteral("2"));
    // No events are processed between the click and this check. The folder is already prepared, so
    // the new tab need not wait for anything.
    EXPECT_NE(manager.terminalView(store.tabs()[1].id), nullptr) << "the first new tab starts its terminal at once";

    // createTab() gives an empty result at the limit, which ends the loop: two tabs exist, six
    // more are made, and the next call fails at eight.
    while (store.createTab()) {
    }
    container.chip()->click();
    EXPECT_FALSE(container.chip()->popover()->newThreadRow()->isEnabled());
    EXPECT_EQ(container.chip()->popover()->newThreadRow()->toolTip(), QStringLiteral("Terminal tab limit reached (8)"));
    // The first row belongs to the first tab, and picking it makes that tab active in the store,
    // although the limit still blocks new ones.
    container.chip()->popover()->rows()[0]->click();
    EXPECT_EQ(store.activeTabId(), first);
}

TEST(TerminalTabContainer, showsTheNotInstalledNoticeAndDropsAStaleInstallationResult)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    // Declared before the manager, whose service refers to it, so that it is still there when the
    // manager ends.
    HeldResolver held;
    editor::TerminalInstanceManager::Services services = shellServices();
    services.resolveExecutable = [&held](Agent agent) { return held.resolve(agent); };
    editor::TerminalInstanceManager manager(services);
    TerminalTabStore store;
    store.createTab();
    quorvel::testing::ScratchDir folder;
    TerminalTabContainer container(store, manager, folder.path(), TerminalTabHeaderVariant::fullWidth);
    container.show();
    // From here on the Codex lookup is known to be blocked inside the resolver, so the switch to
    // the shell surely overtakes it.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return held.askedCount() == 1; }));
    EXPECT_EQ(container.agentInstallStatus().kind, Kind::unknown) << "an unknown status blocks nothing";

    // The user switches to the shell while the lookup for Codex still runs.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    container.refresh();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.agentInstallStatus().kind == Kind::noCheckNeeded; }));
    // Lets the overtaken lookup answer "not found". Were that answer accepted, the notice would
    // cover the shell's terminal.
    held.release();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::terminals; }));
    // That something does not happen cannot be waited for, so a fixed number of event rounds gives
    // the late answer its chance to land first.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(container.agentInstallStatus().kind, Kind::noCheckNeeded) << "the Codex answer came too late to count";

    // The resolver has been open since the release, so this lookup is answered without waiting and
    // the notice follows.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    container.refresh();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::notInstalled; }));
    EXPECT_EQ(container.notInstalledTitle(), QStringLiteral("`codex` is not installed"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(container.agentInstallStatus(), (editor::TerminalInstanceManager::AgentInstallStatus{Kind::notInstalled, QStringLiteral("codex")}));
    EXPECT_NE(manager.terminalView(store.tabs()[0].id), nullptr) << "the running terminal keeps running behind the notice";
    container.grab().save(QDir(quorvel::testing::binaryDir()).filePath(QStringLiteral("TerminalTabContainerNotInstalled.png")));

    // Shown again, the container checks anew: the old notice is gone while the lookup runs.
    held.hold();
    // Compared with a count taken just before, because the setting and refresh() may each have
    // caused lookups by now.
    const qsizetype asked = held.askedCount();
    container.hide();
    container.show();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return held.askedCount() > asked; }));
    // The finding from before the container was hidden must not survive: until the held lookup
    // answers, the terminals page is back.
    EXPECT_EQ(container.agentInstallStatus().kind, Kind::unknown);
    EXPECT_EQ(container.mainArea(), TerminalTabContainer::MainArea::terminals);
    held.release();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::notInstalled; }));
}

TEST(TerminalTabContainer, aContainerClosedWhileItsCheckAndPreparationWaitLeavesThePreparationToTheManager)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    HeldResolver held;
    const OneShot<> environmentMade;
    editor::TerminalInstanceManager::Services services = shellServices();
    services.resolveExecutable = [&held](Agent agent) { return held.resolve(agent); };
    // The environment stays unfinished until the test resumes its own copy, which keeps the
    // preparation open for as long as the test wants.
    services.ensureWorkspacePythonVenv = [environmentMade](const QString &) -> QCoro::Task<> { co_await environmentMade; };
    editor::TerminalInstanceManager manager(services);
    TerminalTabStore store;
    store.createTab();
    quorvel::testing::ScratchDir folder;
    std::mutex logged;
    QStringList warnings;
    LogSink::install([&](LogSink::Level level, const QString &, const QString &message) {
        // Messages can come from background threads, so the list is changed and read only under
        // this mutex.
        const std::lock_guard lock(logged);
        if (level >= LogSink::Level::warning)
            warnings.append(message);
    });

    auto container = std::make_unique<TerminalTabContainer>(store, manager, folder.path(), TerminalTabHeaderVariant::fullWidth);
    // The guarded pointer turns null when the page is destroyed, which shows below that the page
    // went with its container.
    const QPointer<QWidget> placeholder(container->findChild<QStackedLayout *>()->currentWidget());
    container->show();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return held.askedCount() == 1; })) << "the check waits";
    EXPECT_EQ(container->mainArea(), TerminalTabContainer::MainArea::preparing) << "the preparation waits";
    // Destroyed with two answers still due: the program lookup is blocked in its thread, and the
    // preparation waits for the environment.
    container.reset();
    EXPECT_TRUE(placeholder.isNull());

    // The answers come after the container: the manager's preparation lands, nothing else runs.
    held.release();
    environmentMade.resume();
    // Can become true only if the preparation belongs to the manager. One tied to the container
    // would have ended with it.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return manager.isWorkspacePrepared(folder.path()); }));
    // Further rounds, so that anything still aimed at the destroyed container would run and show
    // up as a warning or a terminal.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    LogSink::install({});
    EXPECT_EQ(manager.terminalView(store.tabs()[0].id), nullptr) << "no terminal is made for the closed container";
    const std::lock_guard lock(logged);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// The agent changed in Settings, with nothing else touching the panel: the panel checks the new
// agent and, with it missing, shows the notice; switching back shows the running terminal again.
TEST(TerminalTabContainer, followsTheAgentSettingWithoutBeingAsked)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    editor::TerminalInstanceManager::Services services = shellServices();
    // No program is ever found, yet the shell still gets its terminals page, since the shell needs
    // no such check.
    services.resolveExecutable = [](Agent) -> std::optional<QString> { return std::nullopt; };
    editor::TerminalInstanceManager manager(services);
    TerminalTabStore store;
    store.createTab();
    quorvel::testing::ScratchDir folder;
    TerminalTabContainer container(store, manager, folder.path(), TerminalTabHeaderVariant::fullWidth);
    container.show();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::terminals; }));

    // This test never calls refresh(), so the page can change only if the container notices the
    // setting itself.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::notInstalled; }));
    EXPECT_EQ(container.notInstalledTitle(), QStringLiteral("`codex` is not installed"));

    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::terminals; }));
    EXPECT_EQ(container.agentInstallStatus().kind, Kind::noCheckNeeded);
}

TEST(TerminalTabContainer, waitsWithoutPreparingWhileTheFolderIsMissing)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    // Atomic because the step may run on another thread than the one checking the count.
    std::atomic<int> prepared{0};
    editor::TerminalInstanceManager::Services services = shellServices();
    services.prepareWorkspaceStep = [&prepared](Agent, const QString &) { ++prepared; };
    editor::TerminalInstanceManager manager(services);
    TerminalTabStore store;
    store.createTab();
    quorvel::testing::ScratchDir scratch;
    // Only the path is made up here. The folder itself does not exist until mkpath() below.
    const QString folder = QDir(scratch.path()).filePath(QStringLiteral("later"));
    TerminalTabContainer container(store, manager, folder, TerminalTabHeaderVariant::fullWidth);
    container.show();
    // Enough event rounds for a preparation to start if the container wrongly tried one. The count
    // must still be 0 afterwards.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(container.mainArea(), TerminalTabContainer::MainArea::preparing);
    EXPECT_EQ(prepared, 0);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Makes the container look at the folder again, now that it exists. The preparation then runs
    // exactly once.
    container.refresh();
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == TerminalTabContainer::MainArea::terminals; }));
    EXPECT_EQ(prepared, 1);
}

// The placeholder and the notice show every word of their texts at any panel size: a headline
// stays on one line where the panel has room for it, a longer text breaks into lines (the
// preparing one at most 320 points wide), and no line is cut off; the preparing page turns the
// regular-size spinner.
TEST(TerminalTabContainer, thePlaceholderAndTheNoticeShowTheirTextsWholeAtEverySize)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::claude);
    editor::TerminalInstanceManager::Services services = shellServices();
    // The agent is missing in every case, so the folder alone picks the page: a missing folder
    // keeps the preparing page up, an existing one leads to the notice.
    services.resolveExecutable = [](Agent) -> std::optional<QString> { return std::nullopt; };
    editor::TerminalInstanceManager manager(services);
    TerminalTabStore store;
    store.createTab();
    quorvel::testing::ScratchDir scratch;
    // One page at one panel size. The name goes into the trace, so a failure tells which
    // combination broke.
    struct Case {
        const char *name;
        QString folder;
        TerminalTabContainer::MainArea page;
        QSize size;
    };
    const QString missing = QDir(scratch.path()).filePath(QStringLiteral("not yet"));
    const Case cases[] = {
        {"preparing, 600 x 360", missing, TerminalTabContainer::MainArea::preparing, {600, 360}},
        {"preparing, 1200 x 800", missing, TerminalTabContainer::MainArea::preparing, {1200, 800}},
        {"preparing, 240 x 360", missing, TerminalTabContainer::MainArea::preparing, {240, 360}},
        {"not installed, 600 x 360", scratch.path(), TerminalTabContainer::MainArea::notInstalled, {600, 360}},
        {"not installed, 1200 x 800", scratch.path(), TerminalTabContainer::MainArea::notInstalled, {1200, 800}},
        {"not installed, 240 x 360", scratch.path(), TerminalTabContainer::MainArea::notInstalled, {240, 360}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalTabContainer container(store, manager, c.folder, TerminalTabHeaderVariant::fullWidth);
        container.resize(c.size);
        container.show();
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return container.mainArea() == c.page; }));
        // Fetched only after the wanted page is up, because the layout's current widget changes
        // with the page.
        QWidget *page = container.findChild<QStackedLayout *>()->currentWidget();
        // A page can be current before it is laid out, and label sizes mean nothing until it has
        // the panel's width.
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return page->isVisible() && page->width() == c.size.width(); }));
        QCoreApplication::processEvents();
        int texts = 0;
        for (QLabel *label : page->findChildren<QLabel *>()) {
            // Hidden or empty labels show nothing to the user, so they are neither measured nor
            // counted.
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++texts;
            SCOPED_TRACE(label->text().toStdString());
            // The label's own rectangle is moved into the page's coordinates, as it may sit inside
            // nested widgets.
            const QRect inPage(label->mapTo(page, QPoint(0, 0)), label->size());
            EXPECT_TRUE(page->rect().contains(inPage)) << "the text reaches past the page";
            // Compares the height the label got with the height its text needs once broken at the
            // label's width.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the text's last lines are cut off";
            const int lineHeight = QFontMetrics(label->font()).lineSpacing();
            // Bold type marks a headline. In the 240-wide cases it may break, so the one-line rule
            // applies only from 600 up.
            if (label->font().bold() && c.size.width() >= 600) {
                // With a line spacing of 20, for example, one line needs about 20 and passes,
                // while two need 40 and fail.
                EXPECT_LT(label->heightForWidth(label->width()), 2 * lineHeight) << "a headline broken though the panel has room";
            }
            if (label->text().startsWith(QStringLiteral("The terminal will appear"))) {
                EXPECT_LE(label->width(), 320);
                // In a wide panel the text must also use its room, so its width lies between 300
                // and 320. At 240 only the upper bound applies.
                if (c.size.width() >= 600) {
                    EXPECT_GE(label->width(), 300) << "the explanation takes its room";
                }
            }
        }
        // The loop checks just the labels it finds, so the count catches a text that is missing
        // altogether: two while preparing, three on the notice.
        EXPECT_EQ(texts, c.page == TerminalTabContainer::MainArea::preparing ? 2 : 3);
        if (c.page == TerminalTabContainer::MainArea::preparing) {
            const QList<SpinnerView *> spinners = page->findChildren<SpinnerView *>();
            ASSERT_EQ(spinners.size(), 1);
            EXPECT_EQ(spinners.first()->size(), QSize(32, 32));
            EXPECT_TRUE(page->findChildren<QProgressBar *>().isEmpty());
        }
    }
}

TEST(TerminalTabContainer, fullWidthStripReordersClosesAndRenamesThroughTheThreadTabBar)
{
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    editor::TerminalInstanceManager manager(shellServices());
    TerminalTabStore store;
    const QUuid first = *store.createTab();
    const QUuid second = *store.createTab();
    const QUuid third = *store.createTab();
    // This test looks at the strip and the store and at no terminal, so it gives no folder.
    TerminalTabContainer container(store, manager, QString(), TerminalTabHeaderVariant::fullWidth);
    container.resize(640, 200);
    container.show();
    ChatThreadTabBar *bar = container.tabBar();
    ASSERT_TRUE(bar);

    // Dragging the first tab past the second's midpoint moves it in the store.
    const double pastSecond = bar->tabFrames().value(second).center().x() - bar->tabFrames().value(first).center().x() + 1;
    {
        // The distance is the gap between the two tabs' centres plus one: with centres at 50 and
        // 150 it would be 101. The block ends the driver before the results are checked.
        quorvel::testing::TabDragDriver drag(*bar, first);
        drag.moveBy(pastSecond);
        drag.release(pastSecond);
    }
    ASSERT_EQ(store.tabs().size(), 3);
    EXPECT_EQ(store.tabs()[0].id, second);
    EXPECT_EQ(store.tabs()[1].id, first);
    // The title stays with its tab, so the moved one is still "Terminal 1" in second place.
    EXPECT_EQ(bar->tabs()[1]->state().title, QStringLiteral("Terminal 1"));
    // A drag may change the cursor for the whole application, and none of that may be left after
    // the release.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The close button asks first; confirming closes the tab.
    QTimer::singleShot(0, [] {
        // Queued before the click, because the click does not return while the box is open. The
        // timer fires in the box's own event loop and answers it from there.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        box->button(QMessageBox::Close)->click();
    });
    ChatThreadTab *thirdTab = bar->tab(third);
    // The button shows only on the tab under the pointer, so the pointer has to arrive before it
    // can be clicked.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), thirdTab->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(thirdTab, &enter);
    ASSERT_TRUE(thirdTab->closeButton() && thirdTab->closeButton()->isVisible());
    thirdTab->closeButton()->click();
    ASSERT_EQ(store.tabs().size(), 2);
    EXPECT_EQ(bar->tab(third), nullptr);

    // "Rename" from the tab's menu asks for the title.
    QTimer::singleShot(0, [] {
        // Runs while trigger() below is still waiting in the dialog, so the dialog can only be
        // examined and answered here.
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(dialog->okButtonText(), QStringLiteral("Rename"));
        EXPECT_EQ(dialog->cancelButtonText(), QStringLiteral("Cancel"));
        auto *field = dialog->findChild<QLineEdit *>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
        // The second tab now stands first in the strip, yet the dialog must offer its own title
        // and not one taken from its position.
        EXPECT_EQ(dialog->textValue(), QStringLiteral("Terminal 2")) << "the field starts with the tab's title";
        dialog->setTextValue(QStringLiteral("Renders"));
        dialog->accept();
    });
    QMenu menu;
    // The menu is filled and its action triggered without popping it up, which spares the test
    // another event loop to answer.
    bar->tab(second)->fillMenu(menu);
    ASSERT_EQ(menu.actions().first()->text(), QStringLiteral("Rename"));
    menu.actions().first()->trigger();
    // Index 0 is the second tab since the drag, so the new title must be found there, and the
    // strip must show it as well.
    EXPECT_EQ(store.tabs()[0].title, QStringLiteral("Renders"));
    EXPECT_EQ(bar->tab(second)->state().title, QStringLiteral("Renders"));
}
