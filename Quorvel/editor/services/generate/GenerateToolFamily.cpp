/*
 * Maps tool families to their stored strings and back through one constant table, and codes a
 * family in JSON as that string. Encoding and decoding both end in this table, and the list of all
 * families is built from it, so a row's position also sets the listing order.
 */
#include "Quorvel/editor/services/generate/GenerateToolFamily.h"

#include "platform/foundation/JsonCoding.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

// Both lookups return the first match, so a value or string must not appear twice. The size is
// written by hand: if it exceeded the number of rows, the spare entries would hold a null string
// pointer.
constexpr std::array<std::pair<GenerateToolFamily, const char *>, 12> kRawValues{{
    {GenerateToolFamily::avatarVideo, "generate_avatar_video"},
    {GenerateToolFamily::removeBackground, "remove_background"},
    {GenerateToolFamily::animatedTitleSticker, "generate_animated_title_sticker"},
    {GenerateToolFamily::videoGen, "video_gen"},
    {GenerateToolFamily::imageGeneration, "image_generation"},
    {GenerateToolFamily::imageEdit, "image_edit"},
    {GenerateToolFamily::videoEdit, "video_edit"},
    {GenerateToolFamily::videoUpscale, "video_upscale"},
    {GenerateToolFamily::voiceCloneTTS, "voice_clone_tts"},
    {GenerateToolFamily::lipSync, "lip_sync"},
    {GenerateToolFamily::motionTransfer, "motion_transfer"},
    {GenerateToolFamily::musicGeneration, "music_generation"},
}};

} // namespace

QString toRaw(GenerateToolFamily family)
{
    for (const auto &[value, raw] : kRawValues) {
        if (value == family)
            return QString::fromUtf8(raw);
    }
    // Reached for a value without a row; encode would then write an empty string.
    return {};
}

std::optional<GenerateToolFamily> generateToolFamilyFromRaw(const QString &raw)
{
    for (const auto &[value, text] : kRawValues) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

const QList<GenerateToolFamily> &allGenerateToolFamilies()
{
    // Filled on the first call, which C++ makes thread-safe, so the returned reference stays valid
    // afterwards.
    static const QList<GenerateToolFamily> all = [] {
        QList<GenerateToolFamily> families;
        for (const auto &entry : kRawValues)
            families.append(entry.first);
        return families;
    }();
    return all;
}

} // namespace quorvel

namespace quorvel::coding {

nlohmann::json Codec<GenerateToolFamily>::encode(GenerateToolFamily value, CodingContext &)
{
    return toRaw(value).toStdString();
}

void Codec<GenerateToolFamily>::decode(const nlohmann::json &value, GenerateToolFamily &out,
                                       CodingContext &context)
{
    QString raw;
    Codec<QString>::decode(value, raw, context);
    // The alias is handled here and not in the table, so it is never written: "text_to_image" is
    // read as imageGeneration and saved as "image_generation".
    if (raw == QLatin1String("text_to_image")) {
        out = GenerateToolFamily::imageGeneration;
        return;
    }
    const std::optional<GenerateToolFamily> family = generateToolFamilyFromRaw(raw);
    if (!family)
        throw DecodingError::dataCorrupted(context.path, QStringLiteral("Unknown GenerateToolFamily raw value: ") + raw);
    out = *family;
}

} // namespace quorvel::coding
