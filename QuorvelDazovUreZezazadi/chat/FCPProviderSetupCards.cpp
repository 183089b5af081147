#include "QuorvelDazovUreZezazadi/chat/FCPProviderSetupCards.h"

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/LogSink.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr double cardMinimumHeight = 82;
constexpr double cardCornerRadius = 14;

QLabel *wrappedLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                     QWidget *parent)
{
    QLabel *label = makePanelLabel(text, pointSize, weight, color, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton *symbolButton(const QString &title, const QString &symbol, QWidget *parent)
{
    return new QPushButton(symbolGlyph(symbol) + QLatin1Char(' ') + title, parent);
}

QColor footnoteRed()
{
    return QColor(255, 69, 58);
}

} // namespace

FCPComposerChoice composerChoice(const std::optional<QString> &activeBackend, bool isClaudeCodeInstalled,
                                 bool isClaudeCodeSignedIn, bool isChatGPTAuthenticated)
{
    if (activeBackend == QStringLiteral("claudecodePTY") && (!isClaudeCodeInstalled || !isClaudeCodeSignedIn))
        return FCPComposerChoice::claudeCodeSetupCard;
    if (activeBackend == QStringLiteral("chatgpt") && !isChatGPTAuthenticated)
        return FCPComposerChoice::chatGPTSetupCard;
    return FCPComposerChoice::composer;
}

const QUrl &claudeCodeProductPageURL()
{
    static const QUrl url(QStringLiteral("https://www.anthropic.com/claude-code"));
    return url;
}

FCPWebPageOpener defaultWebPageOpener()
{
    return [](const QUrl &url) {
        // The desktop's opener may take seconds to answer, and only its failure matters: the open
        // is handed to the process-wide blocking executor, which outlives every card, and logs
        // its own failure there.
        BlockingExecutor::shared().post([address = url] {
            if (!DesktopWorkspace::openURL(address))
                LogSink::warning(QStringLiteral("QuorvelFCP"), QStringLiteral("Could not open ") + address.toString());
        });
    };
}

FCPProviderSetupCard::FCPProviderSetupCard(QWidget *parent) : QWidget(parent)
{
    usePanelPalette(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(11, 10, 11, 10);
    stack->setSpacing(8);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMinimumHeight(int(cardMinimumHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QList<QWidget *> FCPProviderSetupCard::shownParts() const
{
    QList<QWidget *> shown;
    for (QWidget *part : m_parts)
        if (!part->isHidden())
            shown.append(part);
    return shown;
}

void FCPProviderSetupCard::addPart(QWidget *part)
{
    m_parts.append(part);
    layout()->addWidget(part);
}

QLabel *FCPProviderSetupCard::addFootnote(const QColor &color)
{
    QLabel *footnote = wrappedLabel(QString(), 11, QFont::Normal, color, this);
    // The agent's texts can be long paths or command output: selectable, never markup.
    footnote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footnote->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    addPart(footnote);
    return footnote;
}

void FCPProviderSetupCard::showFootnote(QLabel *footnote, const std::optional<QString> &text)
{
    footnote->setText(text.value_or(QString()));
    footnote->setHidden(!text.has_value());
}

void FCPProviderSetupCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = panelSecondary();
    outline.setAlphaF(0.25);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardCornerRadius, cardCornerRadius);
}

FCPClaudeCodeSetupCard::FCPClaudeCodeSetupCard(FCPClaudeCodeAvailabilityCoordinator &coordinator,
                                               FCPWebPageOpener openWebPage, QWidget *parent)
    : FCPProviderSetupCard(parent), m_coordinator(&coordinator)
{
    m_title = makePanelLabel(QString(), 13, QFont::DemiBold, panelPrimary(), this);
    addPart(m_title);
    m_body = wrappedLabel(QString(), 12, QFont::Normal, panelSecondary(), this);
    addPart(m_body);
    auto *actions = new QWidget(this);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_get = symbolButton(QStringLiteral("Get Claude Code"), QStringLiteral("arrow.up.forward.app"), actions);
    connect(m_get, &QPushButton::clicked, this, [open = std::move(openWebPage)] { open(claudeCodeProductPageURL()); });
    m_signIn = symbolButton(QStringLiteral("Sign In"), QStringLiteral("person.badge.key"), actions);
    connect(m_signIn, &QPushButton::clicked, this, [this] { m_tasks.start([this] { return signIn(); }); });
    m_checkAgain = symbolButton(QStringLiteral("Check Again"), QStringLiteral("arrow.clockwise"), actions);
    connect(m_checkAgain, &QPushButton::clicked, this, [this] {
        // Each press asks again; the coordinator's verdict decides whether the card stays.
        m_signInError.reset();
        if (m_coordinator)
            m_coordinator->refresh();
    });
    row->addWidget(m_get);
    row->addWidget(m_signIn);
    row->addWidget(m_checkAgain);
    row->addStretch(1);
    addPart(actions);
    m_error = addFootnote(panelSecondary());
    connect(&coordinator, &FCPClaudeCodeAvailabilityCoordinator::changed, this, &FCPClaudeCodeSetupCard::render);
    render();
}

void FCPClaudeCodeSetupCard::render()
{
    if (!m_coordinator)
        return;
    const bool needsSignIn = m_coordinator->isInstalled() && !m_coordinator->hasCredentials();
    if (needsSignIn) {
        m_title->setText(QStringLiteral("Sign in to Claude Code"));
        m_body->setText(QStringLiteral("Claude Code is installed but not signed in to your Claude account. Sign in "
                                       "once in the terminal window that opens, then check again."));
    } else {
        m_title->setText(QStringLiteral("Claude Code is not installed"));
        m_body->setText(QStringLiteral("Chatting with Claude Code uses the Claude Code command-line tool with your "
                                       "Claude subscription. Install it, then come back here."));
    }
    m_get->setHidden(needsSignIn);
    m_signIn->setHidden(!needsSignIn);
    showFootnote(m_error, m_signInError ? m_signInError : m_coordinator->errorMessage());
}

QCoro::Task<> FCPClaudeCodeSetupCard::signIn()
{
    m_signIn->setEnabled(false);
    // The terminal window opens whatever happens to the card; a card that goes meanwhile only
    // stops waiting to say so.
    auto opening = unlessCancelled(presentClaudeCodeSignIn(m_coordinator ? m_coordinator->binaryPath() : std::nullopt),
                                   m_tasks.token());
    const std::optional<QString> failure = co_await std::move(opening);
    if (m_tasks.token().isCancelled())
        co_return;
    m_signIn->setEnabled(true);
    m_signInError = failure;
    render();
}

FCPChatGPTSetupCard::FCPChatGPTSetupCard(FCPChatGPTAuthCoordinator &coordinator, QWidget *parent)
    : FCPProviderSetupCard(parent), m_coordinator(&coordinator)
{
    addPart(makePanelLabel(QStringLiteral("Connect your ChatGPT subscription"), 13, QFont::DemiBold, panelPrimary(),
                           this));
    addPart(wrappedLabel(QStringLiteral("Chatting with ChatGPT Codex models uses your own ChatGPT subscription. Sign in "
                                        "once in your browser; Quorvel stores the sign-in locally."),
                         12, QFont::Normal, panelSecondary(), this));
    m_row = new FCPChatGPTAuthActionRow(coordinator, false, this);
    addPart(m_row);
    m_status = addFootnote(panelSecondary());
    m_error = addFootnote(footnoteRed());
    connect(&coordinator, &FCPChatGPTAuthCoordinator::changed, this, &FCPChatGPTSetupCard::render);
    render();
}

void FCPChatGPTSetupCard::render()
{
    if (!m_coordinator)
        return;
    showFootnote(m_status, m_coordinator->statusMessage());
    showFootnote(m_error, m_coordinator->errorMessage());
}

} // namespace quorvel
