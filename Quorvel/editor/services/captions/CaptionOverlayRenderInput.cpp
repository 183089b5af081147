/*
 * Converts a caption segment into the CaptionSegment the video renderer takes. makeRenderSegment()
 * fills it with the style from renderTextStyle(), which gets its colours from color(); the caller
 * runs renderGroupsForRendering() itself and passes the result in. The defaults and limits for
 * font size, border and background repeat those in CaptionOverlayKey's style description. Changed
 * only here, they would let an overlay drawn the old way be found under an unchanged token.
 */
#include "Quorvel/editor/services/captions/CaptionOverlayRenderInput.h"

#include "Quorvel/editor/services/captions/CaptionLiveTextResolver.h"
#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>

namespace quorvel::CaptionOverlayRenderInput {

std::optional<QList<CaptionRenderGroupModelDecodable>> renderGroupsForRendering(const QList<CaptionRenderGroupModel> &groups,
                                                                                const QList<CaptionWordModel> &words)
{
    // One stored group is enough to switch the defaults off, even if it covers only some of the
    // words.
    const QList<CaptionRenderGroupModel> chosen = groups.isEmpty() ? CaptionRenderGroupModel::defaultGroups(words) : groups;
    if (chosen.isEmpty())
        return std::nullopt;
    QList<CaptionRenderGroupModelDecodable> converted;
    converted.reserve(chosen.size());
    for (const CaptionRenderGroupModel &group : chosen)
        converted.append({uuidText(group.id), group.startWordIndex, group.endWordIndex, coding::toRaw(group.alignment)});
    return converted;
}

RGBAColor color(const std::optional<QString> &hex, double alpha, const RGBAColor &fallback)
{
    if (hex) {
        if (const std::optional<RGBAColor> parsed = CaptionLiveTextResolver::color(*hex, alpha))
            return *parsed;
    }
    return RGBAColor::make(fallback.red, fallback.green, fallback.blue, alpha);
}

// Colours are made at alpha 1, and opacity travels separately in the alpha fields.
TextStyle renderTextStyle(const SegmentModel &segment)
{
    TextStyle style;
    style.fontName = segment.fontName;
    style.fontSize = segment.fontSize.value_or(54);
    style.fontColor = color(segment.effectiveFontColorHex(), 1, RGBAColor{1, 1, 1, 1});
    style.fontAlpha = 1;
    style.borderWidth = segment.borderWidth && *segment.borderWidth > 0 ? *segment.borderWidth : 0;
    style.borderAlpha = std::clamp(segment.borderAlpha.value_or(1), 0.0, 1.0);
    // Needs the width and alpha set above, and the font colour too, which stands in for an
    // unreadable border colour. With width 3 and alpha 0 no border colour is set.
    if (style.borderWidth > 0 && style.borderAlpha > 0)
        style.borderColor = color(segment.effectiveBorderColorHex(), 1, style.fontColor);
    style.backgroundAlpha = segment.backgroundAlpha.value_or(0);
    if (segment.backgroundAlpha && *segment.backgroundAlpha > 0)
        style.backgroundColor = color(segment.effectiveBackgroundColorHex(), 1, RGBAColor{0, 0, 0, 1});
    style.vertical = false;
    return style;
}

// Words, groups and presets come from the arguments alone; the caption model only supplies text
// when the segment has none. The caller must therefore pass lists that belong together, since
// group indices refer to words.
CaptionSegment makeRenderSegment(const SegmentModel &segment, const CaptionTranscriptModel &caption,
                                 const std::optional<QList<CaptionWordModel>> &words,
                                 const std::optional<QList<CaptionRenderGroupModelDecodable>> &renderGroups,
                                 const QList<CaptionEffectPreset> &presets)
{
    CaptionSegment input;
    input.text = segment.text ? *segment.text : caption.fullText();
    input.transformX = segment.transform.transformX;
    input.transformY = segment.transform.transformY;
    input.alpha = segment.transform.alpha;
    input.style = renderTextStyle(segment);
    if (segment.anchoredToSegmentID)
        input.anchoredToSegmentID = uuidText(*segment.anchoredToSegmentID);
    input.words = words;
    input.renderGroups = renderGroups;
    input.presets = presets;
    return input;
}

} // namespace quorvel::CaptionOverlayRenderInput
