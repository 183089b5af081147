/*
 * Rebuilds the "More actions" menu from the model each time the chip is about to open it.
 * overflowMenuEntries() decides which entries exist and whether they are enabled; fillMenu() turns
 * them into Qt actions and submenus and connects each plain entry to one shared dispatcher. Chosen
 * entries act on the model, except Settings, which goes through the chrome bridge.
 */
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenu.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAgentMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenuRules.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace quorvel {

FCPOverflowMenu::FCPOverflowMenu(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge, QWidget *parent)
    : FCPMenuChip(8.0, 0, parent)
    , m_model(model)
    , m_bridge(std::move(bridge))
{
    row()->setContentsMargins(0, 0, 0, 0);
    QLabel *label = addLabel(symbolGlyph(QStringLiteral("ellipsis.circle")), 14, QFont::DemiBold, panelPrimary());
    label->setAlignment(Qt::AlignCenter);
    setFixedSize(26, 26);
    hoverTooltip(this, QStringLiteral("More actions"));
    connect(this, &FCPMenuChip::aboutToShowMenu, this, &FCPOverflowMenu::fillMenu);
}

// Clearing first keeps entries from doubling on a second opening. If the model is gone the menu is
// left empty.
void FCPOverflowMenu::fillMenu()
{
    QMenu *menu = this->menu();
    menu->clear();
    if (!m_model)
        return;
    using Entry = FCPOverflowEntry;
    // The callbacks hold a guarded pointer, because the model may be destroyed between filling the
    // menu and choosing an entry.
    const QPointer<QuorvelDazovUreZezazadiModel> model = m_model;
    const auto perform = [this, model](Entry::Action action) {
        if (!model)
            return;
        switch (action) {
        case Entry::Action::newChat: model->createChat(); break;
        case Entry::Action::deleteChat:
            // The active chat is looked up at the time of the click, not when the menu was filled;
            // with none active nothing happens.
            if (const auto active = model->activeChatThreadID())
                model->deleteChat(*active);
            break;
        case Entry::Action::refreshAssets: model->assets().refreshAssets(); break;
        case Entry::Action::analyzeAssets: model->assets().analyzeAssets(); break;
        case Entry::Action::stopAnalysis: model->assets().stopAssetAnalysis(); break;
        case Entry::Action::settings:
            // The bridge's setter may be unset, and calling an empty std::function would throw.
            if (m_bridge.isSettingsPresented.set)
                m_bridge.isSettingsPresented.set(true);
            break;
        case Entry::Action::refreshAccount: model->workflowAuth().refresh(); break;
        // The submenu kinds land here; they are never routed through this dispatcher, as their
        // rows have handlers of their own.
        default: break;
        }
    };
    for (const Entry &entry : overflowMenuEntries(*m_model)) {
        if (entry.kind == Entry::Kind::divider) {
            menu->addSeparator();
        } else if (entry.kind == Entry::Kind::submenu) {
            QMenu *sub = menu->addMenu(entry.title);
            sub->setEnabled(entry.isEnabled);
            // The agent submenu is filled elsewhere; any other submenu entry gets the chat rows
            // below.
            if (entry.action == Entry::Action::agent) {
                fillAgentMenu(sub, m_model);
                continue;
            }
            for (const FCPSwitchChatRow &chat : switchChatRows(*m_model)) {
                // A menu reads "&" as a shortcut mark; the title is shown as it is.
                QString title = chat.title;
                title.replace(QLatin1Char('&'), QStringLiteral("&&"));
                QAction *action = addSelectableMenuRow(sub, title, chat.isChecked);
                // Copied out of the row, which no longer exists when the action is triggered.
                const QUuid id = chat.threadID;
                connect(action, &QAction::triggered, menu, [model, id] {
                    if (model)
                        model->selectChat(id);
                });
            }
        } else {
            QAction *action = menu->addAction(symbolGlyph(entry.symbol) + QStringLiteral("  ") + entry.title);
            action->setEnabled(entry.isEnabled);
            const Entry::Action which = entry.action;
            // `perform` is captured by value because the local one ends with this call. Using the
            // menu as context drops the connection if the menu is destroyed.
            connect(action, &QAction::triggered, menu, [perform, which] { perform(which); });
        }
    }
}

} // namespace quorvel
