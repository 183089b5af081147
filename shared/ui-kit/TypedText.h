#pragma once

#include <QString>

class QKeyEvent;
class QTextDocument;
class QWidget;

namespace quorvel::TypedText {

// The text a user typed into an editor, character for character: the breaks between the
// document's paragraphs (what Return makes) are line feeds and every other character is its own.
// QTextDocument::toPlainText() is no such text: it writes a typed no-break space as a space and
// a line separator as a line feed.
QString of(const QTextDocument &document);

// Shift-Return (or Shift-Enter), which starts a new line in our editors as Return does: Qt's
// editors would put a line separator in its place.
bool isShiftReturn(const QKeyEvent &event);

// Makes Shift-Return in an editable QTextEdit or QPlainTextEdit type a line feed.
void typeLineFeedOnShiftReturn(QWidget *editor);

} // namespace quorvel::TypedText
