#include "shared/ui-kit/SymbolGlyph.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A glyph the default font lacks is drawn as an empty box, which tells the user nothing; every
// symbol the kit draws must come from the font the project installs.
TEST(SymbolGlyph, EveryGlyphIsInTheDefaultFont)
{
    const QFontMetrics metrics(QApplication::font());
    for (const QString &name : knownSymbolNames()) {
        const QString glyph = symbolGlyph(name);
        for (const char32_t codePoint : glyph.toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(codePoint)) << name.toStdString() << " U+" << std::hex << unsigned(codePoint);
    }
    EXPECT_EQ(symbolGlyph(QStringLiteral("no.such.symbol")), QStringLiteral("\u2022"));
}

} // namespace
} // namespace quorvel
