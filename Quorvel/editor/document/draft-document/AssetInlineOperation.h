#pragma once

#include "platform/foundation/StringEnum.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

enum class AssetInlineOperationTool { addCaption, cleanVoice, magick, ffmpeg };

// A declaration value that names a tool ("magick in.png -resize 50% out.png"). Only recorded:
// the words are split like a shell would, never handed to one.
struct AssetInlineOperation {
    AssetInlineOperationTool tool = AssetInlineOperationTool::ffmpeg;
    QStringList arguments;
    QString rawCommand;

    // The trimmed value split into words (blanks separate, quotes group and are dropped, a
    // backslash outside single quotes escapes); none when empty, unbalanced, or when the first
    // word, lower-cased, names no tool.
    static std::optional<AssetInlineOperation> parse(const QString &value);

    bool operator==(const AssetInlineOperation &) const = default;
};

size_t qHash(const AssetInlineOperation &operation, size_t seed = 0);

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::AssetInlineOperationTool> {
    using T = quorvel::AssetInlineOperationTool;
    static constexpr const char *typeName = "AssetInlineOperationTool";
    static constexpr std::pair<T, const char *> cases[] = {
        {T::addCaption, "add_caption"}, {T::cleanVoice, "clean_voice"}, {T::magick, "magick"}, {T::ffmpeg, "ffmpeg"}};
};
