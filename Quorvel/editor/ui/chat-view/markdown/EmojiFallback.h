#pragma once

// Emoji on a machine without an emoji font. Qt falls back through every installed font for a
// character the text's font lacks; when none has it, it draws an empty box. A reply drawn here
// leaves out such an emoji (with the selectors, joiners and skin tones of its sequence and the
// one space that set it apart), so "✅ Done" reads "Done", not "□ Done". Where a font has the
// emoji it is kept and Qt's own fallback draws it. Only what is drawn changes: the message text,
// what is copied, stays whole.

#include <QString>

namespace quorvel::EmojiFallback {

// Whether `character` lies in the blocks that hold emoji pictographs and their sequence parts.
bool isEmoji(char32_t character);
// Whether some installed font draws `character` (asked once per character, then remembered).
bool isDrawable(char32_t character);
// `text` without the emoji no installed font draws.
QString drawable(const QString &text);

} // namespace quorvel::EmojiFallback
