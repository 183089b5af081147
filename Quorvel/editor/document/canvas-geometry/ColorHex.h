#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The one reader of the colour texts a project holds (a clip's font, background, border and glow
// colours, a chroma key's key colour), for everything that draws or writes them: the canvas and
// the inspector, the FFmpeg and FCPXML exports, the chroma key.
namespace quorvel::Color {

// Blanks and line breaks around the text are trimmed, then any number of "#" at either end; what
// is left is 3 hexadecimal digits ("F00", each doubled), 6 ("FF0000") or 8 ("FF000080", the last
// two the opacity), in either letter case. Opaque sRGB unless it has 8 digits. None for anything
// else ("0xFF0000", "+F00", 4, 5 or 7 digits, a colour name, an empty text): the caller draws its
// stated fallback. Not the workspace's parseHexColor, whose rules differ ("##ff8800#" reads here).
std::optional<QColor> fromHex(const QString &text);

// A colour text as the exports' FFmpeg reads it: what fromHex reads, else "0x" and 6 or 8 digits,
// else one of FFmpeg's colour names ("red", "DarkSlateGray"; not the "grey" spellings it lacks);
// either may end in "@" and an opacity that replaces the colour's own, from 0 to 1 ("red@0.5")
// or in hexadecimal ("@0x80", "@0x8", at most "@0xff"). None for anything else ("random",
// "red@0x-4", "red@0X80", "red@1.5"), as FFmpeg refuses those.
std::optional<QColor> fromFFmpegText(const QString &text);

} // namespace quorvel::Color
