#include "QuorvelDazovUreZezazadi/chat/FCPComposerPanel.h"

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposer.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAgentMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetChip.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr double panelCornerRadius = 18;
constexpr double sendingOpacity = 0.55;
// The panel's shadow: black at 9 %, blurred over 6 points, two points down.
constexpr double panelShadowBlur = 6;
constexpr QPointF panelShadowOffset{0, 2};

using Field = QuorvelDazovUreZezazadiModel::Field;

} // namespace

FCPReasoningEffortSegment *reasoningEffortSegment(QuorvelDazovUreZezazadiModel &model,
                                                  QuorvelFinalCutReasoningEffortOption option, bool iconOnly,
                                                  QWidget *parent)
{
    QPointer<QuorvelDazovUreZezazadiModel> target(&model);
    return new FCPReasoningEffortSegment(option, model.selectedReasoningEffort() == option, model.isSending(), iconOnly,
                                         [target, option] {
                                             if (target)
                                                 target->setReasoningEffort(option);
                                         },
                                         parent);
}

FCPReasoningEffortControl::FCPReasoningEffortControl(QuorvelDazovUreZezazadiModel &model, bool iconOnly,
                                                     QWidget *parent)
    : QWidget(parent), m_model(&model), m_iconOnly(iconOnly)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(1, 1, 1, 1);
    m_row->setSpacing(2);
    // The dimming while a turn runs covers the whole switch, its segments with their labels and
    // the selected one's fill, not only the capsule behind them.
    m_dimming = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_dimming);
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::selectedReasoningEffort || field == Field::isSending)
            rebuild();
    });
    rebuild();
}

double FCPReasoningEffortControl::drawnOpacity() const
{
    return m_model && m_model->isSending() ? sendingOpacity : 1.0;
}

void FCPReasoningEffortControl::rebuild()
{
    if (!m_model)
        return;
    // A segment's press can lead here: the pressed segment is taken away, not deleted under it.
    for (FCPReasoningEffortSegment *segment : std::as_const(m_segments))
        discardLater(segment);
    m_segments.clear();
    for (const auto option : {QuorvelFinalCutReasoningEffortOption::low, QuorvelFinalCutReasoningEffortOption::high}) {
        FCPReasoningEffortSegment *segment = reasoningEffortSegment(*m_model, option, m_iconOnly, this);
        m_row->addWidget(segment);
        m_segments.append(segment);
    }
    m_dimming->setOpacity(drawnOpacity());
    update();
}

void FCPReasoningEffortControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(0.075));
    const QRectF body = QRectF(rect());
    painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);
}

FCPComposerPanel::FCPComposerPanel(QuorvelFinalCutChatViewState &state, FCPChatGPTAuthCoordinator &chatGPT,
                                   FCPClaudeCodeAvailabilityCoordinator &claudeCode, FCPLayoutStage stage,
                                   FCPWebPageOpener openWebPage, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_chatGPT(&chatGPT)
    , m_claudeCode(&claudeCode)
    , m_stage(stage)
    , m_openWebPage(std::move(openWebPage))
{
    const bool isMini = stage == FCPLayoutStage::mini;
    QuorvelDazovUreZezazadiModel &model = state.model();
    // Only the rounded panel casts the shadow, round its edges beside it.
    new ShadowUnderlay(
        this, [] { return shadowReach(panelShadowBlur, panelShadowOffset); },
        [this](QPainter &painter) {
            paintRoundedShadow(painter, QRectF(rect()), panelCornerRadius, QColor(0, 0, 0, qRound(0.09 * 255)),
                               panelShadowBlur, panelShadowOffset);
        });
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(8, 8, 8, 8);
    m_stack->setSpacing(8);
    m_bar = new QHBoxLayout;
    m_bar->setSpacing(8);
    m_targetChip = new FCPProjectTargetChip(&model, isMini, this);
    m_bar->addWidget(m_targetChip);
    // The spacer keeps 8 and the bar's spacing of 8 lies on either side of it; Qt puts no spacing
    // beside a spacer item, so the one before it is part of its own 16.
    m_bar->addSpacing(16);
    m_bar->addStretch(1);
    m_agentChip = new FCPAgentMenuChip(&model, !isMini, this);
    m_bar->addWidget(m_agentChip);
    m_stack->addLayout(m_bar);
    updateEffortControl();
    choose();
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::agentSettings)
            updateEffortControl();
        if (field == Field::activeChatThreadID || field == Field::chatThreads)
            choose();
    });
    connect(&chatGPT, &FCPChatGPTAuthCoordinator::changed, this, &FCPComposerPanel::choose);
    connect(&claudeCode, &FCPClaudeCodeAvailabilityCoordinator::changed, this, &FCPComposerPanel::choose);
    // A panel set aside by a change of stage waits for its deletion outside the view and can
    // outlive the view's state; from then on it follows nothing, the process-wide coordinators
    // and the model included.
    stopFollowingOnceGone(state, this, {&model, m_chatGPT.data(), m_claudeCode.data()});
}

FCPComposerChoice FCPComposerPanel::currentChoice() const
{
    const auto thread = m_state.model().derived().activeChatThread();
    const std::optional<QString> backend =
        thread ? std::optional<QString>(thread->agentBinding.backendIdentifier) : std::nullopt;
    return composerChoice(backend, m_claudeCode && m_claudeCode->isInstalled(),
                          m_chatGPT && m_chatGPT->isAuthenticated());
}

void FCPComposerPanel::choose()
{
    const FCPComposerChoice next = currentChoice();
    // The composer keeps its text box (and its focus) for as long as it stays chosen.
    if (m_chosen && next == m_choice)
        return;
    if (m_chosen)
        discardLater(m_chosen);
    m_choice = next;
    switch (next) {
    case FCPComposerChoice::claudeCodeSetupCard:
        m_chosen = new FCPClaudeCodeSetupCard(*m_claudeCode, m_openWebPage, this);
        break;
    case FCPComposerChoice::chatGPTSetupCard:
        m_chosen = new FCPChatGPTSetupCard(*m_chatGPT, this);
        break;
    case FCPComposerChoice::composer:
        m_chosen = makeComposerArea(m_state, this);
        break;
    }
    m_stack->addWidget(m_chosen);
}

void FCPComposerPanel::updateEffortControl()
{
    const bool hasEffort = m_state.model().agentSettings().reasoningEffort.has_value();
    if (hasEffort == (m_effort != nullptr))
        return;
    if (m_effort) {
        discardLater(m_effort);
        m_effort = nullptr;
        return;
    }
    m_effort = new FCPReasoningEffortControl(m_state.model(), m_stage == FCPLayoutStage::mini, this);
    // After the turn-target chip, before the spacer.
    m_bar->insertWidget(1, m_effort);
}

void FCPComposerPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(QRectF(rect()), panelCornerRadius), QColor::fromRgbF(0.105f, 0.105f, 0.12f, 0.985f));
}

} // namespace quorvel
