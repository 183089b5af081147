/*
 * Holds the theme to numbers written out here: colours, spacing, radii, window limits, gradients,
 * font tokens and motion. A change to one of those values in the theme has to be made here too.
 * Two tests look at results instead of constants: one grabs a plain window to see that the test
 * application draws dark, the other turns tokens into fonts and measures their size and weight.
 */
#include "shared/ui-kit/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::Theme;

TEST(ThemeTest, SemanticColoursAliasThePalette)
{
    // A row that expects a Palette name keeps passing when that palette entry changes its value,
    // while a row spelled out with qRgb does not: accent has to stay 155, 123, 255.
    struct Case {
        const char *name;
        QRgb semantic;
        QRgb expected;
    };
    const Case cases[] = {
        {"background", Colors::background, qRgb(20, 21, 28)},
        {"backgroundRaised", Colors::backgroundRaised, Palette::ink1},
        {"surface", Colors::surface, Palette::ink2},
        {"surfaceElevated", Colors::surfaceElevated, Palette::ink3},
        {"surfaceHover", Colors::surfaceHover, qRgb(49, 52, 80)},
        {"border", Colors::border, Palette::line0},
        {"borderStrong", Colors::borderStrong, qRgb(67, 71, 101)},
        {"textPrimary", Colors::textPrimary, qRgb(248, 248, 242)},
        {"textSecondary", Colors::textSecondary, Palette::fg1},
        {"textTertiary", Colors::textTertiary, Palette::fg2},
        {"textMuted", Colors::textMuted, qRgb(89, 93, 120)},
        {"textOnAccent", Colors::textOnAccent, qRgb(0x16, 0x12, 0x1F)},
        {"accent", Colors::accent, qRgb(0x9B, 0x7B, 0xFF)},
        {"accentSecondary", Colors::accentSecondary, Palette::cyan},
        {"info", Colors::info, qRgb(0x8B, 0xE9, 0xFD)},
        {"success", Colors::success, qRgb(0x50, 0xFA, 0x7B)},
        {"warning", Colors::warning, qRgb(0xFF, 0xB8, 0x6C)},
        {"danger", Colors::danger, qRgb(0xFF, 0x5C, 0x57)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.semantic, c.expected);
    }
}

TEST(ThemeTest, ScalesGradientsFontsAndMotion)
{
    // The two lists are matched by position, so a new step goes into both at the same place. The
    // last two, column and page, stand outside the rising scale: 18 and 28 follow 40.
    const double spacing[] = {Spacing::xxs, Spacing::xs, Spacing::sm, Spacing::md, Spacing::lg, Spacing::xl,
                              Spacing::xxl, Spacing::xxxl, Spacing::column, Spacing::page};
    const double expectedSpacing[] = {2, 4, 8, 12, 16, 20, 24, 40, 18, 28};
    for (size_t i = 0; i < std::size(spacing); ++i)
        EXPECT_EQ(spacing[i], expectedSpacing[i]) << i;
    EXPECT_EQ(Radius::sm, 6);
    EXPECT_EQ(Radius::md, 10);
    EXPECT_EQ(Radius::lg, 14);
    EXPECT_EQ(Layout::windowMinWidth, 1060);
    EXPECT_EQ(Layout::windowMinHeight, 680);

    const std::array<QRgb, 8> avatar{qRgb(155, 123, 255), qRgb(139, 233, 253), qRgb(111, 217, 138), qRgb(255, 184, 108),
                                     qRgb(255, 121, 198), qRgb(122, 162, 247), qRgb(228, 220, 142), qRgb(66, 230, 195)};
    // Arrays compare element by element, so the order of the colours is fixed as well as their
    // values.
    EXPECT_EQ(Gradients::avatarColors, avatar);
    const QLinearGradient accent = Gradients::accent(QRectF(0, 0, 100, 40));
    EXPECT_EQ(accent.start(), QPointF(0, 0));
    // The gradient runs from corner to corner. The far corner of a QRectF is its origin plus its
    // size, here 100 and 40, without the one less that QRect gives.
    EXPECT_EQ(accent.finalStop(), QPointF(100, 40));
    EXPECT_EQ(accent.stops().front().second, QColor(Palette::purple));
    EXPECT_EQ(accent.stops().back().second, QColor(Palette::pink));

    // The outer parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(Fonts::subheadline, (FontToken{13.5, QFont::DemiBold}));
    EXPECT_EQ(Fonts::caption, (FontToken{11.5, QFont::Medium}));
    EXPECT_EQ(Motion::press, (Animation{Animation::Curve::spring, 0.2, 0.62}));
    EXPECT_EQ(Motion::quick.curve, Animation::Curve::easeOut);
}

namespace quorvel {
namespace {

// The tests draw as the applications do: a plain window of the test application is the dark
// appearance's window colour, and its text is light.
TEST(ThemeTest, TestsDrawInTheApplicationsDarkAppearance)
{
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(40, 20);
    const QImage drawn = window.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(20, 10), QColor(0x16, 0x17, 0x1a));
    EXPECT_GT(qGray(window.palette().color(QPalette::WindowText).rgb()), 200);
}

} // namespace
} // namespace quorvel

// A token's font asks for the token's size, a half point included (points are pixels here):
// 13.5 is neither 13 nor 14.
TEST(ThemeTest, FontsAskForTheirTokensSize)
{
    const struct {
        const char *name;
        FontToken token;
    } cases[] = {
        {"title", Fonts::title},       {"body", Fonts::body},         {"subheadline", Fonts::subheadline},
        {"caption", Fonts::caption},   {"footnote", Fonts::footnote}, {"overline", Fonts::overline},
    };
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = Theme::font(c.token);
        // A font set in points reports a pixel size of -1, so its points are converted: at 96 dots
        // per inch, 10.125 points make 13.5 pixels. QFont stores pixel sizes as whole numbers, so
        // a half can only come by way of points.
        EXPECT_NEAR(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0, c.token.size, 0.01);
        EXPECT_EQ(font.weight(), c.token.weight);
    }
}
