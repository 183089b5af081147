#pragma once

#include <QString>

namespace quorvel {

// The glyph drawn for an SF Symbol name. Linux has no SF Symbols; the kit draws the symbols
// it names with Unicode glyphs that the desktop's fonts carry. An unknown name gives a dot.
QString symbolGlyph(const QString &symbolName);

} // namespace quorvel
