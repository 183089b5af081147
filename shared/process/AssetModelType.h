#pragma once

#include "platform/foundation/StringEnum.h"

#include <QString>

#include <optional>

namespace quorvel {

// The kinds of project assets, segments and tracks, in their declared order. The raw strings
// are the case names.
enum class AssetModelType {
    video,
    audio,
    image,
    text,
    subtitle,
    sticker,
    caption,
};

QString toRaw(AssetModelType type);
std::optional<AssetModelType> assetModelTypeFromRaw(const QString &raw);

} // namespace quorvel

// Coded as its raw string; any other string fails to decode.
template <>
struct quorvel::coding::StringEnum<quorvel::AssetModelType> {
    static constexpr const char *typeName = "AssetModelType";
    static constexpr std::pair<AssetModelType, const char *> cases[] = {
        {AssetModelType::video, "video"},       {AssetModelType::audio, "audio"},
        {AssetModelType::image, "image"},       {AssetModelType::text, "text"},
        {AssetModelType::subtitle, "subtitle"}, {AssetModelType::sticker, "sticker"},
        {AssetModelType::caption, "caption"},
    };
};
