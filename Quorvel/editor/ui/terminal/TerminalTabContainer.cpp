/*
 * Builds a panel with a tab strip above three stacked pages (placeholder, notice, terminals) and
 * redraws it through refresh, which reads the tab store, the agent setting and the instance
 * manager afresh. The store's changed signal, a changed agent setting and the end of a preparation
 * or installation check lead back to refresh, so the handlers change the state and leave the
 * drawing to it. Close and rename requests from the strip first set a pending state in m_header;
 * confirmPending then asks the user, and the confirmed callback changes the store. The two
 * coroutines compare a key or a check number after waiting, so that an outdated result changes
 * nothing.
 */
#include "Quorvel/editor/ui/terminal/TerminalTabContainer.h"

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/terminal/TerminalFocusCoordinator.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/TextStyles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

using Agent = FeatureFlags::UserSettings::TerminalModeAgent;
using Kind = editor::TerminalInstanceManager::AgentInstallStatus::Kind;

// Compared with the key in the defaults notification. It has to equal the key the setting is
// written under, or a change from Settings would not redraw the panel.
constexpr const char *terminalModeAgentKey = "FeatureFlags.UserSettings.terminalModeAgent";

// The colour comes from a palette role instead of a fixed value, so a label takes the colours that
// makePlaceholderPage sets on its page. Plain text format keeps markup characters in a text
// literal.
QLabel *makeText(const QString &text, qreal pointSize, bool bold, QPalette::ColorRole role)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    setFontPixelSize(font, pointSize);
    font.setBold(bold);
    label->setFont(font);
    label->setForegroundRole(role);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A text of the placeholders: as wide as the page, or at most `maximumWidth`, centred, its lines
// broken where it is wider, so that no word is ever cut off.
QWidget *centredText(QLabel *label, int maximumWidth = QWIDGETSIZE_MAX)
{
    label->setMaximumWidth(maximumWidth);
    // Only the horizontal policy changes: the label's height still follows its width.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    // The stretches 1 : 1000 : 1 give the label nearly the whole row until its maximum width stops
    // it. In a row 1000 wide, a label limited to 320 leaves 680, which the two outer stretches
    // share as about 340 each.
    layout->addWidget(label, 1000);
    layout->addStretch(1);
    return row;
}

// Both placeholders sit on the default terminal background, so the panel does not flash.
QWidget *makePlaceholderPage(int spacing, const QList<QWidget *> &content)
{
    auto *page = new QWidget;
    // A plain child widget does not paint its own background, so without this the Window colour
    // set below would not show.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.10f, 0.11f, 0.13f, 1));
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.88f, 0.87f, 0.92f, 1));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgbF(0.60f, 0.60f, 0.66f, 1));
    page->setPalette(palette);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->addStretch(1);
    // A widget added without an alignment fills the column's width, which the texts need in order
    // to wrap and centre. The spinner is aligned instead, so it keeps its own width.
    for (QWidget *widget : content)
        column->addWidget(widget, 0, qobject_cast<SpinnerView *>(widget) ? Qt::AlignHCenter : Qt::Alignment());
    column->addStretch(1);
    return page;
}

} // namespace

// Widgets are built first, then the store and the settings are observed, and refresh runs last
// because it uses the strip, all three pages and m_seenAgent. The installation check is not
// started here but when the panel is first shown.
TerminalTabContainer::TerminalTabContainer(TerminalTabStore &store, editor::TerminalInstanceManager &manager,
                                           QString workingDirectory, TerminalTabHeaderVariant variant,
                                           TerminalFocusCoordinator *focusCoordinator, QWidget *parent)
    : QWidget(parent), m_store(store), m_manager(manager), m_workingDirectory(std::move(workingDirectory)), m_variant(variant),
      m_focusCoordinator(focusCoordinator)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *strip = new QHBoxLayout;
    strip->setSpacing(4);
    if (focusCoordinator)
        strip->addWidget(new TerminalFocusIndicator(*focusCoordinator), 0, Qt::AlignVCenter);
    if (variant == TerminalTabHeaderVariant::compact) {
        m_chip = new ChatThreadChip;
        strip->addWidget(m_chip, 1);
    } else {
        // The chat's thread tab bar, fed with the terminal tabs: one strip code for both.
        m_tabBar = new ChatThreadTabBar;
        // The handlers are set once, while refreshStrip replaces m_header.actions on each refresh.
        // They therefore look the callback up at the time of the drag instead of keeping a copy.
        m_tabBar->onMoveThreadPreview = [this](const QUuid &dragged, const QUuid &target) {
            if (m_header.actions.onMovePreview)
                m_header.actions.onMovePreview(dragged, target);
        };
        m_tabBar->onCommitThreadMove = [this] {
            if (m_header.actions.onCommitMove)
                m_header.actions.onCommitMove();
        };
        strip->addWidget(m_tabBar, 1);
    }
    layout->addLayout(strip);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    m_pages = new QStackedLayout;
    // The regular-size spinner, in the page's secondary colour.
    auto *progress = new SpinnerView(32, QColor::fromRgbF(0.60f, 0.60f, 0.66f, 1));
    auto *explanation = centredText(makeText(QStringLiteral("The terminal will appear once the project workspace is ready."), 11,
                                             false, QPalette::PlaceholderText),
                                    320);
    m_placeholder = makePlaceholderPage(
        14, {progress, centredText(makeText(QStringLiteral("Preparing terminal workspace…"), 13, true, QPalette::WindowText)),
             explanation});
    m_notInstalled = makeNotice(m_notInstalledTitle);
    m_terminals = new QWidget;
    m_terminals->setLayout(new QStackedLayout);
    // The first widget added to a stacked layout becomes its current one, so the panel starts on
    // the placeholder.
    m_pages->addWidget(m_placeholder);
    m_pages->addWidget(m_notInstalled);
    m_pages->addWidget(m_terminals);
    layout->addLayout(m_pages, 1);

    // Recorded before the first refresh, so that refresh sees no change of agent and leaves the
    // first check to showEvent.
    m_seenAgent = FeatureFlags::UserSettings::terminalModeAgent();
    connect(&m_store, &TerminalTabStore::changed, this, &TerminalTabContainer::refresh);
    // The agent setting as the view sees it: a change from Settings redraws the panel, with a new
    // installation check, on the panel's own thread after the write.
    m_settingObserver = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification,
        [self = QPointer<TerminalTabContainer>(this)](const QString &, const QVariantMap &userInfo) {
            if (userInfo.value(QStringLiteral("key")).toString() != QLatin1String(terminalModeAgentKey))
                return;
            // The call is queued to the application object's thread and runs after the
            // notification has returned. The panel may be gone by then, which the QPointer turns
            // into a no-op.
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self)
                        self->refresh();
                },
                Qt::QueuedConnection);
        },
        this);
    refresh();
}

TerminalTabContainer::~TerminalTabContainer()
{
    // The observer is registered with the notification center, not with Qt's connections, so it
    // has to be removed by hand.
    NotificationCenter::defaultCenter().removeObserver(m_settingObserver);
    // A widget deletes its children, so the terminals are detached before m_terminals goes. Only
    // direct children are taken: widgets nested inside a terminal stay with it.
    for (TerminalWidget *view : m_terminals->findChildren<TerminalWidget *>(Qt::FindDirectChildrenOnly))
        view->setParent(nullptr);
}

// Builds the notice page and hands its title label back through the reference. The label starts
// empty; refresh fills it once a check has named the agent.
QWidget *TerminalTabContainer::makeNotice(QLabel *&title)
{
    auto *symbol = makeText(QStringLiteral("⚠"), 36, false, QPalette::WindowText);
    QPalette orange = symbol->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
    symbol->setPalette(orange);
    title = makeText(QString(), 13, true, QPalette::WindowText);
    // Overrides the plain format from makeText, because refresh sets the title with a code tag
    // around the agent's name.
    title->setTextFormat(Qt::RichText);
    return makePlaceholderPage(16, {symbol, centredText(title),
                                    centredText(makeText(QStringLiteral("Install it and restart, or switch to a different agent in Settings."),
                                                         11, false, QPalette::PlaceholderText))});
}

// Derived from the page on show, so there is no second state to keep in step. A missing working
// directory also reports preparing, since it uses the same placeholder.
TerminalTabContainer::MainArea TerminalTabContainer::mainArea() const
{
    if (m_pages->currentWidget() == m_terminals)
        return MainArea::terminals;
    return m_pages->currentWidget() == m_notInstalled ? MainArea::notInstalled : MainArea::preparing;
}

QString TerminalTabContainer::notInstalledTitle() const
{
    return mainArea() == MainArea::notInstalled ? QLatin1Char('`') + m_agentInstallStatus.agentName + QStringLiteral("` is not installed")
                                                : QString();
}

TabHeaderActions TerminalTabContainer::makeActions()
{
    TabHeaderActions actions;
    actions.items = m_store.chromeItems();
    actions.activeId = m_store.activeTabId();
    // With a limit of 8, seven tabs still allow a new one and eight do not. This matches the test
    // in createTab.
    actions.canCreate = m_store.tabs().size() < TerminalTabStore::tabLimit;
    actions.limitReachedText = QStringLiteral("Terminal tab limit reached (") + QString::number(TerminalTabStore::tabLimit) + QLatin1Char(')');
    actions.onSelect = [this](const QUuid &id) { m_store.switchToTab(id); };
    actions.onNew = [this] { m_store.createTab(); };
    // closeTab returns nothing when it refuses, as for the last tab or an unknown id, and the
    // terminal then stays. When discard runs, the store no longer lists the tab, so a later
    // refresh will not ask the manager for its terminal again.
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
    // Each preview step has already moved the tab in the store, so the drop has nothing left to
    // apply.
    actions.onCommitMove = [] {};
    return actions;
}

ChatThreadStripInputs TerminalTabContainer::stripInputs()
{
    // The strip's widgets report requests; the header confirms them before anything closes.
    auto request = [this](void (TerminalTabHeaderState::*step)(const QUuid &)) {
        // Captures the member pointer by value, since the enclosing helper is gone when the strip
        // calls this. For tabs A, B and C, closing the others of B makes A and C pending, and
        // confirmPending then offers "Close 2 tabs".
        return [this, step](const QUuid &id) {
            (m_header.*step)(id);
            confirmPending();
        };
    };
    ChatThreadStripInputs inputs;
    // Read from m_header.actions, so refreshStrip has to renew the actions before it calls this.
    // Selecting and creating go straight to the store, while closing and renaming pass through a
    // confirmation.
    inputs.threads = m_header.actions.items;
    inputs.activeThreadId = m_header.actions.activeId;
    inputs.onSelectThread = m_header.actions.onSelect;
    inputs.onNewThread = m_header.actions.onNew;
    inputs.isNewThreadEnabled = m_header.actions.canCreate;
    inputs.newThreadHelpText = m_header.newTabHelpText();
    inputs.onCloseThread = request(&TerminalTabHeaderState::requestClose);
    inputs.onCloseOthers = request(&TerminalTabHeaderState::requestCloseOthers);
    inputs.onCloseToRight = request(&TerminalTabHeaderState::requestCloseToRight);
    inputs.onRenameThread = request(&TerminalTabHeaderState::beginRename);
    return inputs;
}

void TerminalTabContainer::discard(const QUuid &tab)
{
    m_manager.discardTerminal(tab);
}

void TerminalTabContainer::refreshStrip()
{
    m_header.actions = makeActions();
    // The constructor creates either the chip or the tab bar, so without a chip the tab bar
    // exists.
    if (m_chip) {
        m_chip->setInputs(stripInputs());
        return;
    }
    m_tabBar->setInputs(stripInputs());
}

void TerminalTabContainer::refresh()
{
    refreshStrip();
    const Agent agent = FeatureFlags::UserSettings::terminalModeAgent();
    // Runs before the page is chosen: the new check resets the install status, so the previous
    // agent's notice is not shown for the new one.
    if (m_seenAgent != agent) {
        m_seenAgent = agent;
        refreshAgentInstallStatus();
    }

    // A directory that is unset or no longer exists counts as no folder. The placeholder then
    // shows without starting a preparation, and the path is tested again at the next refresh.
    const QString folder = !m_workingDirectory.isEmpty() && QFileInfo::exists(m_workingDirectory) ? m_workingDirectory : QString();
    if (folder.isEmpty()) {
        m_pages->setCurrentWidget(m_placeholder);
    } else if (m_agentInstallStatus.kind == Kind::notInstalled) {
        // The name is escaped because the label renders rich text; a "<" in it would otherwise be
        // read as markup.
        m_notInstalledTitle->setText(QStringLiteral("<code>") + m_agentInstallStatus.agentName.toHtmlEscaped()
                                     + QStringLiteral("</code> is not installed"));
        m_pages->setCurrentWidget(m_notInstalled);
    } else if (m_manager.isWorkspacePrepared(folder)) {
        showTerminals(folder);
    } else {
        m_pages->setCurrentWidget(m_placeholder);
        startPreparation(folder);
    }
}

void TerminalTabContainer::startPreparation(const QString &folder)
{
    // The key joins agent and folder, so switching the agent during a preparation starts another
    // one. m_seenAgent holds a value here because refresh sets it before calling this.
    const QString key = editor::TerminalInstanceManager::workspaceKey(*m_seenAgent, folder);
    // Refreshes are frequent, one for each tab change, and must not start a second wait for the
    // same preparation.
    if (m_preparingKey == key)
        return;
    m_preparingKey = key;
    m_tasks.start([this, folder, key] { return runPreparation(folder, key); });
}

// The parameters are taken by value: they are copied into the coroutine's frame and stay valid
// after the caller has returned.
QCoro::Task<> TerminalTabContainer::runPreparation(QString folder, QString key)
{
    // The preparation is the manager's, which outlives the container: one that goes only stops waiting.
    QCoro::Task<> preparing = unlessCancelled(m_manager.prepareWorkspace(folder), m_tasks.token());
    co_await std::move(preparing);
    // A different key means that another preparation has begun meanwhile. This one leaves without
    // clearing the key, which belongs to the newer wait.
    if (m_tasks.token().isCancelled() || m_preparingKey != key)
        co_return;
    // Cleared before the refresh, because startPreparation ignores a key that is still marked as
    // being prepared.
    m_preparingKey.clear();
    refresh();
}

void TerminalTabContainer::refreshAgentInstallStatus()
{
    const Agent agent = FeatureFlags::UserSettings::terminalModeAgent();
    // The number identifies this check. If check 3 is waiting when the agent changes, the next one
    // gets 4, and the answer to 3 no longer matches m_installCheck.
    const int check = ++m_installCheck;
    m_installCheckStarted = true;
    m_agentInstallStatus = {};
    m_tasks.start([this, check, agent] { return runInstallCheck(check, agent); });
}

QCoro::Task<> TerminalTabContainer::runInstallCheck(int check, Agent agent)
{
    QCoro::Task<AgentInstallStatus> checking = unlessCancelled(m_manager.checkAgentInstallation(agent), m_tasks.token());
    const AgentInstallStatus status = co_await std::move(checking);
    // A newer check, the container leaving the screen or a changed setting drops the answer.
    if (m_tasks.token().isCancelled() || m_installCheck != check || FeatureFlags::UserSettings::terminalModeAgent() != agent)
        co_return;
    m_agentInstallStatus = status;
    refresh();
}

void TerminalTabContainer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is already set if a refresh started a check for a changed agent while the panel was
    // hidden; that check then serves this show as well.
    if (!m_installCheckStarted) {
        // Updated first, so that the refresh below finds no difference and does not start a second
        // check.
        m_seenAgent = FeatureFlags::UserSettings::terminalModeAgent();
        refreshAgentInstallStatus();
        // The status the check starts from is unknown: an earlier notice is not the answer.
        refresh();
    }
}

void TerminalTabContainer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Makes the number of a waiting check stale, so its answer is dropped; clearing the flag lets
    // the next show ask again.
    ++m_installCheck;
    m_installCheckStarted = false;
}

void TerminalTabContainer::showTerminals(const QString &folder)
{
    auto *stack = static_cast<QStackedLayout *>(m_terminals->layout());
    // Goes through all tabs, not just the active one, so the terminals behind it are created and
    // kept at the right font size too.
    for (const auto &tab : m_store.tabs()) {
        TerminalWidget *view = m_manager.terminalView(tab.id, folder, fontSize());
        if (!view)
            continue;
        // Adding a view to the stack makes it a child of m_terminals, so later refreshes skip this
        // step for it.
        if (view->parentWidget() != m_terminals)
            stack->addWidget(view);
        QFont sized = view->terminalFont();
        setFontPixelSize(sized, fontSize());
        // A QFont holds its size either in pixels or in points and reports -1 for the other, so
        // both are compared. The font is set only when the size differs, not on each refresh.
        if (sized.pixelSize() != view->terminalFont().pixelSize() || sized.pointSizeF() != view->terminalFont().pointSizeF())
            view->setTerminalFont(sized);
        if (m_focusCoordinator)
            m_focusCoordinator->registerView(view);
        if (m_store.activeTabId() == tab.id) {
            stack->setCurrentWidget(view);
            // Without a coordinator the active terminal always takes the keyboard; with one only
            // after a click on a terminal. Deferred so it happens outside this update.
            if (!m_focusCoordinator || m_focusCoordinator->isFocused()) {
                // The view is the timer's context, so the call is dropped if the view is destroyed
                // first. By the time it runs, the terminals page is current; a view that another
                // tab has since replaced is hidden and must not take the keyboard.
                QTimer::singleShot(0, view, [view] {
                    if (view->isVisible())
                        view->setFocus();
                });
            }
        }
    }
    m_pages->setCurrentWidget(m_terminals);
}

// Handles one pending request per call and blocks in a modal dialog until it is answered. Each
// branch ends in a confirm or a cancel, which returns the header to idle.
void TerminalTabContainer::confirmPending()
{
    if (m_header.tabPendingDeletion) {
        const auto answer = QMessageBox::question(this, QString(), QStringLiteral("Close this tab?"),
                                                  QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel);
        // Anything but the Close button counts as a cancel, including dismissing the dialog with
        // Escape.
        answer == QMessageBox::Close ? m_header.confirmClose() : m_header.cancelClose();
    } else if (!m_header.tabsPendingBatchClose.isEmpty()) {
        QMessageBox box(QMessageBox::Question, QString(), m_header.batchCloseLabel, QMessageBox::Cancel, this);
        showAsPlainText(box);
        QPushButton *confirm = box.addButton(m_header.batchCloseButtonTitle(), QMessageBox::DestructiveRole);
        box.exec();
        box.clickedButton() == static_cast<QAbstractButton *>(confirm) ? m_header.confirmBatchClose() : m_header.cancelBatchClose();
    } else if (m_header.tabPendingRename) {
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Rename"));
        dialog.setLabelText(QString());
        dialog.setTextValue(m_header.renameText);
        dialog.setOkButtonText(QStringLiteral("Rename"));
        dialog.setCancelButtonText(QStringLiteral("Cancel"));
        if (auto *field = dialog.findChild<QLineEdit *>())
            field->setPlaceholderText(QStringLiteral("Name"));
        if (dialog.exec() == QDialog::Accepted) {
            // The edited text goes into the header first, because commitRename reads it from
            // there. A blank name is passed on, and the store ignores it.
            m_header.renameText = dialog.textValue();
            m_header.commitRename();
        } else {
            m_header.cancelRename();
        }
    } else {
        // Reached when a batch request found nothing to close, such as closing to the right of the
        // last tab. The label was set all the same and is cleared here.
        m_header.cancelBatchClose();
    }
}

} // namespace quorvel
