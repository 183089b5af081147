/*
 * Shows the tab strip and terminal views for the tabs of a TerminalTabStore. User actions go
 * through m_header and its callbacks to the store, and the store's changed signal leads back to
 * refresh(), which rebuilds the strip from a new snapshot. Terminal views come from the
 * TerminalInstanceManager and are shown only once the working directory exists and its workspace
 * is prepared; until then a placeholder is visible. Requests that need an answer are left pending
 * in m_header and settled by confirmPending().
 */
#include "Quorvel/editor/terminal/TerminalTabContainer.h"

#include "Quorvel/editor/terminal/TerminalInstanceManager.h"
#include "Quorvel/editor/terminal/TerminalTabStore.h"
#include "platform/terminal/widget/TerminalWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

TerminalTabContainer::TerminalTabContainer(TerminalTabStore &store, editor::TerminalInstanceManager &manager,
                                           QString workingDirectory, TerminalTabHeaderVariant variant, QWidget *parent)
    : QWidget(parent), m_store(store), m_manager(manager), m_workingDirectory(std::move(workingDirectory)), m_variant(variant)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *strip = new QHBoxLayout;
    m_tabBar = new QTabBar;
    m_tabBar->setMovable(variant == TerminalTabHeaderVariant::fullWidth);
    m_tabBar->setExpanding(false);
    m_tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_newTab = new QToolButton;
    m_newTab->setText(QStringLiteral("+"));
    strip->addWidget(m_tabBar, 1);
    strip->addWidget(m_newTab);
    layout->addLayout(strip);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    // Two stacks are nested: m_pages switches between the placeholder and the terminals, while the
    // layout inside m_terminals switches between the views of the tabs.
    m_pages = new QStackedLayout;
    auto *placeholderLabel = new QLabel(QStringLiteral("Preparing terminal workspace…\n\nThe terminal will appear once the project workspace is ready."));
    placeholderLabel->setAlignment(Qt::AlignCenter);
    placeholderLabel->setWordWrap(true);
    m_placeholder = placeholderLabel;
    m_terminals = new QWidget;
    m_terminals->setLayout(new QStackedLayout);
    m_pages->addWidget(m_placeholder);
    m_pages->addWidget(m_terminals);
    layout->addLayout(m_pages, 1);

    // The comparison with activeId ignores a change to the tab the store already has active.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_header.actions.items.size() && m_header.actions.items[index].id != m_header.actions.activeId)
            m_header.actions.onSelect(m_header.actions.items[index].id);
    });
    // The items still have the order of the last refresh, so both indices are looked up in it:
    // with tabs A, B, C, a move from 0 to 1 passes A as the dragged tab and B as the target.
    connect(m_tabBar, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (from < m_header.actions.items.size() && to < m_header.actions.items.size())
            m_header.actions.onMovePreview(m_header.actions.items[from].id, m_header.actions.items[to].id);
    });
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, [this](int index) {
        m_header.requestClose(m_header.actions.items[index].id);
        confirmPending();
    });
    connect(m_tabBar, &QTabBar::customContextMenuRequested, this,
            [this](const QPoint &position) { showTabMenu(m_tabBar->tabAt(position), m_tabBar->mapToGlobal(position)); });
    connect(m_newTab, &QToolButton::clicked, this, [this] { m_header.actions.onNew(); });
    connect(&m_store, &TerminalTabStore::changed, this, &TerminalTabContainer::refresh);
    // Fills the strip at once, without waiting for the store's first change.
    refresh();
}

// The views came from the manager. Unparenting them here keeps the QWidget destructor from
// deleting them along with m_terminals. They are its direct children because adding them to its
// layout reparented them.
TerminalTabContainer::~TerminalTabContainer()
{
    for (TerminalWidget *view : m_terminals->findChildren<TerminalWidget *>(Qt::FindDirectChildrenOnly))
        view->setParent(nullptr);
}

// Takes a snapshot of the store's tabs and active id, together with callbacks that act on the live
// store. The snapshot ages with each store change, so refresh() makes a new one.
TabHeaderActions TerminalTabContainer::makeActions()
{
    TabHeaderActions actions;
    actions.items = m_store.chromeItems();
    actions.activeId = m_store.activeTabId();
    actions.canCreate = m_store.tabs().size() < TerminalTabStore::tabLimit;
    actions.limitReachedText = QStringLiteral("Terminal tab limit reached (") + QString::number(TerminalTabStore::tabLimit) + QLatin1Char(')');
    actions.onSelect = [this](const QUuid &id) { m_store.switchToTab(id); };
    actions.onNew = [this] { m_store.createTab(); };
    // The terminal is discarded only when closeTab() returns true, so a tab the store keeps does
    // not lose its terminal. The batch variants below discard just the ids the store returns.
    actions.onClose = [this](const QUuid &id) {
        if (m_store.closeTab(id))
            discard(id);
    };
    actions.onCloseOthers = [this](const QUuid &id) {
        for (const QUuid &closed : m_store.closeOtherTabs(id))
            discard(closed);
    };
    actions.onCloseToRight = [this](const QUuid &id) {
        for (const QUuid &closed : m_store.closeTabsToRight(id))
            discard(closed);
    };
    actions.onRename = [this](const QUuid &id, const QString &title) { m_store.renameTab(id, title); };
    actions.onMovePreview = [this](const QUuid &dragged, const QUuid &target) { m_store.moveTab(dragged, target); };
    // Each preview step has already moved the tab in the store, so nothing is left to commit.
    actions.onCommitMove = [] {};
    return actions;
}

void TerminalTabContainer::discard(const QUuid &tab)
{
    m_manager.discardTerminal(tab);
}

void TerminalTabContainer::refresh()
{
    m_header.actions = makeActions();
    // Emptying and refilling the bar changes its current tab several times. Unblocked,
    // currentChanged would make the store switch to tabs that are only passed through, such as the
    // first one added.
    const QSignalBlocker blocker(m_tabBar);
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    for (const auto &item : std::as_const(m_header.actions.items)) {
        const int index = m_tabBar->addTab(item.title);
        if (item.id == m_header.actions.activeId)
            m_tabBar->setCurrentIndex(index);
    }
    m_tabBar->setTabsClosable(m_variant == TerminalTabHeaderVariant::fullWidth && m_header.canCloseTabs());
    m_newTab->setEnabled(m_header.actions.canCreate);
    m_newTab->setToolTip(m_header.newTabHelpText());

    // A directory that appears later is noticed at the next refresh.
    if (m_workingDirectory.isEmpty() || !QFileInfo(m_workingDirectory).isDir()) {
        m_pages->setCurrentWidget(m_placeholder);
        return;
    }
    if (!m_manager.isWorkspacePrepared(m_workingDirectory)) {
        m_pages->setCurrentWidget(m_placeholder);
        // Refreshes that arrive during preparation only keep the placeholder up and do not start a
        // second one.
        if (m_preparing)
            return;
        // Set before the coroutine starts, because it may finish within the call and clear the
        // flag. Set afterwards, the flag would then stay true and block any later preparation.
        m_preparing = true;
        QPointer<TerminalTabContainer> self(this);
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine frame while captures would go away with the lambda object when
        // refresh() returns. The QPointer becomes null if the container is destroyed during the
        // wait, and the rest is then skipped.
        auto run = [](QPointer<TerminalTabContainer> container, editor::TerminalInstanceManager *manager, QString folder) -> QCoro::Task<void> {
            co_await manager->prepareWorkspace(folder);
            if (container) {
                container->m_preparing = false;
                container->refresh();
            }
        };
        run(self, &m_manager, m_workingDirectory);
        return;
    }
    showTerminals();
}

void TerminalTabContainer::showTerminals()
{
    // The cast relies on the constructor having given m_terminals a QStackedLayout.
    auto *stack = static_cast<QStackedLayout *>(m_terminals->layout());
    for (const auto &tab : m_store.tabs()) {
        TerminalWidget *view = m_manager.terminalView(tab.id, m_workingDirectory, fontSize());
        if (!view)
            continue;
        // Adding the view to the stack also reparents it, so a view that is already here is not
        // added again on later refreshes.
        if (view->parentWidget() != m_terminals)
            stack->addWidget(view);
        // The font is set only when its size differs, so an ordinary refresh leaves it alone.
        if (view->terminalFont().pointSizeF() != fontSize()) {
            QFont font = view->terminalFont();
            font.setPointSizeF(fontSize());
            view->setTerminalFont(font);
        }
        // The active tab's view takes the keyboard focus each time this runs, not only when the
        // tab changes.
        if (m_store.activeTabId() == tab.id) {
            stack->setCurrentWidget(view);
            view->setFocus();
        }
    }
    m_pages->setCurrentWidget(m_terminals);
}

void TerminalTabContainer::showTabMenu(int index, const QPoint &position)
{
    // tabAt() gives -1 for a click beside the tabs, which opens no menu.
    if (index < 0 || index >= m_header.actions.items.size())
        return;
    // The actions hold the tab's id, not its index, because tabs may move or close while the menu
    // is open.
    const QUuid id = m_header.actions.items[index].id;
    QMenu menu;
    menu.addAction(QStringLiteral("Rename"), this, [this, id] {
        m_header.beginRename(id);
        confirmPending();
    });
    menu.addSeparator();
    QAction *close = menu.addAction(QStringLiteral("Close"), this, [this, id] {
        m_header.requestClose(id);
        confirmPending();
    });
    QAction *others = menu.addAction(QStringLiteral("Close Others"), this, [this, id] {
        m_header.requestCloseOthers(id);
        confirmPending();
    });
    QAction *right = menu.addAction(QStringLiteral("Close to the Right"), this, [this, id] {
        m_header.requestCloseToRight(id);
        confirmPending();
    });
    close->setEnabled(m_header.canCloseTabs());
    others->setEnabled(m_header.canCloseTabs());
    right->setEnabled(m_header.hasTabsRightOf(id));
    menu.exec(position);
}

// Asks about the one request pending in m_header and passes on the answer, a single close before a
// batch close before a rename. The dialogs block, so this returns after the user has answered.
void TerminalTabContainer::confirmPending()
{
    if (m_header.tabPendingDeletion) {
        // Cancel is the default button, so pressing Enter does not close the tab.
        const auto answer = QMessageBox::question(this, QString(), QStringLiteral("Close this tab?"),
                                                  QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel);
        answer == QMessageBox::Close ? m_header.confirmClose() : m_header.cancelClose();
    } else if (!m_header.tabsPendingBatchClose.isEmpty()) {
        QMessageBox box(QMessageBox::Question, QString(), m_header.batchCloseLabel, QMessageBox::Cancel, this);
        QPushButton *confirm = box.addButton(m_header.batchCloseButtonTitle(), QMessageBox::DestructiveRole);
        box.exec();
        // The confirm button is a custom one, so the clicked button is compared instead of the
        // result of exec(). Anything but that button cancels.
        box.clickedButton() == static_cast<QAbstractButton *>(confirm) ? m_header.confirmBatchClose() : m_header.cancelBatchClose();
    } else if (m_header.tabPendingRename) {
        bool accepted = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Rename"), QString(), QLineEdit::Normal, m_header.renameText, &accepted);
        // The accepted flag tells a cancelled dialog from one confirmed with empty text, as both
        // give an empty string.
        if (accepted) {
            m_header.renameText = text;
            m_header.commitRename();
        } else {
            m_header.cancelRename();
        }
    } else {
        // Also reached when a batch request found no tabs to close; cancelling ends that request
        // without a dialog.
        m_header.cancelBatchClose();
    }
}

} // namespace quorvel
