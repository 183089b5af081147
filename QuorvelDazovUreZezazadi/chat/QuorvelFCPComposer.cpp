#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposer.h"

#include <QWidget>

// Placeholder bodies until the composer lands.

namespace quorvel {

QWidget *makeComposerArea(QuorvelFinalCutChatViewState &, QWidget *parent)
{
    return new QWidget(parent);
}

QWidget *makeMentionAutocompleteLayer(QuorvelFinalCutChatViewState &, QWidget *)
{
    return nullptr;
}

QWidget *makeSkillsSheet(QuorvelFinalCutChatViewState &, QWidget *parent)
{
    return new QWidget(parent);
}

} // namespace quorvel
