#pragma once

#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentEffects.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/SegmentTextAlignment.h"
#include "platform/foundation/BoxedOptional.h"
#include "platform/foundation/CodecDeclaration.h"
#include "shared/process/AssetModelType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quorvel {

// One clip on a timeline track: what it shows (its type and asset), where it sits on its track
// and which stretch of the source it plays at which speed. A plain value compared and hashed over
// all its fields. The fields the timeline's lanes draw come first and lie together: the timeline
// compares each clip of a changed row with the one it drew before, so that compare reads only the
// front of the clip. A field the lanes come to draw belongs among them. Projects hold
// clips by the thousand and most clips set few of the groups, so the large groups seldom set (the
// transition, zoom and crop rectangles, the caption, the keying) are boxed, a pointer each.
struct SegmentModel {
    // Identity, placement and timing.
    QUuid id;
    AssetModelType type = AssetModelType::video;
    QString trackName;
    double targetStart = 0;
    double duration = 0;
    double sourceStart = 0;
    std::optional<double> sourceEnd;
    double speed = 1;
    // Transition and fit.
    BoxedOptional<SegmentTransitionModel> transition;
    std::optional<VideoFitMode> fitMode;
    // Animated zoom from a start framing to an end framing.
    std::optional<double> zoomDuration;
    std::optional<double> zoomLevelStart;
    std::optional<double> zoomLevelEnd;
    std::optional<ZoomVelocity> zoomVelocity;
    BoxedOptional<SegmentCropRect> zoomRectStart;
    BoxedOptional<SegmentCropRect> zoomRectEnd;
    // Text content and media link.
    std::optional<QString> text;
    std::optional<SegmentTextAlignment> textAlignment;
    std::optional<QUuid> assetKey;
    // Text style: colours are "#RRGGBB" texts, alphas 0…1.
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QString> fontColorHex;
    std::optional<double> fontAlpha;
    std::optional<QString> backgroundColorHex;
    std::optional<double> backgroundAlpha;
    // The effects drawn over the clip's span.
    QList<ClipEffectModel> clipEffects;
    // Text style, not drawn in the lanes: border, glow and box.
    std::optional<QString> borderColorHex;
    std::optional<double> borderAlpha;
    std::optional<double> borderWidth;
    std::optional<QString> glowColorHex;
    std::optional<double> glowAlpha;
    std::optional<double> glowRadius;
    std::optional<double> boxHeight;
    std::optional<double> boxWidth;
    std::optional<double> backgroundBoxPadScale;
    // Transform and layout.
    SegmentTransformModel transform;
    bool flipHorizontal = false;
    bool flipVertical = false;
    std::optional<VideoLayoutPreset> layoutPreset;
    // Anchoring and captions.
    std::optional<QUuid> anchoredToSegmentID;
    BoxedOptional<CaptionTranscriptModel> caption;
    // Filters, crop, audio, opacity and keying.
    QList<VideoFilterModel> filters;
    QList<BeautyFilterModel> beautyFilters;
    BoxedOptional<SegmentCropRect> cropRect;
    std::optional<double> volume;
    std::optional<double> audioFadeIn;
    std::optional<double> audioFadeOut;
    std::optional<SegmentFadeCurve> audioFadeCurve;
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
    BoxedOptional<ChromaKeyConfig> chromaKeyConfig;
    // A video clip's own sound's role in Final Cut ("dialogue.D-1", "effects.foley"), which its
    // FCPXML export writes back; none for its default, dialogue.
    BoxedOptional<QString> audioRole;

    // The fields as given, with the text style defaults applied (every construction ends so).
    static SegmentModel make(SegmentModel fields);
    // Text and caption segments: font size 54, white, opaque when absent; text segments centred.
    void applyTextStyleDefaults();
    // The same segment under a new id, optionally on another track or at another start.
    SegmentModel copy(const QUuid &newID, const std::optional<QString> &newTrackName = std::nullopt,
                      std::optional<double> newTargetStart = std::nullopt) const;

    // The font families the editor offers for text segments (57 names, in menu order).
    static const QStringList &availableFontNames();

    // ---- Derived values ------------------------------------------------------------------
    double clampedDuration() const { return duration > 0 ? duration : 0; }
    double targetEnd() const { return targetStart + clampedDuration(); }
    // The closed range start…end; 0…0 for a non-finite start, start…start for a non-finite end.
    std::pair<double, double> targetTimeRange() const;
    double effectiveSourceEnd() const;
    double sourceSpan() const { return effectiveSourceEnd() - sourceStart; }
    bool isVideoOrAudio() const { return type == AssetModelType::video || type == AssetModelType::audio; }
    SegmentTextAlignment effectiveTextAlignment() const { return textAlignment.value_or(SegmentTextAlignment::center); }
    double effectiveFontSize() const;
    // The alignment of the lines inside the text view; centred when no alignment is set.
    Qt::Alignment multilineTextAlignment() const { return multilineAlignment(effectiveTextAlignment()); }
    // The alignment of the text view in its frame: leading, trailing, or else centred.
    Qt::Alignment textFrameAlignment() const { return frameAlignment(effectiveTextAlignment()); }
    QString effectiveFontColorHex() const { return fontColorHex.value_or(QStringLiteral("#FFFFFF")); }
    double effectiveFontAlpha() const { return fontAlpha.value_or(1); }
    QString effectiveBackgroundColorHex() const { return backgroundColorHex.value_or(QStringLiteral("#000000")); }
    double effectiveBackgroundAlpha() const { return backgroundAlpha.value_or(0); }
    double effectiveBorderWidth() const;
    double effectiveBorderAlpha() const { return borderAlpha.value_or(1); }
    QString effectiveBorderColorHex() const;
    bool hasVisibleBorder() const;
    QString effectiveGlowColorHex() const;
    double effectiveGlowAlpha() const;
    double effectiveGlowRadius() const;
    bool hasVisibleGlow() const;
    VideoLayoutPreset effectiveLayoutPreset() const { return layoutPreset.value_or(VideoLayoutPreset::full); }
    VideoFitMode effectiveFitMode() const { return fitMode.value_or(VideoFitMode::fill); }
    bool hasZoomRects() const { return zoomRectStart || zoomRectEnd; }
    SegmentCropRect effectiveZoomRectStart() const;
    SegmentCropRect effectiveZoomRectEnd() const;
    bool hasActiveFilters() const;
    bool hasActiveBeautyFilters() const;
    bool hasActiveClipEffects() const;
    // Some clip effect covers `time`, measured from the segment's start.
    bool hasActiveClipEffect(double time) const;
    bool needsEffectProcessing() const;

    // The key of the segment's filter, retouch, clip-effect and keying settings, numbers with four
    // decimals whatever the locale: "vf:brightness-0.2500-0.0000|bf:|ce:|ck:none".
    QString effectCacheKey() const;
    QString filtersCacheKey() const;
    QString beautyFiltersCacheKey() const;
    QString clipEffectsCacheKey() const;
    static QString clipEffectCacheKey(const ClipEffectModel &effect);
    // "none", or the key colour and the three values with four decimals, joined by "-".
    QString chromaKeyCacheKey() const;

    // The compact snake_case form of the segment as an add step of the project YAML (and the clip
    // metadata of the FCPXML export): the keys of `type`, each only when it differs from its
    // usual default. `resolveResource` names the media of `assetKey` (called once, for media types).
    QVariantMap yamlStepDictionary(AssetModelType type, bool legacyCoordinates,
                                   const std::function<std::optional<QString>(const std::optional<QUuid> &)> &resolveResource) const;

    bool operator==(const SegmentModel &) const = default;

    template <class C> void code(C &c);
};

size_t qHash(const SegmentModel &segment, size_t seed = 0);

// Track order: ascending `targetStart`, stable. Starts that are not finite numbers come after
// every finite one (still stable), so the order stays a strict weak order for any input.
void sortSegmentsByStart(QList<SegmentModel> &segments);
// Timeline order: ascending `targetStart`, equal starts by the upper-case text of their ids,
// stable; non-finite starts last as in track order.
void sortSegmentsForTimeline(QList<SegmentModel> &segments);
// Whether `a` comes before `b` in timeline order, for lists of other shapes.
bool precedesInTimeline(const SegmentModel &a, const SegmentModel &b);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::SegmentModel)
