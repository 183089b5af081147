/*
 * Converts a segment's stored look and sound into the values story elements carry, and decides
 * which stickers repeat. The functions keep no state and mostly answer with an empty optional when
 * a setting would change nothing, so the element leaves that value out. Both kinds of fade pass
 * through fadeEnvelope, and both colours of a title through colorString.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStyle.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLSemanticPlanning {

QString colorString(const QString &hex, double alpha)
{
    // Read as the canvas and both exports read it; a text that is no colour is written white. The
    // colour's own opacity ("#FF000080", "red@0.5") goes with the one given.
    const QColor colour = Color::fromText(hex).value_or(QColor(Qt::white));
    // min then max; a NaN alpha ends as 0.
    const double clamped = std::isnan(alpha) ? 0 : std::max(std::min(alpha, 1.0), 0.0);
    // The two opacities multiply: "#FF000080" with a given alpha of 0.5 comes to 0.5 × 128 / 255,
    // about 0.251.
    return QStringList{formatNumber(colour.red() / 255.0), formatNumber(colour.green() / 255.0), formatNumber(colour.blue() / 255.0),
                       formatNumber(clamped * colour.alpha() / 255.0)}
        .join(QLatin1Char(' '));
}

FCPXMLSemanticPlan::TextStyle textStyle(const SegmentModel &segment, bool includeStroke)
{
    FCPXMLSemanticPlan::TextStyle style;
    // The font name and size defaults must match those of titleFont, or a title would be measured
    // in one font and written in another.
    style.fontName = segment.fontName && !segment.fontName->isEmpty() ? *segment.fontName : QStringLiteral("Helvetica");
    style.fontSize = segment.fontSize ? std::max(*segment.fontSize, 1.0) : 54;
    style.fontColor = colorString(segment.fontColorHex.value_or(QStringLiteral("#FFFFFF")), segment.fontAlpha.value_or(1));
    style.alignment = segment.textAlignment.value_or(SegmentTextAlignment::center);
    const double borderAlpha = segment.borderAlpha.value_or(1);
    // Stroke colour and width are set together or not at all; a zero width or a fully transparent
    // border counts as no stroke.
    if (includeStroke && segment.borderWidth && *segment.borderWidth > 0 && borderAlpha > 0) {
        style.strokeColor = colorString(segment.effectiveBorderColorHex(), borderAlpha);
        style.strokeWidth = *segment.borderWidth;
    }
    return style;
}

std::optional<FCPXMLSemanticPlan::FadeEnvelope> fadeEnvelope(std::optional<double> fadeIn, std::optional<double> fadeOut,
                                                            SegmentFadeCurve curve, qint64 fps)
{
    const auto counted = [fps](std::optional<double> seconds) -> std::optional<qint64> {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // lengths.
        if (!seconds || !(*seconds > 0))
            return std::nullopt;
        return frames(*seconds, fps);
    };
    FCPXMLSemanticPlan::FadeEnvelope envelope{counted(fadeIn), counted(fadeOut), curve};
    // At 30 fps a fade in of 0.5 s with a fade out of 0 gives 15 frames and an empty end, which is
    // kept; only two empty ends drop the envelope.
    if (!envelope.fadeInDurationFrames && !envelope.fadeOutDurationFrames)
        return std::nullopt;
    return envelope;
}

std::optional<FCPXMLSemanticPlan::FadeEnvelope> audioFadeEnvelope(const SegmentModel &segment, qint64 fps)
{
    if (!segment.isVideoOrAudio())
        return std::nullopt;
    return fadeEnvelope(segment.audioFadeIn, segment.audioFadeOut, segment.audioFadeCurve.value_or(SegmentFadeCurve::easeInOut), fps);
}

// Tests the product, not the two volumes: a track at 0.5 with a segment at 2 gives 1 and writes
// nothing, while 0.8 with 0.5 gives 0.4. A video counts as sounding only when its asset is marked
// as having an audio track.
std::optional<double> clipVolume(const SegmentModel &segment, const TrackRowModel &track, const AssetModel &asset)
{
    const bool sounds = segment.type == AssetModelType::audio || (segment.type == AssetModelType::video && asset.hasAudioTrack == true);
    if (!sounds)
        return std::nullopt;
    const double factor = track.volume.value_or(1) * segment.volume.value_or(1);
    if (std::fabs(factor - 1) <= 0.000001)
        return std::nullopt;
    return factor < 0 ? 0 : factor;
}

// Only the file extension decides, in any letter case; a sticker with an extension outside this
// list, or with none, is treated as animated.
bool isStillSticker(const AssetModel &asset)
{
    static const QStringList stillExtensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                             QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif")};
    return asset.type == AssetModelType::sticker && stillExtensions.contains(QFileInfo(asset.fileURL.path()).suffix().toLower());
}

// A 2 s sticker at speed 1 loops in a 5 s segment, but at speed 0.25 it lasts 8 s and does not.
// The small margin keeps a sticker that just fills its segment from being split over a rounding
// error.
bool stickerNeedsLoop(const AssetModel &asset, const SegmentModel &segment)
{
    if (segment.type != AssetModelType::sticker || !std::isfinite(asset.duration) || !(asset.duration > 0) || isStillSticker(asset))
        return false;
    return asset.duration / std::max(segment.speed, 0.000001) + 0.000001 < segment.duration;
}

} // namespace quorvel::FCPXMLSemanticPlanning
