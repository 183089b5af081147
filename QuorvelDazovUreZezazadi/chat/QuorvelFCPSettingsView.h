#pragma once

// The panel's settings sheet: the ChatGPT subscription sign-in, whether Claude Code is
// installed, both providers' status texts, and which optional providers the agent menu offers.
// Every presentation re-reads both providers' status once.

#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvel {

class FCPChatGPTAuthActionRow;
class FCPChatGPTAuthCoordinator;
class FCPClaudeCodeAvailabilityCoordinator;
class FCPStyledButton;
class QuorvelDazovUreZezazadiModel;

class QuorvelFCPSettingsView : public QWidget {
    Q_OBJECT
public:
    // Over the process's shared coordinators.
    explicit QuorvelFCPSettingsView(QuorvelDazovUreZezazadiModel &model, QWidget *parent = nullptr);
    QuorvelFCPSettingsView(QuorvelDazovUreZezazadiModel &model, FCPChatGPTAuthCoordinator &chatGPT,
                           FCPClaudeCodeAvailabilityCoordinator &claudeCode, QWidget *parent = nullptr);

    // What "Done" (and Return) does: the presenter closes the sheet.
    void setDismissAction(std::function<void()> dismiss) { m_dismiss = std::move(dismiss); }

    // Re-reads the ChatGPT status, then Claude Code's; the refresh button waits meanwhile.
    void refreshProviderState();
    bool isRefreshingProviderState() const { return m_isRefreshingProviderState; }

    // The toggle's value for a provider: the hosted one is always offered.
    static bool providerVisibility(const QuorvelDazovUreZezazadiModel &model, FCPRunWithMode provider);

    FCPStyledButton *refreshButton() const { return m_refresh; }
    FCPChatGPTAuthActionRow *actionRow() const { return m_actionRow; }
    QLabel *claudeCodeBadge() const { return m_claudeBadge; }
    QCheckBox *providerToggle(FCPRunWithMode provider) const;
    // The four status footnotes now shown, in order.
    QStringList shownStatusMessages() const;
    QPushButton *doneButton() const { return m_done; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> runProviderRefresh(QPointer<QuorvelFCPSettingsView> self,
                                           QPointer<FCPChatGPTAuthCoordinator> chatGPT,
                                           QPointer<FCPClaudeCodeAvailabilityCoordinator> claudeCode);
    void setRefreshing(bool refreshing);
    void render();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    QPointer<FCPChatGPTAuthCoordinator> m_chatGPT;
    QPointer<FCPClaudeCodeAvailabilityCoordinator> m_claudeCode;
    std::function<void()> m_dismiss;
    bool m_isRefreshingProviderState = false;
    bool m_hasAppeared = false;
    FCPStyledButton *m_refresh = nullptr;
    FCPChatGPTAuthActionRow *m_actionRow = nullptr;
    QLabel *m_claudeBadge = nullptr;
    QList<QLabel *> m_statusLabels;
    QCheckBox *m_claudeToggle = nullptr;
    QCheckBox *m_chatGPTToggle = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace quorvel
