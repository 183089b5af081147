/*
 * Draws one card for each of three ways to run the agent, with its check result and the buttons
 * that fit its state. The free functions in AgentsScreen decide what is shown from a snapshot
 * alone, and the view turns those decisions into widgets. The view changes no state of its own:
 * buttons call the supplied actions, and new state comes back through setSnapshot(), which
 * rebuilds the page. Any action may be left unset, so each is tested before it is called.
 */
#include "Quorvel/companion/screens/AgentsView.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/TooltipModifier.h"

#include <QHBoxLayout>

#include <algorithm>

namespace quorvel {

namespace AgentsScreen {

// Gives symbol, badge text and colour together, so a card cannot show a mixed state.
CardLook look(CheckState state)
{
    switch (state) {
    case CheckState::checking:
        return {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("Checking…"), Theme::Palette::cyan};
    case CheckState::pass:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Configured"), Theme::Palette::green};
    // A check that has not run, a warning and a failure look the same on the card; the detail text
    // has to tell them apart.
    case CheckState::unknown:
    case CheckState::warn:
    case CheckState::fail:
        break;
    }
    return {QStringLiteral("xmark.circle.fill"), QStringLiteral("Not configured"), Theme::Palette::red};
}

// Chooses the button that stands before "Check Again", or none when the card has nothing to offer.
FirstAction firstAction(Provider card, const AgentsSnapshot &snapshot)
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    switch (card) {
    case Provider::quorvel: {
        const bool signedOut =
            snapshot.signIn == Case::expired || snapshot.signIn == Case::failed || snapshot.signIn == Case::missing;
        // Both conditions are needed. A failed check while signed in, or while a sign-in is under
        // way, offers no sign-in button, as signing in is not what is left to do.
        return snapshot.quorvel != CheckState::pass && signedOut ? FirstAction::signIn : FirstAction::none;
    }
    case Provider::claudeCode:
        return snapshot.claudeCode != CheckState::pass ? FirstAction::getClaudeCode : FirstAction::none;
    case Provider::chatGPTCodex:
        // Tested before the check result, so a running authentication can be cancelled even when
        // the last check passed.
        if (snapshot.isAuthenticatingChatGPT)
            return FirstAction::cancelChatGPT;
        return snapshot.chatGPTCodex != CheckState::pass ? FirstAction::authenticateChatGPT : FirstAction::none;
    }
    // Each listed provider returns inside the switch; this covers a value outside the enum.
    return FirstAction::none;
}

// A running refresh blocks all cards, while a running ChatGPT authentication blocks only its own.
bool checkAgainEnabled(Provider card, const AgentsSnapshot &snapshot)
{
    if (snapshot.isRefreshing)
        return false;
    return card != Provider::chatGPTCodex || !snapshot.isAuthenticatingChatGPT;
}

// Tells whether the page should start the checks by itself when it appears. One provider still
// unknown is enough; test and snapshot runs are left with the state they were given.
bool checksOnAppearance(const AgentsSnapshot &snapshot, bool runningTests, const QStringList &arguments)
{
    if (runningTests || arguments.contains(QStringLiteral("--snapshot")))
        return false;
    return snapshot.quorvel == CheckState::unknown || snapshot.claudeCode == CheckState::unknown ||
           snapshot.chatGPTCodex == CheckState::unknown;
}

// Gaps count only between buttons: widths of 120 and 100 need 220 plus one buttonSpacing. A width
// that fits exactly still gives a row.
ButtonArrangement buttonArrangement(const QList<int> &buttonWidths, int availableWidth)
{
    int needed = 0;
    for (int width : buttonWidths)
        needed += width;
    // Without the lower bound an empty list would count minus one gap and make the needed width
    // negative.
    needed += buttonSpacing * std::max(0, int(buttonWidths.size()) - 1);
    return needed <= availableWidth ? ButtonArrangement::row : ButtonArrangement::column;
}

} // namespace AgentsScreen

namespace {

using namespace AgentsScreen;

QWidget *notice(const QString &message, QRgb colour, const QString &symbol)
{
    // The notice colour at 8 % over the page background (the surface takes an opaque fill).
    const auto mix = [](int over, int under) { return int(0.08 * over + 0.92 * under); };
    const QRgb under = Theme::Colors::background;
    // The result is truncated to whole steps: a channel of 255 over 0 gives 0.08 × 255 = 20.4, so
    // 20.
    const QRgb fill = qRgb(mix(qRed(colour), qRed(under)), mix(qGreen(colour), qGreen(under)),
                           mix(qBlue(colour), qBlue(under)));
    auto *surface = new Surface(16, Theme::Radius::lg, fill, false);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *icon = plainLabel(symbolGlyph(symbol), Theme::Fonts::body, colour);
    // A glyph is a single sign and must not be broken or squeezed; the message beside it takes the
    // remaining width and wraps.
    icon->setWordWrap(false);
    row->addWidget(icon);
    row->addWidget(plainLabel(message, Theme::Fonts::body, Theme::Colors::textSecondary), 1);
    surface->contentLayout()->addLayout(row);
    return surface;
}

// A card's buttons: a row while they fit the width, a leading column once the window narrows.
class CardButtons : public QWidget {
public:
    CardButtons()
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(buttonSpacing);
        // This trailing stretch takes the spare space, which keeps the buttons at the leading
        // edge. add() relies on it being the last item.
        m_layout->addStretch(1);
    }

    void add(QWidget *button)
    {
        // Inserts just before the stretch: with only the stretch present the index is 0, with one
        // button already there it is 1.
        m_layout->insertWidget(m_layout->count() - 1, button);
        m_buttons << button;
        // Forces a full pass even if the direction stays the same, since the new button has no
        // alignment yet.
        m_arranged = false;
        arrange(width());
    }

    // The column is the narrowest the buttons can go.
    QSize minimumSizeHint() const override
    {
        // In a row the layout would ask for the sum of the widths and so hold the widget too wide
        // to ever need the column. Buttons of 150 and 110 give a minimum of 150. The height
        // follows the current direction.
        int width = 0;
        for (QWidget *button : m_buttons)
            width = std::max(width, button->sizeHint().width());
        return {width, QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(width());
    }

private:
    // Measures the buttons by their size hints, not their present widths, so the answer does not
    // depend on the arrangement now in force.
    void arrange(int available)
    {
        QList<int> widths;
        for (QWidget *button : m_buttons)
            widths << button->sizeHint().width();
        const ButtonArrangement arrangement = buttonArrangement(widths, available);
        // Leaving early when nothing changes also keeps a resize from asking for a new layout pass
        // each time, which could resize the widget again.
        if (arrangement == m_arrangement && m_arranged)
            return;
        m_arranged = true;
        m_arrangement = arrangement;
        const bool row = arrangement == ButtonArrangement::row;
        m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // An explicit alignment keeps each button at its own size; in a column they would
        // otherwise stretch to the full width.
        for (QWidget *button : m_buttons)
            m_layout->setAlignment(button, row ? Qt::AlignVCenter : Qt::AlignLeft);
        // Row and column differ in height, so the parent layout has to ask for the size again.
        updateGeometry();
    }

    QBoxLayout *m_layout;
    QList<QWidget *> m_buttons;
    ButtonArrangement m_arrangement = ButtonArrangement::row;
    // False until a direction has really been applied; m_arrangement alone already says row at the
    // start.
    bool m_arranged = false;
};

} // namespace

AgentsView::AgentsView(AgentsActions actions, QWidget *parent) : PageScaffold(parent), m_actions(std::move(actions))
{
    rebuild();
}

// The snapshot is replaced as a whole and the page redrawn, so callers pass the complete state,
// not a change to it.
void AgentsView::setSnapshot(const AgentsSnapshot &snapshot)
{
    m_snapshot = snapshot;
    rebuild();
}

void AgentsView::openClaudeCodeInstallPage()
{
    // Clears both notices first, so that an old message does not remain beside the outcome of this
    // attempt.
    if (m_actions.setNotices)
        m_actions.setNotices(std::nullopt, std::nullopt);
    // A missing openURL action counts as a failure to open, so the user still gets the error. On
    // success no notice is set.
    const bool opened = m_actions.openURL && m_actions.openURL(QUrl(QString::fromLatin1(claudeCodeInstallURL)));
    if (!opened && m_actions.setNotices)
        m_actions.setNotices(std::nullopt, QStringLiteral("Could not open the Claude Code installation page."));
}

void AgentsView::rebuild()
{
    clearContent();
    // One callable serves the header button and the cards. It looks at the action when pressed,
    // not when the page is built.
    const auto refresh = [this] {
        if (m_actions.refresh)
            m_actions.refresh();
    };
    auto *refreshButton = new AppButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                        AppButtonKind::secondary, AppButtonSize::medium, false, refresh);
    refreshButton->setEnabled(!m_snapshot.isRefreshing);
    new TooltipModifier(refreshButton, QStringLiteral("Re-check all agents"), std::nullopt, std::nullopt);
    addContent(new PageHeader(QStringLiteral("Agents"),
                              QStringLiteral("Configure at least one way for Quorvel to edit in Final Cut Pro."),
                              refreshButton));

    struct CardInfo {
        Provider card;
        QString title;
        QString subtitle;
        QString icon;
        CheckState state;
        QString detail;
    };
    // The order of this list is the order of the cards from left to right.
    const QList<CardInfo> cards = {
        {Provider::quorvel, QStringLiteral("Quorvel Agent"), QStringLiteral("Runs in Quorvel's cloud with your Quorvel account."),
         QStringLiteral("sparkles"), m_snapshot.quorvel, m_snapshot.quorvelDetail},
        {Provider::claudeCode, QStringLiteral("Claude Code"),
         QStringLiteral("Uses the Claude Code tool already installed on this Mac."), QStringLiteral("terminal.fill"),
         m_snapshot.claudeCode, m_snapshot.claudeCodeDetail},
        {Provider::chatGPTCodex, QStringLiteral("ChatGPT Codex"), QStringLiteral("Uses your own ChatGPT subscription."),
         QStringLiteral("bubble.left.and.bubble.right.fill"), m_snapshot.chatGPTCodex, m_snapshot.chatGPTCodexDetail},
    };
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(18);
    for (const auto &info : cards) {
        const CardLook cardLook = look(info.state);
        auto *content = new QWidget;
        content->setMinimumHeight(250);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        auto *top = new QHBoxLayout;
        top->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        // The texts wrap to as many lines as they need, a long word inside itself, never cut.
        texts->addWidget(wrappingLabel(info.title, Theme::Fonts::headline, Theme::Colors::textPrimary));
        texts->addWidget(wrappingLabel(info.subtitle, Theme::Fonts::caption, Theme::Colors::textTertiary));
        top->addLayout(texts, 1);
        auto *symbol = plainLabel(symbolGlyph(cardLook.symbol), {24, QFont::DemiBold}, cardLook.colour);
        symbol->setWordWrap(false);
        // The symbol is drawn as a glyph that a screen reader cannot put into words, so it carries
        // the badge text as its name.
        symbol->setAccessibleName(cardLook.badge);
        top->addWidget(symbol, 0, Qt::AlignTop);
        column->addLayout(top);
        auto *status = new QVBoxLayout;
        status->setSpacing(4);
        auto *badge = new Badge(cardLook.badge, cardLook.symbol, Theme::color(cardLook.colour), Badge::Style::soft);
        // The title in the name makes each badge findable by itself, as in "badge:Claude Code";
        // buttons and cards below follow the same pattern.
        badge->setObjectName(QStringLiteral("badge:") + info.title);
        badge->setProperty("badgeText", cardLook.badge);
        status->addWidget(badge, 0, Qt::AlignLeft);
        status->addWidget(wrappingLabel(info.detail, Theme::Fonts::footnote, Theme::Colors::textSecondary));
        auto *statusBox = new QWidget;
        statusBox->setMinimumHeight(54);
        statusBox->setLayout(status);
        // The top layout of a widget takes its margins from the style unless they are set, which
        // would indent the status against the texts above it.
        status->setContentsMargins(0, 0, 0, 0);
        column->addWidget(statusBox);
        // Takes the spare height of a card whose texts are short, so the buttons sit at its bottom
        // edge.
        column->addStretch(1);

        auto *buttons = new CardButtons;
        buttons->setObjectName(QStringLiteral("buttons:") + info.title);
        // Adds at most one leading action; the captured view outlives the buttons, which are its
        // descendants.
        switch (firstAction(info.card, m_snapshot)) {
        case FirstAction::signIn:
            buttons->add(new AppButton(QStringLiteral("Sign in to Quorvel"), QStringLiteral("person.crop.circle"),
                                             AppButtonKind::primary, AppButtonSize::medium, false, [this] {
                                                 if (m_actions.selectPage)
                                                     m_actions.selectPage(NavItem::of(NavItem::Page::account));
                                             }));
            break;
        case FirstAction::getClaudeCode:
            buttons->add(new AppButton(QStringLiteral("Get Claude Code"), QStringLiteral("arrow.up.forward.app"),
                                             AppButtonKind::primary, AppButtonSize::medium, false,
                                             [this] { openClaudeCodeInstallPage(); }));
            break;
        case FirstAction::authenticateChatGPT:
            buttons->add(new AppButton(QStringLiteral("Authenticate with ChatGPT"),
                                             QStringLiteral("person.badge.key"), AppButtonKind::primary,
                                             AppButtonSize::medium, false, [this] {
                                                 if (m_actions.authenticateChatGPT)
                                                     m_actions.authenticateChatGPT();
                                             }));
            break;
        case FirstAction::cancelChatGPT: {
            // The indicator is added like a button, so its width counts when the row or column is
            // chosen.
            buttons->add(smallProgressIndicator());
            buttons->add(new AppButton(QStringLiteral("Cancel"), QStringLiteral("xmark"), AppButtonKind::secondary,
                                             AppButtonSize::medium, false, [this] {
                                                 if (m_actions.cancelChatGPTAuthentication)
                                                     m_actions.cancelChatGPTAuthentication();
                                             }));
            break;
        }
        case FirstAction::none:
            break;
        }
        // Added last, after any first action. It runs the same refresh as the header button and
        // names no single provider.
        auto *checkAgain = new AppButton(QStringLiteral("Check Again"), QStringLiteral("arrow.clockwise"),
                                         AppButtonKind::secondary, AppButtonSize::medium, false, refresh);
        checkAgain->setEnabled(checkAgainEnabled(info.card, m_snapshot));
        buttons->add(checkAgain);
        column->addWidget(buttons);

        auto *card = new Card(std::nullopt, std::nullopt, info.icon, Theme::color(cardLook.colour), 20, true, content);
        card->setObjectName(QStringLiteral("card:") + info.title);
        // Ignoring the width hints lets the equal stretch factors alone set the widths, whatever
        // the texts. A row 936 wide with two gaps of 18 leaves 900, so 300 for each card.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        rowLayout->addWidget(card, 1, Qt::AlignTop);
    }
    addContent(row);
    // Message and error are independent: both can show at once, the message above the error.
    if (m_snapshot.actionMessage)
        addContent(notice(*m_snapshot.actionMessage, Theme::Palette::cyan, QStringLiteral("info.circle.fill")));
    if (m_snapshot.actionError)
        addContent(notice(*m_snapshot.actionError, Theme::Palette::red, QStringLiteral("exclamationmark.triangle.fill")));
}

} // namespace quorvel
