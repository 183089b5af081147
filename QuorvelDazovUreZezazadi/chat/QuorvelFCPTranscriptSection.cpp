#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPTranscriptSection.h"

#include <QWidget>

// Placeholder bodies until the transcript lands.

namespace quorvel {

QWidget *makeTranscriptSection(QuorvelFinalCutChatViewState &, FCPLayoutStage, QWidget *parent)
{
    return new QWidget(parent);
}

QWidget *makeLibraryPickerList(QuorvelFinalCutChatViewState &, bool, QWidget *parent)
{
    return new QWidget(parent);
}

} // namespace quorvel
