/*
 * Shows the workflow sign-in's state as a chip and lets its menu act on that sign-in. The
 * constructor builds one of two layouts, and stateChanged then redraws it from the state read
 * afresh at each call. The menu is refilled whenever it is about to show, and its entries call the
 * sign-in object, whose stateChanged signal leads back to the redraw.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAuthChip.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace quorvel {

FCPAuthChip::FCPAuthChip(QuorvelDazovUreZezazadiModel *model, bool labeled, QWidget *parent)
    : FCPMenuChip(labeled ? std::nullopt : std::optional<double>(8), labeled ? 0.07 : 0, parent)
    , m_model(model)
    , m_labeled(labeled)
{
    if (labeled) {
        m_symbol = addLabel(symbolGlyph(QStringLiteral("circle.fill")), 7, QFont::Normal, SystemColors::green());
        m_text = addLabel(QString(), 11, QFont::Medium, panelPrimary());
    } else {
        // The compact layout makes no text label, so m_text stays null: shownText then returns an
        // empty string, and stateChanged must test m_labeled before using it.
        row()->setContentsMargins(0, 0, 0, 0);
        m_symbol = addLabel(QString(), 14, QFont::DemiBold, SystemColors::green());
        m_symbol->setAlignment(Qt::AlignCenter);
        m_symbol->setFixedSize(26, 26);
    }
    connect(&model->workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPAuthChip::stateChanged);
    connect(this, &FCPMenuChip::aboutToShowMenu, this, &FCPAuthChip::fillMenu);
    fillMenu();
    // The signal reports later changes only, so this first call gives the labels their text,
    // colour and size.
    stateChanged();
}

QString FCPAuthChip::statusText() const { return authChipLook(m_model->workflowAuth().state()).statusText; }

QString FCPAuthChip::shownText() const { return m_text ? m_text->text() : QString(); }

QString FCPAuthChip::tooltipText() const { return authChipLook(m_model->workflowAuth().state()).tooltip; }

void FCPAuthChip::stateChanged()
{
    const FCPAuthChipLook look = authChipLook(m_model->workflowAuth().state());
    if (m_labeled) {
        setLabelColor(m_symbol, look.healthColor);
        m_text->setText(look.statusText);
    } else {
        m_symbol->setText(symbolGlyph(look.compactSymbol));
        setLabelColor(m_symbol, look.healthColor);
    }
    // The labelled chip takes its ideal width: its text is never compressed.
    setFixedSize(sizeHint());
    // On the first call m_tooltip is null and the delete does nothing.
    delete m_tooltip;
    m_tooltip = hoverTooltip(this, look.tooltip);
}

void FCPAuthChip::fillMenu()
{
    // Clearing first keeps repeated openings from doubling the entries.
    menu()->clear();
    for (const FCPMenuEntry &entry : authMenuEntries()) {
        if (entry.isDivider) {
            menu()->addSeparator();
            continue;
        }
        QAction *action = menu()->addAction(symbolGlyph(entry.symbol) + QStringLiteral("  ") + entry.title);
        // The two entries go to the panel's one owner of the sign-in.
        const bool signsOut = entry.isDestructive;
        // The flag is captured by value because the loop's entry is gone by the time of a click;
        // the model is checked then too.
        connect(action, &QAction::triggered, this, [this, signsOut] {
            if (!m_model)
                return;
            if (signsOut)
                m_model->workflowAuth().signOut();
            else
                m_model->workflowAuth().refresh();
        });
    }
}

} // namespace quorvel
