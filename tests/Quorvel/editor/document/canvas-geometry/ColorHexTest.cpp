#include "tests/Quorvel/editor/document/canvas-geometry/ColorTextCases.h"

#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(ColorHexTest, ThreeSixOrEightDigitsWithHashesTrimmed)
{
    const QColor orange = QColor::fromRgbF(1.0f, float(0x88 / 255.0), 0.0f);
    struct Case {
        const char *name;
        QString text;
        std::optional<QColor> color;
    };
    const Case cases[] = {
        {"upper case", QStringLiteral("#FF8800"), orange},
        {"no hash", QStringLiteral("ff8800"), orange},
        {"blanks around", QStringLiteral("  #ff8800\n"), orange},
        {"hashes at both ends", QStringLiteral("##ff8800#"), orange},
        {"three digits", QStringLiteral("#f80"), orange},
        {"leading plus", QStringLiteral("+f8800"), std::nullopt},
        {"five digits", QStringLiteral("#ff880"), std::nullopt},
        {"eight digits carry the opacity", QStringLiteral("#ff880080"), QColor(0xff, 0x88, 0, 0x80)},
        {"not hexadecimal", QStringLiteral("#gg0000"), std::nullopt},
        {"a space inside", QStringLiteral("#ff 800"), std::nullopt},
        {"a hash inside", QStringLiteral("ff#800"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QColor> color = Color::fromHex(c.text);
        ASSERT_EQ(color.has_value(), c.color.has_value());
        if (color) {
            EXPECT_EQ(color->rgba(), c.color->rgba());
        }
    }
}

TEST(ColorHexTest, TheTableOfColourTextsReadsAsItSays)
{
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        SCOPED_TRACE(c.name);
        const std::optional<QColor> colour = Color::fromHex(c.text);
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (colour)
            EXPECT_EQ(colour->rgba(), c.colour->rgba());
    }
}

} // namespace
