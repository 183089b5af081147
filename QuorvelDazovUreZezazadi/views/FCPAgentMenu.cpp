/*
 * Builds the agent menu from the model's provider slates and keeps the chip that opens it in step
 * with the model. The menu is filled anew each time it is about to show, whereas the chip's label,
 * lock, opacity and tooltip are recomputed on each fieldChanged signal. A chosen entry goes back
 * to the model through selectAgentOption().
 */
#include "QuorvelDazovUreZezazadi/views/FCPAgentMenu.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>

namespace quorvel {

QAction *addSelectableMenuRow(QMenu *menu, const QString &title, bool isSelected)
{
    // The mark is part of the text and the action is not checkable, so QAction::isChecked says
    // nothing about the selection.
    return menu->addAction(isSelected ? symbolGlyph(QStringLiteral("checkmark")) + QStringLiteral("  ") + title : title);
}

void fillAgentMenu(QMenu *menu, QuorvelDazovUreZezazadiModel *model)
{
    // The same menu is filled at each opening; without this the provider submenus would pile up.
    menu->clear();
    std::optional<FCPActiveBinding> active;
    if (const auto thread = model->derived().activeChatThread())
        active = FCPActiveBinding{thread->agentBinding.backendIdentifier, thread->agentBinding.modelId};
    // The handlers outlive this call, so they hold a guarded pointer that turns null if the model
    // is destroyed.
    const QPointer<QuorvelDazovUreZezazadiModel> guarded(model);
    for (const FCPAgentSubmenu &submenu : agentMenuContent(model->derived().providerSlates(), active)) {
        QMenu *sub = menu->addMenu(submenu.title);
        // options and checked are parallel lists, so they must be equally long.
        for (qsizetype i = 0; i < submenu.options.size(); ++i) {
            // Copied for the handler, which runs after the loop and its submenu reference are
            // gone.
            const QuorvelFCPAgentOption option = submenu.options.at(i);
            QAction *action = addSelectableMenuRow(sub, option.modelDisplayName, submenu.checked.at(i));
            QObject::connect(action, &QAction::triggered, menu, [guarded, option] {
                if (guarded)
                    guarded->selectAgentOption(option);
            });
        }
    }
}

FCPAgentMenuChip::FCPAgentMenuChip(QuorvelDazovUreZezazadiModel *model, bool labeled, QWidget *parent)
    : FCPMenuChip(std::nullopt, 0.055, parent)
    , m_model(model)
    , m_labeled(labeled)
{
    QColor secondary = panelSecondary();
    addLabel(symbolGlyph(QStringLiteral("cpu")), 10, QFont::DemiBold, secondary);
    if (labeled)
        m_label = addLabel(QString(), 11, QFont::Medium, secondary);
    // Changed only now, so the first symbol and the label keep the unfaded colour.
    secondary.setAlphaF(0.75f);
    addLabel(symbolGlyph(QStringLiteral("chevron.down")), 8, QFont::Bold, secondary);
    connect(this, &FCPMenuChip::aboutToShowMenu, this, [this] {
        if (m_model)
            fillAgentMenu(menu(), m_model);
    });
    connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this] { refresh(); });
    refresh();
}

void FCPAgentMenuChip::refresh()
{
    if (!m_model)
        return;
    const QString label = m_model->derived().activeAgentLabel();
    const FCPAgentChipLook look =
        agentChipLook(!m_model->derived().canChangeActiveChatAgent(), m_labeled, label, m_model->derived().agentMenuDisabledReason());
    // An unlabeled chip has no label widget, and its m_label stays null.
    if (m_label)
        m_label->setText(label);
    setLocked(!look.isEnabled, look.outlineOpacity);
    m_opacity = look.opacity;
    // The whole chip, labels included, fades while locked.
    if (m_opacity < 1) {
        // Repeated refreshes while locked reuse the one effect and only adjust its opacity.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(m_opacity);
    } else if (graphicsEffect()) {
        // Passing null also deletes the installed effect, so an unlocked chip paints directly.
        setGraphicsEffect(nullptr);
    }
    setFixedSize(sizeHint());
    // Refreshes are frequent, so the tooltip is replaced only when its text differs. The null test
    // covers the first refresh, where an empty text would equal the initial m_tooltipText.
    if (look.tooltip != m_tooltipText || !m_tooltip) {
        m_tooltipText = look.tooltip;
        delete m_tooltip;
        m_tooltip = hoverTooltip(this, m_tooltipText);
    }
    update();
}

} // namespace quorvel
