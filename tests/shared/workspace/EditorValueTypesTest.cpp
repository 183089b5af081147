/*
 * Pins down how colour text is parsed, how a colour is printed for FFmpeg, and how a
 * background-removal guide point is coded as JSON. Parsing is driven by a table in which a row
 * holds either the expected colour or nothing, the latter meaning that the text must be refused
 * with an error carrying it unchanged.
 */
#include "shared/workspace/RGBAColor.h"
#include "shared/workspace/RemoveBackgroundGuides.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;

namespace {

TEST(RGBAColor, ParseHexColor)
{
    const RGBAColor white = RGBAColor::make(1, 1, 1, 1);
    // The given alpha is clamped to 0 through 1, and multiplies an opacity found in the text: 80
    // in #FFFFFF80 is 128/255, so with 0.5 the result is about 0.251. Names are accepted only as
    // FFmpeg spells them.
    const struct {
        const char *name;
        QString text;
        double alpha;
        std::optional<RGBAColor> color;
    } cases[] = {
        {"short with hash", QStringLiteral("#FFF"), 1, white},
        {"short lower case", QStringLiteral("fff"), 1, white},
        {"trimmed", QStringLiteral(" \n#ffffff\t\n"), 1, white},
        {"given alpha", QStringLiteral("#FFFFFF"), 0.5, RGBAColor::make(1, 1, 1, 0.5)},
        {"alpha clamped high", QStringLiteral("000000"), 1.7, RGBAColor::make(0, 0, 0, 1)},
        {"alpha clamped low", QStringLiteral("000000"), -0.2, RGBAColor::make(0, 0, 0, 0)},
        {"digit pairs", QStringLiteral("#FF8000"), 1, RGBAColor::make(1, 128 / 255.0, 0, 1)},
        {"five digits", QStringLiteral("#FFFFF"), 1, std::nullopt},
        {"seven digits", QStringLiteral("#FFFFFFF"), 1, std::nullopt},
        {"not hexadecimal", QStringLiteral("#GGGGGG"), 1, std::nullopt},
        {"empty", QString(), 1, std::nullopt},
        {"hash alone", QStringLiteral("#"), 1, std::nullopt},
        {"the colour's own opacity with the given one", QStringLiteral("#FFFFFF80"), 0.5, RGBAColor::make(1, 1, 1, 0.5 * 0x80 / 255.0)},
        {"a name", QStringLiteral("white"), 1, white},
        {"a spelling FFmpeg lacks", QStringLiteral("grey"), 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.color) {
            EXPECT_EQ(parseHexColor(c.text, c.alpha), *c.color);
            continue;
        }
        // A try block instead of EXPECT_THROW, because the caught error's text is checked too. For
        // the trimmed kinds of input this matters: the error must quote what the caller passed.
        try {
            parseHexColor(c.text, c.alpha);
            ADD_FAILURE() << "accepted";
        } catch (const RGBAColorError &error) {
            EXPECT_EQ(error.text(), c.text) << "the text exactly as given";
        }
    }
}

TEST(RGBAColor, FFmpegLiteral)
{
    // Channels are rounded, not cut: 0.5 times 255 is 127.5, which prints as 80 and not 7F.
    EXPECT_EQ(ffmpegColorString(RGBAColor::make(1, 0.5, 0, 1)), QStringLiteral("0xFF8000@1.0000"));
    EXPECT_EQ(ffmpegColorString(RGBAColor::make(0, 0, 1, 0.25)), QStringLiteral("0x0000FF@0.2500"));
    // The second argument replaces the colour's own alpha and is then clamped. Multiplying would
    // have given 0.25 times 2, printed as 0.5000.
    EXPECT_EQ(ffmpegColorString(RGBAColor::make(0, 0, 1, 0.25), 2.0), QStringLiteral("0x0000FF@1.0000"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Takes just the eight characters of prefix and digits. A NaN channel must print as 00, since
    // converting NaN to an integer is undefined in C++.
    EXPECT_EQ(ffmpegColorString(RGBAColor{nan, 0, 0, 1}).left(8), QStringLiteral("0x000000")); // does not crash
}

TEST(RemoveBGGuidePoint, PointCodesAsAnArray)
{
    // 0.25 and 0.75 are exact in binary, so the comparisons below need no tolerance.
    const RemoveBGGuidePoint point{QUuid::createUuid(), QPointF(0.25, 0.75), false};
    const nlohmann::json json = coding::encodeValue(point);
    EXPECT_EQ(json.at("normalizedPosition"), nlohmann::json::array({0.25, 0.75}));
    const RemoveBGGuidePoint back = coding::decodeValue<RemoveBGGuidePoint>(json);
    EXPECT_EQ(back.normalizedPosition, point.normalizedPosition);
    EXPECT_FALSE(back.isPositive);
    nlohmann::json bad = json;
    // One coordinate instead of two must be a decoding error, not a point with a made-up second
    // value.
    bad["normalizedPosition"] = nlohmann::json::array({1});
    EXPECT_THROW(coding::decodeValue<RemoveBGGuidePoint>(bad), coding::DecodingError);
    // The raw text contains a space and capitals, so it cannot be derived from the enumerator's
    // spelling.
    EXPECT_EQ(toRaw(RemoveBackgroundMode::allForeground), QStringLiteral("All Foreground"));
}

} // namespace
