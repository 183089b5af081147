/*
 * Answers every question about a canvas shape from one constant table, apart from the raw strings,
 * which come from the coding layer's enumeration. A new shape therefore needs a row here as well
 * as an enumerator and a raw value.
 */
#include "shared/toolkit/CanvasAspectRatio.h"

namespace quorvel::CanvasAspectRatios {

namespace {

struct Preset {
    CanvasAspectRatio ratio;
    const char *displayName;
    const char *ratioLabel;
    qint64 width;
    qint64 height;
};

// The short side is always 1080; the long side 1920 for 16:9 shapes and 1440 for 4:3 ones.
constexpr Preset kPresets[] = {
    {CanvasAspectRatio::portrait, "Vertical", "9:16", 1080, 1920},
    {CanvasAspectRatio::classicPortrait, "Portrait", "3:4", 1080, 1440},
    {CanvasAspectRatio::square, "Square", "1:1", 1080, 1080},
    {CanvasAspectRatio::classic, "Standard", "4:3", 1440, 1080},
    {CanvasAspectRatio::landscape, "Widescreen", "16:9", 1920, 1080},
};

// A ratio without a row gets the first one, portrait at 1080 by 1920, so the lookup always has a
// row to refer to.
const Preset &preset(CanvasAspectRatio ratio)
{
    for (const Preset &p : kPresets) {
        if (p.ratio == ratio)
            return p;
    }
    return kPresets[0];
}

} // namespace

// Follows the rows of the table, so reordering them changes the order callers receive.
QList<CanvasAspectRatio> allCases()
{
    QList<CanvasAspectRatio> result;
    for (const Preset &p : kPresets)
        result.append(p.ratio);
    return result;
}

std::optional<CanvasAspectRatio> fromRawValue(QStringView raw)
{
    return coding::fromRaw<CanvasAspectRatio>(raw);
}

// Both sides must match: 1080 by 1920 gives portrait, while 720 by 1280 and 0 by 0 give nothing.
std::optional<CanvasAspectRatio> fromSize(qint64 width, qint64 height)
{
    for (const Preset &p : kPresets) {
        if (p.width == width && p.height == height)
            return p.ratio;
    }
    return std::nullopt;
}

QString rawValue(CanvasAspectRatio ratio)
{
    return coding::toRaw(ratio);
}

QString displayName(CanvasAspectRatio ratio)
{
    return QString::fromLatin1(preset(ratio).displayName);
}

QString ratioLabel(CanvasAspectRatio ratio)
{
    return QString::fromLatin1(preset(ratio).ratioLabel);
}

qint64 width(CanvasAspectRatio ratio)
{
    return preset(ratio).width;
}

qint64 height(CanvasAspectRatio ratio)
{
    return preset(ratio).height;
}

} // namespace quorvel::CanvasAspectRatios
