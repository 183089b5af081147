#pragma once

// Who keeps a key press before the editor page's timeline keys: an editable text input, a
// terminal, or a dialog or panel in front.

class QWidget;

namespace quorvel::EditorKeyFocus {

// A line, text or plain-text edit that is not read-only, a spin box, or an editable combo box.
bool isEditableText(const QWidget *widget);
// The widget is a terminal or inside one.
bool isInsideTerminal(const QWidget *widget);
// A modal widget, a popup, or a dialog or tool window holds the focus (or is the active window).
bool isDialogInFront();

} // namespace quorvel::EditorKeyFocus
