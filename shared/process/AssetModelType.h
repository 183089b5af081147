#pragma once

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
