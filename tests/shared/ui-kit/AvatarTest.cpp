/*
 * Checks the letters and colours derived from a name, then how a badge is coloured and laid out.
 * Initials, gradient indices and badge looks are compared as plain values. The layout test
 * measures real badges against font metrics and then reads the painted pixels, so it covers the
 * drawing as well as the size.
 */
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(AvatarTest, InitialsAndColoursFollowTheName)
{
    struct Case {
        const char *name;
        QString input;
        QString initials;
    };
    // Only spaces split words, so a tab leaves one word and one initial. The first letter is a
    // whole grapheme, which keeps a combining accent with its base, and upper-casing may lengthen
    // it: one sharp s becomes "SS".
    const Case cases[] = {
        {"first and last name", "ada lovelace", "AL"},
        {"one word", "grace", "G"},
        {"three words take the first and the last", "Ada King Lovelace", "AL"},
        {"empty", "", "?"},
        {"only spaces", "   ", "?"},
        {"tabs stay inside words", "ada\tb", "A"},
        {"a whole grapheme", QString::fromUtf8("e\u0301mile zola"), QString::fromUtf8("E\u0301Z")},
        {"full case mapping", QString::fromUtf8("\u00DFtra\u00DFe"), "SS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Avatar::initials(c.input), c.initials);
    }
    // The first indices fit a sum of character codes modulo 8: 97 + 98 = 195 leaves 3, and adding
    // 99 gives 294, which leaves 6. A sum ignores order, hence "ba" equals "ab". The two indices
    // may coincide, as for "abc".
    EXPECT_EQ(Avatar::gradientIndices("ab"), std::make_pair(3, 5));
    EXPECT_EQ(Avatar::gradientIndices("abc"), std::make_pair(6, 6));
    EXPECT_EQ(Avatar::gradientIndices(""), std::make_pair(0, 4));
    EXPECT_EQ(Avatar::gradientIndices("ba"), Avatar::gradientIndices("ab"));
}

TEST(BadgeTest, StylesDrawTheirColours)
{
    const QColor green(Theme::Colors::success);
    EXPECT_EQ(Badge::look(Badge::Style::solid, green).foreground, QColor(Theme::Colors::textOnAccent));
    EXPECT_EQ(Badge::look(Badge::Style::solid, green).fill, green);
    EXPECT_EQ(Badge::look(Badge::Style::outline, green).fill.alpha(), 0);
    EXPECT_EQ(Badge::look(Badge::Style::outline, green).border, Theme::color(Theme::Colors::success, 0.4));
    EXPECT_EQ(Badge::look(Badge::Style::soft, green).fill, Theme::color(Theme::Colors::success, 0.16));
}

// A badge's symbol is 9 points bold, 4 before its text; the text sits in 8 and 3 of padding.
TEST(BadgeTest, TheSymbolStandsFourBeforeTheText)
{
    const QFontMetricsF text(Theme::font(Theme::Fonts::footnote));
    const QFontMetricsF symbol(Theme::font({9, QFont::Bold}));
    const QString glyph = symbolGlyph(QStringLiteral("checkmark.circle.fill"));
    Badge plain("Configured", std::nullopt, QColor(Theme::Colors::success), Badge::Style::soft);
    Badge iconed("Configured", QStringLiteral("checkmark.circle.fill"), QColor(Theme::Colors::success), Badge::Style::solid);
    EXPECT_NEAR(plain.width(), text.horizontalAdvance("Configured") + 16, 1);
    EXPECT_NEAR(plain.height(), text.height() + 6, 1);
    // Both badges carry the same text and padding, so the difference in width is just the symbol's
    // advance plus the gap.
    EXPECT_NEAR(iconed.width() - plain.width(), symbol.horizontalAdvance(glyph) + 4, 1);

    // Drawn solid: the symbol's ink, a gap, then the text's, all in the text-on-accent colour.
    const QImage image = iconed.grab().toImage();
    // One flag for each pixel column, true when any of five middle rows is close to the text
    // colour.
    QList<bool> inked;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        // The rows of the text's middle, where the capsule spans the whole width.
        for (int y = image.height() / 2 - 2; y <= image.height() / 2 + 2 && !ink; ++y) {
            const QColor p = image.pixelColor(x, y);
            const QColor on(Theme::Colors::textOnAccent);
            // The three channel differences are summed, so blended edge pixels still count as ink
            // while the sum stays under 150.
            ink = std::abs(p.red() - on.red()) + std::abs(p.green() - on.green()) + std::abs(p.blue() - on.blue()) < 150;
        }
        inked.append(ink);
    }
    const qsizetype iconStart = inked.indexOf(true);
    // One less than the padding of 8 leaves room for rounding. An image without ink gives -1 and
    // stops here too.
    ASSERT_GE(iconStart, 7);
    // The first clear column ends the symbol, so this relies on the symbol having no blank column
    // in the sampled rows.
    const qsizetype iconEnd = inked.indexOf(false, iconStart);
    const qsizetype textStart = inked.indexOf(true, iconEnd);
    ASSERT_GT(textStart, iconEnd);
    EXPECT_GE(textStart - iconEnd, 4);
    // The glyphs' own blank edges may widen the visible gap, so up to 3 columns more are accepted.
    EXPECT_LE(textStart - iconEnd, 4 + 3);
}
