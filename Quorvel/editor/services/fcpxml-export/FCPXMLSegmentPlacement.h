#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

struct Draft;
struct SegmentModel;

// Where a segment sits in a Final Cut frame: the editor's normalised transform, flips, fit mode,
// layout preset, crop and zoom as an adjust-transform (percent of the frame height; titles in
// pixels of a 1080-line frame), a conform mode, crop insets and keyframes. Titles are placed from
// the font's line metrics, which needs a QGuiApplication (the offscreen platform will do).
namespace FCPXMLSemanticPlanning {

using SourceFormat = FCPXMLSemanticPlan::Resource::SourceFormat;

FCPXMLSemanticPlan::Transform placementTransform(const SegmentModel &segment, const Draft &draft, bool isStill,
                                                 const std::optional<SourceFormat> &sourceFormat);
// A text segment's title position from its placement in canvas pixels from the centre.
FCPXMLSemanticPlan::Transform titlePlacement(const SegmentModel &segment, const Draft &draft,
                                             const FCPXMLSemanticPlan::Transform &pixelTransform);
// What a title shows: the text laid out in the segment's box, lines joined by line feeds.
QString titleText(const SegmentModel &segment);
std::optional<double> elementOpacity(const SegmentModel &segment);
std::optional<QString> conformMode(const SegmentModel &segment, bool isStill);
// The crop that makes a filling video cover its preset cell.
std::optional<SegmentCropRect> layoutFillCropRect(const SegmentModel &segment, const Draft &draft,
                                                  const std::optional<SourceFormat> &sourceFormat);
std::optional<FCPXMLSemanticPlan::Crop> elementCrop(const SegmentModel &segment, const Draft &draft,
                                                    const std::optional<SourceFormat> &sourceFormat);
// Endpoint keyframes of a video's feature zoom, holding the end until the clip ends.
std::optional<QList<FCPXMLSemanticPlan::TransformKeyframe>> zoomKeyframes(const SegmentModel &segment, const Draft &draft,
                                                                         bool isStill,
                                                                         const std::optional<SourceFormat> &sourceFormat);

// The font a title is measured with: its name ("Helvetica" when missing or empty) at its size
// (54 when missing, at least 1). A family this system lacks is measured as titleFallbackFamily, so
// every machine places titles alike.
inline constexpr auto titleFallbackFamily = "DejaVu Sans";
SegmentTextLayoutMetrics::LayoutFont titleFont(const SegmentModel &segment);

// The inverse of the title rule for a title read back from a frame of the given size: the
// segment's transformX and transformY.
std::pair<double, double> titleLayoutMetrics(const SegmentModel &segment, qint64 frameWidth, qint64 frameHeight,
                                             double positionX, double positionY);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
