#pragma once

// The account chip: the workflow sign-in's state as a dot and text (labelled) or a person symbol
// (compact), with a menu to refresh the session or sign out.

#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include <QPointer>

namespace quorvel {

class HoverTooltipModifier;
class QuorvelDazovUreZezazadiModel;

class FCPAuthChip : public FCPMenuChip {
    Q_OBJECT
public:
    FCPAuthChip(QuorvelDazovUreZezazadiModel *model, bool labeled, QWidget *parent = nullptr);

    QString statusText() const;
    // The status as drawn.
    QString shownText() const;
    QString tooltipText() const;

private:
    void stateChanged();
    void fillMenu();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    bool m_labeled;
    QLabel *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    HoverTooltipModifier *m_tooltip = nullptr;
};

} // namespace quorvel
