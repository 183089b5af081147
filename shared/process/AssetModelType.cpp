/*
 * Translates asset kinds to raw strings and back. The reverse lookup compares against the forward
 * one's results, so these two directions cannot drift apart.
 */
#include "shared/process/AssetModelType.h"

#include <array>

namespace quorvel {

namespace {
// The kinds the reverse lookup tries; one left out would still have a raw string but could not be
// read back.
constexpr std::array kAllTypes = {
    AssetModelType::video, AssetModelType::audio,    AssetModelType::image,   AssetModelType::text,
    AssetModelType::subtitle, AssetModelType::sticker, AssetModelType::caption,
};
}

QString toRaw(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return QStringLiteral("video");
    case AssetModelType::audio: return QStringLiteral("audio");
    case AssetModelType::image: return QStringLiteral("image");
    case AssetModelType::text: return QStringLiteral("text");
    case AssetModelType::subtitle: return QStringLiteral("subtitle");
    case AssetModelType::sticker: return QStringLiteral("sticker");
    case AssetModelType::caption: return QStringLiteral("caption");
    }
    return {};
}

// The match is exact and case-sensitive: "video" is found, "Video" gives none.
std::optional<AssetModelType> assetModelTypeFromRaw(const QString &raw)
{
    for (AssetModelType type : kAllTypes) {
        if (toRaw(type) == raw)
            return type;
    }
    return std::nullopt;
}

} // namespace quorvel
