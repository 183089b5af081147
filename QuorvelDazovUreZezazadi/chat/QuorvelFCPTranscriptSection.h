#pragma once

// The transcript of the visible chat and the library picker list that its empty state shares
// with the layout's library popover.

#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

class QWidget;

namespace quorvel {

class QuorvelFinalCutChatViewState;

// The whole transcript for one layout stage: the scrolling rows, or the empty states.
QWidget *makeTranscriptSection(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage, QWidget *parent = nullptr);

// The open libraries with or without their header; a row binds the panel to its library.
QWidget *makeLibraryPickerList(QuorvelFinalCutChatViewState &state, bool showsHeader, QWidget *parent = nullptr);

} // namespace quorvel
