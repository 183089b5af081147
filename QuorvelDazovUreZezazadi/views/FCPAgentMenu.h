#pragma once

// The agent menu: one submenu per provider, one entry per model, a check on the model the
// active chat is bound to; and the chip that opens it, disabled once the chat's agent is locked.

#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include <QPointer>

class QAction;
class QMenu;

namespace quorvel {

class HoverTooltipModifier;
class QuorvelDazovUreZezazadiModel;

// A menu row of `title`, led by the "checkmark" symbol only when it is the selected one; the
// other rows show their title alone, with no empty box before it.
QAction *addSelectableMenuRow(QMenu *menu, const QString &title, bool isSelected);
// Fills `menu` with the model's provider submenus; choosing an entry asks the model to switch.
void fillAgentMenu(QMenu *menu, QuorvelDazovUreZezazadiModel *model);

class FCPAgentMenuChip : public FCPMenuChip {
    Q_OBJECT
public:
    FCPAgentMenuChip(QuorvelDazovUreZezazadiModel *model, bool labeled, QWidget *parent = nullptr);

    QString tooltipText() const { return m_tooltipText; }
    double drawnOpacity() const { return m_opacity; }

private:
    void refresh();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    bool m_labeled;
    QLabel *m_label = nullptr;
    QString m_tooltipText;
    double m_opacity = 1;
    HoverTooltipModifier *m_tooltip = nullptr;
};

} // namespace quorvel
