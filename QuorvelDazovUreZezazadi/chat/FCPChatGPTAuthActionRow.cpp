/*
 * Builds the sign-in row, sends its clicks to the coordinator and reads its look back from there.
 * A click changes no widget directly: the coordinator emits its change signal, and render copies
 * the new state into the buttons, the spinner and the badge. The palette and badge helpers are
 * free functions that need no row.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quorvel {

void usePanelPalette(QWidget *widget)
{
    QPalette palette = widget->palette();
    // Setting a role without naming a colour group covers the active, inactive and disabled groups
    // alike, so disabled text takes this colour too.
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, panelPrimary());
    palette.setColor(QPalette::Window, FCPPanelPalette::background());
    palette.setColor(QPalette::Button, FCPPanelPalette::chipFill());
    palette.setColor(QPalette::Base, FCPPanelPalette::menuFill());
    widget->setPalette(palette);
}

QLabel *makeProviderBadge(QWidget *parent)
{
    return makePanelLabel(QString(), 16, QFont::DemiBold, SystemColors::green(), parent);
}

// The label's text is only a symbol, so the accessible name has to change with it: otherwise a
// screen reader would go on announcing the earlier state.
void setProviderBadge(QLabel *badge, bool isOn, const QString &onText, const QString &offText)
{
    badge->setText(symbolGlyph(isOn ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill")));
    setLabelColor(badge, isOn ? SystemColors::green() : SystemColors::red());
    badge->setAccessibleName(isOn ? onText : offText);
}

FCPChatGPTAuthActionRow::FCPChatGPTAuthActionRow(FCPChatGPTAuthCoordinator &coordinator, bool showsStatusBadge,
                                                 QWidget *parent)
    : QWidget(parent), m_coordinator(&coordinator)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_signIn = new QPushButton(QStringLiteral("Authenticate with your ChatGPT Subscription"), this);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        // The pointer turns null once the coordinator is destroyed; a click after that does
        // nothing.
        if (m_coordinator)
            m_coordinator->startSignIn();
    });
    row->addWidget(m_signIn);
    m_spinner = new FCPMiniSpinner(12, this);
    row->addWidget(m_spinner);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_coordinator)
            m_coordinator->cancelSignIn();
    });
    row->addWidget(m_cancel);
    // In a sheet Return belongs to its default button ("Done"), never to a sign-in that has focus.
    m_signIn->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    if (showsStatusBadge) {
        // The badge sits at the trailing edge of the width the row is offered.
        row->addStretch(1);
        m_badge = makeProviderBadge(this);
        row->addWidget(m_badge);
    } else {
        row->addStretch(0);
        // With no badge to push to the far edge, the size hint becomes the greatest width, so a
        // wider parent does not stretch the row.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    // The signal reports later changes only, so the first state is drawn by hand, after the
    // widgets that render touches have been made.
    connect(&coordinator, &FCPChatGPTAuthCoordinator::changed, this, &FCPChatGPTAuthActionRow::render);
    render();
}

void FCPChatGPTAuthActionRow::render()
{
    if (!m_coordinator)
        return;
    // During a run the sign-in button stays visible but disabled, and the spinner and "Cancel"
    // appear; when the run ends, all three go back.
    const bool running = m_coordinator->isAuthenticating();
    m_signIn->setEnabled(!running);
    m_spinner->setVisible(running);
    m_cancel->setVisible(running);
    if (m_badge)
        setProviderBadge(m_badge, m_coordinator->isAuthenticated(), QStringLiteral("ChatGPT subscription connected"),
                         QStringLiteral("ChatGPT subscription not connected"));
}

} // namespace quorvel
