#pragma once

// The narrow arrangement's "More actions" menu: new, delete and switch chat, the agent choice,
// refreshing and analysing assets, settings and the account refresh, in one chip.

#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include <QPointer>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

class FCPOverflowMenu : public FCPMenuChip {
    Q_OBJECT
public:
    FCPOverflowMenu(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge, QWidget *parent = nullptr);

    // Fills the menu with the entries of this moment (as opening it does).
    void fillMenu();

private:
    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    FCPChromeBridge m_bridge;
};

} // namespace quorvel
