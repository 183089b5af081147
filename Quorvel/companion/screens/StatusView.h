#pragma once

#include "Quorvel/companion/screens/TipPopover.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "Quorvel/companion/screens/StatusScreenModel.h"

#include <functional>

namespace quorvel {

class StatusActions;

// The colour of an overview or card tone: green, cyan, orange, or muted grey.
QRgb toneColour(StatusOverview::Tone tone);
QRgb toneColour(StatusCardModel::Tone tone);
QString toneSymbol(StatusCardModel::Tone tone);

// The "Status" page: the overview hero, the chain of five cards joined by chevrons, and the
// remedy panel for the earliest broken link. Rebuilt from the model whenever the inputs change.
class StatusView : public PageScaffold {
    Q_OBJECT
public:
    // recheck starts the Final Cut checks, the agent checks and a new workspace listing;
    // openFinalCut opens the installed Final Cut Pro. tips remembers which tips were closed (the
    // process-wide store unless a caller brings its own).
    StatusView(StatusActions &actions, std::function<void()> recheck, std::function<void()> openFinalCut,
               QWidget *parent = nullptr, ManagerTips *tips = nullptr);

    void setInputs(const StatusInputs &inputs);
    // A repair or a support diagnostic under way outside this page's own actions (the launch
    // repair): the remedy buttons wait for it as for their own.
    void setBusyElsewhere(bool busy);
    void recheck();

    TipPopover &tip() { return *m_tip; }

private:
    TipPopover *m_tip = nullptr;
    void rebuild();
    void updateBusy();

    StatusActions &m_actions;
    std::function<void()> m_recheck;
    std::function<void()> m_openFinalCut;
    StatusInputs m_inputs;
    QList<QWidget *> m_remedyButtons;
    bool m_busyElsewhere = false;
};

} // namespace quorvel
