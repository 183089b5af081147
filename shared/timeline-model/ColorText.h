#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The colour texts of a project (a title's font, box, border and glow colours, a caption's, a
// chroma key's) have one reading, here: the canvas, the player, both exports, the FCPXML export,
// the chroma key and the inspector all ask it, so that one text is one colour wherever it is
// drawn or written.
namespace quorvel::Color {

// Blanks and line breaks around the text are trimmed. Then the colour: an optional "#" and 3, 6
// or 8 hexadecimal digits ("F80" is "FF8800"; the last two of eight are its opacity, "#FF000080"
// is red at half opacity), or one of FFmpeg's colour names in any letter case ("red",
// "DarkSlateGray"; not "grey", which FFmpeg lacks). Either may end in "@" and an opacity that
// replaces the colour's own, as FFmpeg reads it: a decimal from 0 to 1 ("red@0.5") or "0x" and
// hexadecimal digits up to 0xff ("#F00@0x80"). None for anything else ("0xFF0000", "random",
// "red@1.5", "#F00F"): the caller draws its stated fallback, or refuses the text.
std::optional<QColor> fromText(const QString &text);

} // namespace quorvel::Color
