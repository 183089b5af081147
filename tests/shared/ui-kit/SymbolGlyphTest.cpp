#include "shared/ui-kit/SymbolGlyph.h"

#include <QApplication>
#include <QRawFont>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A glyph the default font lacks is drawn as an empty box or a stranger's glyph from another
// font; every symbol the kit draws must come from the font the project installs itself, in its
// regular and its bold face (no fallback font counts).
TEST(SymbolGlyph, EveryGlyphIsInTheDefaultFont)
{
    QFont bold = QApplication::font();
    bold.setWeight(QFont::DemiBold);
    for (const QFont &font : {QApplication::font(), bold}) {
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        for (const QString &name : knownSymbolNames()) {
            const QString glyph = symbolGlyph(name);
            for (const char32_t codePoint : glyph.toUcs4())
                EXPECT_TRUE(raw.supportsCharacter(codePoint))
                    << name.toStdString() << " U+" << std::hex << unsigned(codePoint) << " " << raw.familyName().toStdString();
        }
    }
    EXPECT_EQ(symbolGlyph(QStringLiteral("no.such.symbol")), QStringLiteral("\u2022"));
    // Names of one word are symbols too ("Contact support" shows this one).
    EXPECT_NE(symbolGlyph(QStringLiteral("lifepreserver")), QStringLiteral("\u2022"));
}

} // namespace
} // namespace quorvel
