/*
 * Builds the settings sheet, which shows the state of the ChatGPT and Claude Code providers and
 * lets the user choose which of them appear. The constructor lays out every widget and connects
 * the model and both coordinators to render, which copies their current state into the widgets. A
 * toggle writes to the model and then renders again, so the model has the last word. The first
 * showing and the refresh button both start a coroutine that asks the two providers for their
 * status in turn.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPSettingsView.h"

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TextStyles.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int sheetWidth = 460;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 36);"));
    return line;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    return makePanelLabel(text.toUpper(), 12, QFont::DemiBold, panelSecondary(), parent);
}

// Adds the titled column to the stack at once, so the order of calls is the order on screen. The
// returned column takes the section's contents.
QVBoxLayout *section(QVBoxLayout *stack, const QString &title, QWidget *parent)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(sectionTitle(title, parent));
    stack->addLayout(column);
    return column;
}

} // namespace

// The usual way in, with the process-wide coordinators. The other constructor accepts any
// coordinators, so the sheet can be run against separate ones.
QuorvelFCPSettingsView::QuorvelFCPSettingsView(QuorvelDazovUreZezazadiModel &model, QWidget *parent)
    : QuorvelFCPSettingsView(model, FCPChatGPTAuthCoordinator::shared(), FCPClaudeCodeAvailabilityCoordinator::shared(),
                             parent)
{
}

QuorvelFCPSettingsView::QuorvelFCPSettingsView(QuorvelDazovUreZezazadiModel &model, FCPChatGPTAuthCoordinator &chatGPT,
                                               FCPClaudeCodeAvailabilityCoordinator &claudeCode, QWidget *parent)
    : QWidget(parent), m_model(&model), m_chatGPT(&chatGPT), m_claudeCode(&claudeCode)
{
    setFixedWidth(sheetWidth);
    usePanelPalette(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(makePanelLabel(symbolGlyph(QStringLiteral("gearshape")), 16, QFont::DemiBold, panelSecondary(), this));
    header->addWidget(makePanelLabel(QStringLiteral("Quorvel Final Cut Settings"), 15, QFont::DemiBold, panelPrimary(), this));
    header->addStretch(1);
    QLabel *refreshGlyph = makePanelLabel(symbolGlyph(QStringLiteral("arrow.clockwise")), 12, QFont::DemiBold,
                                          panelPrimary());
    refreshGlyph->setAlignment(Qt::AlignCenter);
    m_refresh = new FCPStyledButton(FCPButtonStyle::icon(26, 8), refreshGlyph, [this] { refreshProviderState(); }, this);
    m_refresh->setDisabledOpacity(0.65);
    hoverTooltip(m_refresh, QStringLiteral("Refresh account and provider status"));
    header->addWidget(m_refresh);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    QVBoxLayout *subscriptions = section(stack, QStringLiteral("Bring Your Own Subscription"), this);
    m_actionRow = new FCPChatGPTAuthActionRow(chatGPT, true, this);
    subscriptions->addWidget(m_actionRow);
    auto *claudeRow = new QHBoxLayout;
    claudeRow->setSpacing(12);
    claudeRow->addWidget(makePanelLabel(QStringLiteral("Claude Code"), 13, QFont::Normal, panelPrimary(), this));
    claudeRow->addStretch(1);
    m_claudeBadge = makeProviderBadge(this);
    claudeRow->addWidget(m_claudeBadge);
    subscriptions->addLayout(claudeRow);
    const QColor red(255, 69, 58);
    // One label per message, in the order of the array in render: ChatGPT status, ChatGPT error,
    // Claude Code status, Claude Code error. The colours follow that order, with red for errors,
    // so both places have to change together.
    for (const QColor &color : {panelSecondary(), red, panelSecondary(), red}) {
        QLabel *footnote = makePanelLabel(QString(), textStylePixelSize(TextStyle::footnote), QFont::Normal, color, this);
        footnote->setWordWrap(true);
        subscriptions->addWidget(footnote);
        m_statusLabels.append(footnote);
    }
    stack->addWidget(divider(this));

    QVBoxLayout *providers = section(stack, QStringLiteral("Show Providers"), this);
    auto *toggles = new QVBoxLayout;
    toggles->setSpacing(8);
    m_claudeToggle = new QCheckBox(QStringLiteral("Claude Code (Recommended model: Opus)"), this);
    m_chatGPTToggle = new QCheckBox(QStringLiteral("ChatGPT Codex (Recommended model: Terra)"), this);
    for (const auto &[toggle, provider] : {std::pair{m_claudeToggle, FCPRunWithMode::claude},
                                           std::pair{m_chatGPTToggle, FCPRunWithMode::chatgpt}}) {
        // One handler serves both boxes; the provider is captured by value because the loop
        // variable is gone when the signal arrives.
        connect(toggle, &QCheckBox::toggled, this, [this, provider](bool visible) {
            if (m_model)
                m_model->setProviderVisible(provider, visible);
            render(); // the box follows the model's flag, whatever the model made of the change
        });
        toggles->addWidget(toggle);
    }
    providers->addLayout(toggles);
    stack->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] {
        // Without a dismiss callback the button does nothing.
        if (m_dismiss)
            m_dismiss();
    });
    footer->addWidget(m_done);
    stack->addLayout(footer);

    // Owned by the sheet through its parent, so no pointer is kept.
    new HoverTooltipLayer(this);
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](QuorvelDazovUreZezazadiModel::Field field) {
        // Of the model's fields only the two visibility flags are shown here, and the others need
        // no new rendering.
        if (field == QuorvelDazovUreZezazadiModel::Field::isClaudeCodeProviderVisible
            || field == QuorvelDazovUreZezazadiModel::Field::isOpenAICodexProviderVisible)
            render();
    });
    connect(&chatGPT, &FCPChatGPTAuthCoordinator::changed, this, &QuorvelFCPSettingsView::render);
    connect(&claudeCode, &FCPClaudeCodeAvailabilityCoordinator::changed, this, &QuorvelFCPSettingsView::render);
    // Comes last, because render uses the toggles, the badge and the labels without checking that
    // they exist.
    render();
}

// The one place that maps a provider to its model flag. The hosted provider has no flag and is
// always visible.
bool QuorvelFCPSettingsView::providerVisibility(const QuorvelDazovUreZezazadiModel &model, FCPRunWithMode provider)
{
    switch (provider) {
    case FCPRunWithMode::quorvel:
        return true;
    case FCPRunWithMode::claude:
        return model.isClaudeCodeProviderVisible();
    case FCPRunWithMode::chatgpt:
        return model.isOpenAICodexProviderVisible();
    }
    return true;
}

QCheckBox *QuorvelFCPSettingsView::providerToggle(FCPRunWithMode provider) const
{
    switch (provider) {
    case FCPRunWithMode::claude:
        return m_claudeToggle;
    case FCPRunWithMode::chatgpt:
        return m_chatGPTToggle;
    case FCPRunWithMode::quorvel:
        break;
    }
    return nullptr; // the hosted provider has no toggle
}

// Asks isHidden rather than isVisible: before the sheet itself is shown no child counts as
// visible, while isHidden tells what render decided for the label.
QStringList QuorvelFCPSettingsView::shownStatusMessages() const
{
    QStringList shown;
    for (QLabel *label : m_statusLabels)
        if (!label->isHidden())
            shown.append(label->text());
    return shown;
}

// Copies the state of the model and both coordinators into the widgets. A source that no longer
// exists is skipped, or counts as having no message, so the sheet can outlive them.
void QuorvelFCPSettingsView::render()
{
    if (m_model) {
        for (QCheckBox *toggle : {m_claudeToggle, m_chatGPTToggle}) {
            // setChecked emits toggled, which would write the value back to the model and call
            // render again from within itself.
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(providerVisibility(
                *m_model, toggle == m_claudeToggle ? FCPRunWithMode::claude : FCPRunWithMode::chatgpt));
        }
    }
    if (m_claudeCode)
        setProviderBadge(m_claudeBadge, m_claudeCode->isInstalled(), QStringLiteral("Claude Code installed"),
                         QStringLiteral("Claude Code not installed"));
    // Each entry belongs to the label at the same index, so there must be an entry for every label
    // made in the constructor.
    const std::optional<QString> texts[] = {
        m_chatGPT ? m_chatGPT->statusMessage() : std::nullopt,
        m_chatGPT ? m_chatGPT->errorMessage() : std::nullopt,
        m_claudeCode ? m_claudeCode->statusMessage() : std::nullopt,
        m_claudeCode ? m_claudeCode->errorMessage() : std::nullopt,
    };
    for (int index = 0; index < m_statusLabels.size(); ++index) {
        m_statusLabels[index]->setText(texts[index].value_or(QString()));
        // A message that is absent hides its label, which then takes no room in the layout.
        m_statusLabels[index]->setHidden(!texts[index].has_value());
    }
}

// Disabling the button for the duration keeps a second click from starting another refresh
// alongside the first.
void QuorvelFCPSettingsView::setRefreshing(bool refreshing)
{
    m_isRefreshingProviderState = refreshing;
    m_refresh->setEnabled(!refreshing);
}

void QuorvelFCPSettingsView::refreshProviderState()
{
    // Must come before the start of the coroutine. With nothing to wait for, it can run to its end
    // inside the call and clear the flag, and setting it afterwards would leave the button
    // disabled.
    setRefreshing(true);
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without its task
    // object.
    runProviderRefresh(QPointer<QuorvelFCPSettingsView>(this), m_chatGPT, m_claudeCode);
}

// Everything it needs comes in as guarded pointers by value, which the coroutine keeps across its
// waits. It does not use the sheet's own members until it has checked that the sheet is still
// there.
QCoro::Task<> QuorvelFCPSettingsView::runProviderRefresh(QPointer<QuorvelFCPSettingsView> self,
                                                        QPointer<FCPChatGPTAuthCoordinator> chatGPT,
                                                        QPointer<FCPClaudeCodeAvailabilityCoordinator> claudeCode)
{
    // One after the other, never side by side; a closed sheet lets them finish.
    if (chatGPT) {
        auto status = chatGPT->refreshStatus();
        co_await std::move(status);
    }
    // Checked only now, because this coordinator may have been destroyed while the first request
    // was waiting.
    if (claudeCode) {
        auto availability = claudeCode->refresh();
        co_await std::move(availability);
    }
    // The sheet may have been closed and deleted during either wait; then there is no button left
    // to enable.
    if (self)
        self->setRefreshing(false);
}

void QuorvelFCPSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again. Only the first one starts a refresh,
    // and later ones leave it to the button.
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    refreshProviderState();
}

void QuorvelFCPSettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole sheet before its children draw themselves on top.
    painter.fillRect(rect(), FCPPanelPalette::background());
}

} // namespace quorvel
