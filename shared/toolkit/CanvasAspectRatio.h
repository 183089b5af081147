#pragma once

#include "platform/foundation/StringEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The five canvas shapes the editor offers for a project's video, each one exact pixel size.
// Its JSON form is the raw value string (through the coding layer's string enumerations).
enum class CanvasAspectRatio { portrait, classicPortrait, square, classic, landscape };

namespace CanvasAspectRatios {

// Every preset in declaration order.
QList<CanvasAspectRatio> allCases();

// The preset whose raw value equals `raw` exactly (case-sensitive, no trimming).
std::optional<CanvasAspectRatio> fromRawValue(QStringView raw);
// The preset of exactly this pixel size; sizes of the right ratio but other pixels match none.
std::optional<CanvasAspectRatio> fromSize(qint64 width, qint64 height);

QString rawValue(CanvasAspectRatio ratio);
QString displayName(CanvasAspectRatio ratio);
QString ratioLabel(CanvasAspectRatio ratio);
qint64 width(CanvasAspectRatio ratio);
qint64 height(CanvasAspectRatio ratio);

} // namespace CanvasAspectRatios

template <>
struct coding::StringEnum<CanvasAspectRatio> {
    static constexpr const char *typeName = "CanvasAspectRatio";
    static constexpr std::pair<CanvasAspectRatio, const char *> cases[] = {
        {CanvasAspectRatio::portrait, "portrait"},
        {CanvasAspectRatio::classicPortrait, "classicPortrait"},
        {CanvasAspectRatio::square, "square"},
        {CanvasAspectRatio::classic, "classic"},
        {CanvasAspectRatio::landscape, "landscape"},
    };
};

} // namespace quorvel
