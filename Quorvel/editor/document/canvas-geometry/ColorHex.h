#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

// The colour text a project holds for a clip's font, background, border and glow colours, as the
// canvas, the player, the frame-rendered export and the inspector read it (fromHex) and as the
// FFmpeg export's titles read it (fromFFmpegText). The chroma key and the FCPXML export each read
// colour texts by a rule of their own, built on the digit readers below.
namespace quorvel::Color {

// One way of reading a colour text: a colour, or none for a text that is no colour.
using Reader = std::optional<QColor> (*)(const QString &text);

// Blanks and line breaks around the text are trimmed, then any number of "#" at either end; what
// is left is 6 characters, or 3 that are each doubled ("F80" is "FF8800"), read as one unsigned
// hexadecimal number (an optional leading "+": "+ff880" is 0x0FF880). Opaque sRGB. None for any
// other count (eight digits with an opacity too: "#FF000080"), a character that is not a digit,
// a "#" inside: the caller draws its stated fallback. Not the workspace's parseHexColor, whose
// rules differ ("##ff8800#" reads here).
std::optional<QColor> fromHex(const QString &text);

// A title's colour text as the FFmpeg export draws it: what fromHex reads (the export writes that
// as its six digits), else what FFmpeg reads: "#", "0x" or nothing, then 6 or 8 digits (the last
// two the opacity: "#FF000080" is red at half opacity), else one of FFmpeg's colour names ("red",
// "DarkSlateGray"; not the "grey" spellings it lacks); either may end in "@" and an opacity that
// replaces the colour's own, from 0 to 1 ("red@0.5") or in hexadecimal ("@0x80", "@0x8", at most
// "@0xff"). None for anything else ("random", "red@0x-4", "red@0X80", "red@1.5"), as FFmpeg
// refuses those.
std::optional<QColor> fromFFmpegText(const QString &text);

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int hexDigitValue(QChar character);

// The standard unsigned integer reader in base 16: an optional leading "+", then one or more
// hexadecimal digits and nothing else. None when the value does not fit in 64 bits.
std::optional<quint64> unsignedHexNumber(QStringView text);

} // namespace quorvel::Color
