#pragma once

#include "Quorvel/companion/screens/PageScaffold.h"

namespace quorvel {

// The page of fixed help text: activating the Final Cut panel and what to do when it does not
// show up or does not work.
class HelpView : public PageScaffold {
    Q_OBJECT
public:
    static const QString activationText;
    static const QString troubleshootingText;

    explicit HelpView(QWidget *parent = nullptr);
};

} // namespace quorvel
