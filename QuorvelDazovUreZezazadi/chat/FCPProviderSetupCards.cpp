/*
 * Decides whether the composer or a set-up card is shown, and builds the two cards. The base class
 * keeps the parts in one ordered list, draws the frame and shows or hides footnotes. Each card
 * connects to its coordinator's changed signal and copies the messages into its footnotes in
 * render; the buttons made here only ask the coordinator or open a page. No card removes itself:
 * that is left to whoever acts on composerChoice.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPProviderSetupCards.h"

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TextStyles.h"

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

// Each backend is judged by its own flag alone: "chatgpt" with a signed-in user gives the composer
// even if Claude Code is not installed. An absent backend equals neither string, so it falls
// through to the composer, as does a spelling such as "ChatGPT".
FCPComposerChoice composerChoice(const std::optional<QString> &activeBackend, bool isClaudeCodeInstalled,
                                 bool isChatGPTAuthenticated)
{
    if (activeBackend == QStringLiteral("claudecodePTY") && !isClaudeCodeInstalled)
        return FCPComposerChoice::claudeCodeSetupCard;
    if (activeBackend == QStringLiteral("chatgpt") && !isChatGPTAuthenticated)
        return FCPComposerChoice::chatGPTSetupCard;
    return FCPComposerChoice::composer;
}

const QUrl &claudeCodeProductPageURL()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid for callers that hold it.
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
    // With the Minimum policy the content's height is a floor, so a card with footnotes may grow
    // past the 82 pixels set above but is not squeezed below its content.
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

// The order of calls is both the order on the card and the order in shownParts. A group such as
// the button row counts as one part.
void FCPProviderSetupCard::addPart(QWidget *part)
{
    m_parts.append(part);
    layout()->addWidget(part);
}

// The new footnote is empty but not yet hidden, so a card's constructor must end with a render
// that settles it through showFootnote.
QLabel *FCPProviderSetupCard::addFootnote(const QColor &color)
{
    QLabel *footnote = wrappedLabel(QString(), textStylePixelSize(TextStyle::footnote), QFont::Normal, color, this);
    // The agent's texts can be long paths or command output: selectable, never markup.
    footnote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selecting text needs the label to receive the mouse itself.
    footnote->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    addPart(footnote);
    return footnote;
}

void FCPProviderSetupCard::showFootnote(QLabel *footnote, const std::optional<QString> &text)
{
    footnote->setText(text.value_or(QString()));
    // Presence decides, not length: a message that is set but empty still shows its footnote.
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
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the whole stroke
    // inside. On a card 300 wide the path runs from 0.5 to 299.5 and the stroke covers 0 to 300.
    painter.drawPath(roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardCornerRadius));
}

FCPClaudeCodeSetupCard::FCPClaudeCodeSetupCard(FCPClaudeCodeAvailabilityCoordinator &coordinator,
                                               FCPWebPageOpener openWebPage, QWidget *parent)
    : FCPProviderSetupCard(parent), m_coordinator(&coordinator)
{
    m_title = makePanelLabel(QStringLiteral("Claude Code is not installed"), 13, QFont::DemiBold, panelPrimary(), this);
    addPart(m_title);
    m_body = wrappedLabel(QStringLiteral("Chatting with Claude Code uses the Claude Code command-line tool with your "
                                         "Claude subscription. Install it, then come back here."),
                          12, QFont::Normal, panelSecondary(), this);
    addPart(m_body);
    auto *actions = new QWidget(this);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_get = symbolButton(QStringLiteral("Get Claude Code"), QStringLiteral("arrow.up.forward.app"), actions);
    // The opener is moved into the handler because the constructor's parameter ends with the
    // constructor. It must hold a function: calling an empty std::function throws.
    connect(m_get, &QPushButton::clicked, this, [open = std::move(openWebPage)] { open(claudeCodeProductPageURL()); });
    m_checkAgain = symbolButton(QStringLiteral("Check Again"), QStringLiteral("arrow.clockwise"), actions);
    connect(m_checkAgain, &QPushButton::clicked, this, [this] {
        // Each press asks again; the coordinator's verdict decides whether the card stays.
        if (m_coordinator)
            m_coordinator->refresh();
    });
    row->addWidget(m_get);
    row->addWidget(m_checkAgain);
    row->addStretch(1);
    addPart(actions);
    m_error = addFootnote(panelSecondary());
    connect(&coordinator, &FCPClaudeCodeAvailabilityCoordinator::changed, this, &FCPClaudeCodeSetupCard::render);
    // Picks up an error the coordinator had before this card was connected.
    render();
}

// If the coordinator is gone, the footnote keeps its last text.
void FCPClaudeCodeSetupCard::render()
{
    if (m_coordinator)
        showFootnote(m_error, m_coordinator->errorMessage());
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
    // Status and error are separate footnotes, so both can show at once, the status above the
    // error.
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
