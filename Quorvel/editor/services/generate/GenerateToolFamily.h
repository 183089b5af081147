#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The generate page's tool families, in the order they are listed. Everything else about a
// family (tools, inputs, modes) is data from the shipped catalogue.
enum class GenerateToolFamily {
    avatarVideo,
    removeBackground,
    animatedTitleSticker,
    videoGen,
    imageGeneration,
    imageEdit,
    videoEdit,
    videoUpscale,
    voiceCloneTTS,
    lipSync,
    motionTransfer,
    musicGeneration,
};

QString toRaw(GenerateToolFamily family);
// Exactly the twelve raw values; anything else (the stored alias included) gives nothing.
std::optional<GenerateToolFamily> generateToolFamilyFromRaw(const QString &raw);
const QList<GenerateToolFamily> &allGenerateToolFamilies();

} // namespace quorvel

// Coded as its raw string. Reading also takes the older "text_to_image" for image generation;
// any other string fails as corrupted data.
namespace quorvel::coding {
template <class T>
struct Codec;
struct CodingContext;
} // namespace quorvel::coding

template <>
struct quorvel::coding::Codec<quorvel::GenerateToolFamily> {
    static nlohmann::json encode(GenerateToolFamily value, CodingContext &context);
    static void decode(const nlohmann::json &value, GenerateToolFamily &out, CodingContext &context);
};
