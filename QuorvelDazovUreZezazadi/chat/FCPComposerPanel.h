#pragma once

// The rounded panel at the bottom of the chat: the context bar (turn target, reasoning effort,
// agent) over the composer, or over the set-up card of a provider that cannot run yet.

#include "QuorvelDazovUreZezazadi/chat/FCPProviderSetupCards.h"
#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"
#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace quorvel {

class FCPAgentMenuChip;
class FCPChatGPTAuthCoordinator;
class FCPClaudeCodeAvailabilityCoordinator;
class FCPProjectTargetChip;
class FCPReasoningEffortSegment;
class QuorvelDazovUreZezazadiModel;
class QuorvelFinalCutChatViewState;

// One segment of the effort control: selected when it is the model's effort, disabled while a
// turn is sending; pressing it sets the model's effort.
FCPReasoningEffortSegment *reasoningEffortSegment(QuorvelDazovUreZezazadiModel &model,
                                                  QuorvelFinalCutReasoningEffortOption option, bool iconOnly,
                                                  QWidget *parent = nullptr);

// The quick and deep segments on their capsule, dimmed to 55 % while a turn is sending.
class FCPReasoningEffortControl : public QWidget {
    Q_OBJECT
public:
    FCPReasoningEffortControl(QuorvelDazovUreZezazadiModel &model, bool iconOnly, QWidget *parent = nullptr);

    QList<FCPReasoningEffortSegment *> segments() const { return m_segments; }
    double drawnOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    bool m_iconOnly;
    QHBoxLayout *m_row = nullptr;
    QList<FCPReasoningEffortSegment *> m_segments;
    QGraphicsOpacityEffect *m_dimming = nullptr;
};

class FCPComposerPanel : public QWidget {
    Q_OBJECT
public:
    FCPComposerPanel(QuorvelFinalCutChatViewState &state, FCPChatGPTAuthCoordinator &chatGPT,
                     FCPClaudeCodeAvailabilityCoordinator &claudeCode, FCPLayoutStage stage,
                     FCPWebPageOpener openWebPage = defaultWebPageOpener(), QWidget *parent = nullptr);

    FCPComposerChoice choice() const { return m_choice; }
    // The composer, or the card in its place.
    QWidget *chosen() const { return m_chosen; }
    FCPProjectTargetChip *targetChip() const { return m_targetChip; }
    FCPAgentMenuChip *agentChip() const { return m_agentChip; }
    // Null while the agent has no effort setting.
    FCPReasoningEffortControl *effortControl() const { return m_effort; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FCPComposerChoice currentChoice() const;
    void choose();
    void updateEffortControl();

    QuorvelFinalCutChatViewState &m_state;
    QPointer<FCPChatGPTAuthCoordinator> m_chatGPT;
    QPointer<FCPClaudeCodeAvailabilityCoordinator> m_claudeCode;
    FCPLayoutStage m_stage;
    FCPWebPageOpener m_openWebPage;
    QVBoxLayout *m_stack = nullptr;
    QHBoxLayout *m_bar = nullptr;
    FCPProjectTargetChip *m_targetChip = nullptr;
    FCPReasoningEffortControl *m_effort = nullptr;
    FCPAgentMenuChip *m_agentChip = nullptr;
    FCPComposerChoice m_choice = FCPComposerChoice::composer;
    QPointer<QWidget> m_chosen;
};

} // namespace quorvel
