/*
 * Pins the aspect ratio presets to their names, labels and pixel sizes, and checks the ways back
 * from a size, a raw string or JSON to a preset. The plain lookups match exactly and return an
 * empty optional otherwise, while JSON decoding throws.
 */
#include "shared/toolkit/CanvasAspectRatio.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::CanvasAspectRatios;

TEST(CanvasAspectRatio, PresetTable)
{
    struct Row {
        CanvasAspectRatio ratio;
        const char *raw, *display, *label;
        qint64 width, height;
    };
    const Row rows[] = {
        {CanvasAspectRatio::portrait, "portrait", "Vertical", "9:16", 1080, 1920},
        {CanvasAspectRatio::classicPortrait, "classicPortrait", "Portrait", "3:4", 1080, 1440},
        {CanvasAspectRatio::square, "square", "Square", "1:1", 1080, 1080},
        {CanvasAspectRatio::classic, "classic", "Standard", "4:3", 1440, 1080},
        {CanvasAspectRatio::landscape, "landscape", "Widescreen", "16:9", 1920, 1080},
    };
    // Collects the presets in table order, so the rows also fix the order and completeness of
    // allCases().
    QList<CanvasAspectRatio> order;
    for (const Row &row : rows) {
        order.append(row.ratio);
        EXPECT_EQ(rawValue(row.ratio), QLatin1String(row.raw));
        EXPECT_EQ(displayName(row.ratio), QLatin1String(row.display));
        EXPECT_EQ(ratioLabel(row.ratio), QLatin1String(row.label));
        EXPECT_EQ(width(row.ratio), row.width);
        EXPECT_EQ(height(row.ratio), row.height);
        // Both lookups must lead back to the row they came from.
        EXPECT_EQ(fromSize(row.width, row.height), row.ratio);
        EXPECT_EQ(fromRawValue(QString::fromLatin1(row.raw)), row.ratio);
    }
    EXPECT_EQ(allCases(), order);
}

TEST(CanvasAspectRatio, LookupsMatchExactly)
{
    // The ratio alone is not enough: 3840 x 2160 is 16:9 like landscape, yet only 1920 x 1080
    // matches.
    const std::pair<qint64, qint64> sizes[] = {{3840, 2160}, {720, 1280}, {1440, 1440}, {1080, 1350},
                                               {1920, 1920}, {1280, 720},  {0, 0},       {-1080, -1920}};
    for (const auto &[w, h] : sizes)
        EXPECT_EQ(fromSize(w, h), std::nullopt) << w << "x" << h;
    // Display names, labels, other capitals and surrounding spaces are all refused.
    for (const char *raw : {"Portrait", "Vertical", "16:9", "Landscape", " square", "square ", ""})
        EXPECT_EQ(fromRawValue(QString::fromLatin1(raw)), std::nullopt) << raw;
}

TEST(CanvasAspectRatio, JsonForm)
{
    EXPECT_EQ(coding::encodeJson(CanvasAspectRatio::classicPortrait, coding::JsonStyle::wire), "\"classicPortrait\"");
    EXPECT_EQ(coding::decodeJson<CanvasAspectRatio>("\"landscape\""), CanvasAspectRatio::landscape);
    // "Portrait" is the display name of classicPortrait, not a raw value.
    EXPECT_THROW(coding::decodeJson<CanvasAspectRatio>("\"Portrait\""), coding::DecodingError);
    EXPECT_THROW(coding::decodeJson<CanvasAspectRatio>("1"), coding::DecodingError);
}
