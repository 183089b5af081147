#pragma once

#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace quorvel {

class SegmentInspectorView;

// The placement and look of a caption that "Bulk Apply All" copies onto the other captions of its
// track: transform, font, alignment, colours, background box, border and highlight effects. Glow,
// text, timing and the rest of the transcript stay as they are on the targets.
struct CaptionStyleValues {
    SegmentTransformModel transform;
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<SegmentTextAlignment> textAlignment;
    std::optional<QString> fontColorHex;
    std::optional<double> fontAlpha;
    std::optional<QString> backgroundColorHex;
    std::optional<double> backgroundAlpha;
    std::optional<double> backgroundBoxPadScale;
    std::optional<double> boxHeight;
    std::optional<double> boxWidth;
    std::optional<QString> borderColorHex;
    std::optional<double> borderAlpha;
    std::optional<double> borderWidth;
    QList<CaptionEffectPreset> effects;

    static CaptionStyleValues from(const SegmentModel &source);
    // Every value onto the target, an absent one included; the effects only into a transcript the
    // target already has.
    void apply(SegmentModel &target) const;
};

namespace CaptionBulkStyle {

inline const QString actionLabel = QStringLiteral("Bulk Apply Caption Style");

// The other captions of the inspected caption's track, in track order.
QList<QUuid> bulkApplyTargetCaptionIDs(const SegmentInspectorView &view);
bool isBulkApplyEnabled(const SegmentInspectorView &view);
// One edit copying the inspected caption's style onto every target.
void bulkApplyCaptionStyle(SegmentInspectorView &view);
void applyCaptionStyleValues(const CaptionStyleValues &values, const QList<QUuid> &targets, QList<TrackRowModel> &tracks);

} // namespace CaptionBulkStyle

} // namespace quorvel
