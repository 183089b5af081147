#include "Quorvel/companion/shell/RootView.h"

#include "Quorvel/companion/shell/DetailView.h"
#include "Quorvel/companion/shell/SidebarList.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/ui-kit/Toasts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSplitter>

namespace quorvel {

namespace {

// The window web sign-in comes back to: the key window, else the first visible one.
QObject *presentationAnchor()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

RootView::RootView(AppState &app, QWidget *parent)
    : QWidget(parent), m_app(app), m_lastSignInState(app.workflowAuth().state())
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    m_sidebar = new SidebarList(app);
    m_sidebar->setMinimumWidth(sidebarMinWidth);
    m_sidebar->setMaximumWidth(sidebarMaxWidth);
    m_detail = new DetailView(app);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarIdealWidth, 1000});
    row->addWidget(split);
    m_toasts = new ToastOverlay(app.toastCenter(), this);
    m_toasts->raise();

    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, Theme::color(Theme::Colors::accent));
    setPalette(palette);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &RootView::handleScenePhaseChange);
    connect(&app.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, [this] {
        const QuorvelWorkflowAuthModel::State state = m_app.workflowAuth().state();
        if (state == m_lastSignInState)
            return;
        m_lastSignInState = state;
        handleSignInStateChange(state);
    });
}

void RootView::refreshAgents()
{
    if (!FinalCutManagerState::isRunningUnderXCTest())
        m_app.agents().refresh(m_app.workflowAuth());
}

// The models' signals stop reaching this view before its pages go: a page's teardown runs the
// work already queued to this thread, and a read of the account ending then would otherwise call
// this view while it is being destroyed.
RootView::~RootView()
{
    disconnect(&m_app.workflowAuth(), nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
}

QCoro::Task<void> RootView::refreshOnAppear()
{
    m_app.workflowAuth().presentationAnchorProvider = &presentationAnchor;
    m_app.workflowAuth().refresh();
    m_app.fcp().refresh();
    refreshAgents();
    // Off the main thread: the chat files it reads are sized by agents.
    m_app.refreshWorkspaces();
    // The repair belongs to the application's state, which outlives the view: a view that goes
    // meanwhile only stops waiting for it.
    auto repair = unlessCancelled(m_app.repairOnLaunch(), m_tasks.token());
    co_await std::move(repair);
}

void RootView::handleScenePhaseChange(Qt::ApplicationState phase)
{
    if (phase != Qt::ApplicationActive)
        return;
    m_app.workflowAuth().refresh();
    refreshAgents();
}

void RootView::handleSignInStateChange(const QuorvelWorkflowAuthModel::State &state)
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    switch (state.kind) {
    case Case::authenticated:
        refreshAgents();
        return;
    case Case::expired:
    case Case::signingOut:
    case Case::missing:
        m_app.agents().markHostedAgentSignedOut();
        return;
    case Case::failed:
        m_app.agents().markHostedAgentSignInFailed(state.value.value_or(QString()));
        return;
    case Case::signingIn:
    case Case::checking:
        return;
    }
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_tasks.start([this] { return refreshOnAppear(); });
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_toasts->setGeometry(rect());
    m_toasts->raise();
}

} // namespace quorvel
