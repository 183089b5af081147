/*
 * Describes a caption segment and a draft spec as JSON, hashes that text into the overlay's token,
 * and measures rendered files. makeToken() hashes what descriptorJSON() dumps from
 * cacheDescriptor(), which nests the render input and, inside it, the style; nothing is kept
 * between calls. Several style values are brought to a normal form first, so unset and default
 * settings give the same bytes. Renaming a key or changing a default here changes the tokens of
 * the captions it touches, and overlays stored under the old tokens are then no longer found.
 */
#include "Quorvel/editor/services/captions/CaptionOverlayKey.h"

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/CaptionModels.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel::CaptionOverlayKey {

namespace {

using nlohmann::json;

// nlohmann's dump() throws on a string that is not valid UTF-8, so text enters the JSON through
// this conversion.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A colour is written only when its part would show: with border width 0, changing the border
// colour keeps the token. Widths and alphas are written even then, so widths 0 and 4 at border
// alpha 0 still give two tokens.
json styleDescriptor(const SegmentModel &segment)
{
    json style = json::object();
    if (segment.fontName)
        style["fontName"] = utf8(*segment.fontName);
    // Unset and a stored 54 share a token. renderTextStyle() draws with the same default, and the
    // two must change together.
    style["fontSize"] = segment.fontSize.value_or(54);
    style["fontColorHex"] = utf8(segment.effectiveFontColorHex());
    style["fontAlpha"] = 1.0;
    // Not clamped, unlike the border alpha, because renderTextStyle() passes the raw value on as
    // well: 1 and 1.5 are different tokens.
    const double backgroundAlpha = segment.backgroundAlpha.value_or(0);
    if (backgroundAlpha > 0)
        style["backgroundColorHex"] = utf8(segment.effectiveBackgroundColorHex());
    style["backgroundAlpha"] = backgroundAlpha;
    // Unset counts as fully opaque and 1.7 becomes 1, the same values renderTextStyle() computes.
    const double borderAlpha = std::clamp(segment.borderAlpha.value_or(1), 0.0, 1.0);
    const double borderWidth = segment.borderWidth && *segment.borderWidth > 0 ? *segment.borderWidth : 0;
    if (borderAlpha > 0 && borderWidth > 0)
        style["borderColorHex"] = utf8(segment.effectiveBorderColorHex());
    style["borderAlpha"] = borderAlpha;
    style["borderWidth"] = borderWidth;
    if (segment.hasVisibleGlow())
        style["glowColorHex"] = utf8(segment.effectiveGlowColorHex());
    // The condition supplies the lower bound and min() the upper one: unset or -0.2 gives 0, and
    // 2.5 gives 1.
    style["glowAlpha"] = segment.glowAlpha && *segment.glowAlpha > 0 ? std::min(*segment.glowAlpha, 1.0) : 0.0;
    style["glowRadius"] = segment.effectiveGlowRadius();
    return style;
}

// Without a caption model the three lists are still written, as empty arrays. The lists keep their
// stored order, so the same effects in another order give another token.
json renderInputDescriptor(const SegmentModel &segment)
{
    const auto &caption = segment.caption;
    json words = json::array();
    json groups = json::array();
    json effects = json::array();
    if (caption) {
        for (const CaptionWordModel &word : caption->words)
            words.push_back({{"text", utf8(word.text)}, {"start", word.start}, {"end", word.end}});
        for (const CaptionRenderGroupModel &group : caption->renderGroups)
            groups.push_back({{"startWordIndex", group.startWordIndex},
                              {"endWordIndex", group.endWordIndex},
                              {"alignment", utf8(coding::toRaw(group.alignment))}});
        for (const CaptionEffectPreset &effect : caption->effects) {
            json entry = {{"preset", utf8(effect.preset)}};
            // The key is left out when no colour is set, so an unset colour and an empty one are
            // told apart.
            if (effect.on_change_color)
                entry["on_change_color"] = utf8(*effect.on_change_color);
            effects.push_back(std::move(entry));
        }
    }
    // The segment's own text wins even when it is empty; only an unset text falls back to the
    // caption's words. makeRenderSegment() chooses in the same order, which keeps the token in
    // line with the text drawn.
    const QString text = segment.text ? *segment.text : caption ? caption->fullText() : QString();
    return {{"text", utf8(text)},
            {"duration", segment.duration},
            {"transformX", segment.transform.transformX},
            {"transformY", segment.transform.transformY},
            {"alpha", segment.transform.alpha},
            {"style", styleDescriptor(segment)},
            {"words", std::move(words)},
            {"renderGroups", std::move(groups)},
            {"effects", std::move(effects)}};
}

} // namespace

json cacheDescriptor(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft)
{
    return {{"renderInput", renderInputDescriptor(segment)},
            {"draftWidth", draft.width},
            {"draftHeight", draft.height},
            {"fps", draft.fps}};
}

// The bytes are what gets hashed, so any change of formatting, such as indentation, would change
// the tokens. A NaN or infinite number is dumped as null.
QByteArray descriptorJSON(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft)
{
    // nlohmann's objects keep their members in key order, and its dump is compact, leaves "/" as
    // it is and writes numbers without the locale.
    return QByteArray::fromStdString(cacheDescriptor(segment, draft).dump());
}

QString sha256HexString(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString makeToken(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft)
{
    const QString token =
        sha256HexString(QCryptographicHash::hash(descriptorJSON(segment, draft), QCryptographicHash::Sha256));
    using FeatureFlags::Developer::Logging::Category;
    // Affects the log only; the token is already made. The log line carries the first 8 characters
    // of the token and of the segment id.
    if (FeatureFlags::Developer::isDebugLoggingEnabled(Category::playback))
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("CaptionOverlayCache"),
                              QStringLiteral("[CaptionOverlayCache] Generated token %1... for segment %2... (draft: %3x%4@%5fps)")
                                  .arg(token.left(8), uuidText(segment.id).left(8))
                                  .arg(draft.width)
                                  .arg(draft.height)
                                  .arg(draft.fps));
    return token;
}

// A missing size is not reported as an error: the caller gets 1 × 1, and only the log tells it
// from a measured size.
QSizeF videoSize(const QString &path)
{
    if (const std::optional<QSizeF> size = ExportMediaProbe::displayedVideoSize(path))
        return *size;
    LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("CaptionOverlay"),
                          QStringLiteral("Rendered caption overlay has no video track at %1; using fallback size 1x1.").arg(path));
    return QSizeF(1, 1);
}

} // namespace quorvel::CaptionOverlayKey
