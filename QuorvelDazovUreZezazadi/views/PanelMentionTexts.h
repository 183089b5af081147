#pragma once

// The two texts a panel mention item derives from its kind: the token inserted into the prompt
// and the caption of its kind in the picker. A builder's override wins over both.

#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"

namespace quorvel {

QString mentionSyntax(const PanelMentionItem &item);
QString typeLabel(const PanelMentionItem &item);

} // namespace quorvel
