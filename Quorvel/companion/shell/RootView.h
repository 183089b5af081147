#pragma once

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include <QCoroTask>
#include <QWidget>

class QSplitter;

namespace quorvel {

class AppState;
class DetailView;
class SidebarList;
class ToastOverlay;

// The main window's root: the sidebar beside the detail column, the toasts over both, and the
// three moments the companion refreshes by itself: when the view is first shown (everything,
// then one launch repair), when the application becomes active (the sign-in and the agents),
// and when the sign-in state changes (the hosted agent). There is no timer.
class RootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinWidth = 228;
    static constexpr int sidebarIdealWidth = 250;
    static constexpr int sidebarMaxWidth = 320;

    explicit RootView(AppState &app, QWidget *parent = nullptr);
    ~RootView() override;

    SidebarList *sidebar() const { return m_sidebar; }
    DetailView *detail() const { return m_detail; }

    void refreshAgents();
    QCoro::Task<void> refreshOnAppear();
    void handleScenePhaseChange(Qt::ApplicationState phase);
    void handleSignInStateChange(const QuorvelWorkflowAuthModel::State &state);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AppState &m_app;
    SidebarList *m_sidebar;
    DetailView *m_detail;
    ToastOverlay *m_toasts;
    QuorvelWorkflowAuthModel::State m_lastSignInState;
    bool m_appeared = false;
    TaskScope m_tasks{QStringLiteral("RootView")}; // last: the first appearance's wait ends with the view
};

} // namespace quorvel
