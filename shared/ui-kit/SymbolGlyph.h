#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The glyph drawn for an SF Symbol name. Linux has no SF Symbols; the kit draws the symbols
// it names with Unicode glyphs that the desktop's fonts carry. An unknown name gives a dot.
QString symbolGlyph(const QString &symbolName);

// Every name the kit has a glyph for.
QStringList knownSymbolNames();

} // namespace quorvel
