#pragma once

// Who keeps a key press before the editor page's timeline keys: an editable text input, a
// focused slider for the keys that move it, a terminal, or a dialog or panel in front.

class QWidget;

namespace quorvel::EditorKeyFocus {

// A line, text or plain-text edit that is not read-only, a spin box, or an editable combo box.
bool isEditableText(const QWidget *widget);
// The focused widget takes `key` itself: it is editable text, or a slider and the key one that
// steps it (an arrow, Page Up/Down, Home or End).
bool keepsKey(const QWidget *widget, int key);
// The widget is a terminal or inside one.
bool isInsideTerminal(const QWidget *widget);
// A modal widget, a popup, or a dialog or tool window holds the focus (or is the active window).
bool isDialogInFront();

} // namespace quorvel::EditorKeyFocus
