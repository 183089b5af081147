/*
 * Converts a segment's placement into the units of the plan: position, scale, rotation, crop,
 * opacity, conform mode and zoom keyframes. placementTransform works in canvas pixels, with the
 * origin at the centre and y pointing up, then turns positions into percent of the canvas height,
 * or hands text to titlePlacement for title units. titleLayoutMetrics undoes titlePlacement, so
 * the two must change together, and both take their measurements from titleMetrics. zoomKeyframes
 * calls placementTransform again for each zoom end point, and elementCrop prefers the crop that
 * layoutFillCropRect works out. No state is kept between calls.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentPlacement.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Draft.h"

#include <QFontDatabase>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using Transform = FCPXMLSemanticPlan::Transform;

// Title positions are written as if the canvas were this high: on a canvas 2160 high they are
// halved.
constexpr double titleReferenceHeight = 1080;
constexpr double titleHorizontalInset = 24;

// A preset's cell in canvas pixels, origin at the top left; none for full.
std::optional<QRectF> presetCell(VideoLayoutPreset preset, double width, double height)
{
    const double w = width / 2, h = height / 2;
    switch (preset) {
    case VideoLayoutPreset::full:
        return std::nullopt;
    case VideoLayoutPreset::topLeftQuad:
        return QRectF(0, 0, w, h);
    case VideoLayoutPreset::topRightQuad:
        return QRectF(w, 0, w, h);
    case VideoLayoutPreset::bottomLeftQuad:
        return QRectF(0, h, w, h);
    case VideoLayoutPreset::bottomRightQuad:
        return QRectF(w, h, w, h);
    case VideoLayoutPreset::topHalf:
        return QRectF(0, 0, width, h);
    case VideoLayoutPreset::rightHalf:
        return QRectF(w, 0, w, height);
    case VideoLayoutPreset::bottomHalf:
        return QRectF(0, h, width, h);
    case VideoLayoutPreset::leftHalf:
        return QRectF(0, 0, w, height);
    }
    return std::nullopt;
}

std::optional<QRectF> segmentCell(const SegmentModel &segment, const Draft &draft)
{
    if (!segment.layoutPreset)
        return std::nullopt;
    return presetCell(*segment.layoutPreset, double(draft.width), double(draft.height));
}

// A missing mode means fill, the same default conformMode uses.
bool isFillOrMissing(const SegmentModel &segment)
{
    return !segment.fitMode || *segment.fitMode == VideoFitMode::fill;
}

// The font, the measured size and the wrapped text are all resolved through this function, so they
// agree on one installed family.
QString titleFontFamily(const SegmentModel &segment)
{
    const QString wanted = segment.fontName && !segment.fontName->isEmpty() ? *segment.fontName : QStringLiteral("Helvetica");
    return QFontDatabase::hasFamily(wanted) ? wanted : QString::fromLatin1(titleFallbackFamily);
}

double titleFontSize(const SegmentModel &segment)
{
    return std::max(segment.fontSize.value_or(SegmentTextLayoutMetrics::defaultFontSize), 1.0);
}

// What the title rule measures of a segment: the line box and the alignment shift.
struct TitleMetrics {
    double ascent = 0;
    double blockHeight = 0; // (ascent + descent + leading) × lines
    double half = 0;        // the alignment shift
};

TitleMetrics titleMetrics(const SegmentModel &segment, double width, double height)
{
    SegmentModel measured = segment;
    measured.fontName = titleFontFamily(segment);
    const SegmentTextLayoutMetrics::LayoutFont font = titleFont(segment);
    // Wrapped text with one line break counts as two lines, and empty text still takes up one.
    const double lines = double(std::max<qsizetype>(1, titleText(segment).split(QLatin1Char('\n')).size()));
    TitleMetrics result;
    result.ascent = SegmentTextLayoutMetrics::ascent(font);
    result.blockHeight = SegmentTextLayoutMetrics::lineHeight(font) * lines;
    // Without a measured size the shift stays 0 and alignment has no effect on the position.
    if (const auto size = textContentSize(measured, width, height, 1)) {
        const double half = size->width() / 2;
        // Captions shift by the full half width, other text by the inset less, but not below 0: a
        // width of 300 gives 126, a width of 40 gives 0.
        result.half = segment.caption ? half : std::max(0.0, half - titleHorizontalInset);
    }
    return result;
}

double alignmentSign(const SegmentModel &segment)
{
    if (segment.textAlignment == SegmentTextAlignment::left)
        return -1;
    if (segment.textAlignment == SegmentTextAlignment::right)
        return 1;
    return 0;
}

} // namespace

SegmentTextLayoutMetrics::LayoutFont titleFont(const SegmentModel &segment)
{
    return SegmentTextLayoutMetrics::font(titleFontFamily(segment), titleFontSize(segment));
}

Transform placementTransform(const SegmentModel &segment, const Draft &draft, bool isStill,
                             const std::optional<SourceFormat> &sourceFormat)
{
    if (segment.type == AssetModelType::audio)
        return {};
    const auto &t = segment.transform;
    // A flip is carried as a negative scale on its axis.
    double sx = segment.flipHorizontal ? -t.scaleX : t.scaleX;
    double sy = segment.flipVertical ? -t.scaleY : t.scaleY;
    if (segment.type == AssetModelType::video && segment.fitMode == VideoFitMode::native && segment.cropRect
        && !segment.cropRect->isFullFrame()) {
        const double w = segment.cropRect->maxX - segment.cropRect->minX;
        const double h = segment.cropRect->maxY - segment.cropRect->minY;
        if (w > 0 && h > 0) {
            // Both axes take the smaller side of the crop, which keeps the proportions: a crop 0.5
            // wide and 0.8 high scales by 0.5.
            const double m = std::min(h, w);
            sx *= m;
            sy *= m;
        }
    }
    const double rotation = -t.rotation;
    const double width = double(draft.width), height = double(draft.height);
    // Stills return here, before the layout cell is looked at. The position equals that of an
    // uncelled video: at 1920×1080 a transformX of 1 gives about 88.9 either way.
    if (segment.type == AssetModelType::image || isStill) {
        const double aspect = draft.height >= 1 ? width / height : 1;
        return {aspect * t.transformX * 50, t.transformY * 50, sx, sy, rotation};
    }
    double px = t.transformX * width * 0.5;
    double py = t.transformY * height * 0.5;
    if (const auto cell = segmentCell(segment, draft)) {
        // The cell's centre is measured from the canvas centre and y is turned upwards: the top
        // left quad of 1920×1080 has its centre at (480, 270), giving (-480, 270).
        const double cx = cell->center().x() - width / 2;
        const double cy = height / 2 - cell->center().y();
        const double ratioX = cell->width() / width, ratioY = cell->height() / height;
        double fx = ratioX, fy = ratioY;
        // A fill with a known source format gets one factor for both axes: the left half has
        // ratios 0.5 and 1 and scales by 0.5. Otherwise each axis keeps its own ratio.
        if (isFillOrMissing(segment) && sourceFormat)
            fx = fy = std::min(ratioX, ratioY);
        sx *= fx;
        sy *= fy;
        // Inside a cell the segment's offset counts in half cells, so a transformX of 1 moves it
        // to the cell's edge, not the canvas's.
        px = cx + t.transformX * cell->width() * 0.5;
        py = cy + t.transformY * cell->height() * 0.5;
    }
    const Transform pixels{px, py, sx, sy, rotation};
    if (segment.type == AssetModelType::text)
        return titlePlacement(segment, draft, pixels);
    // Percent of the height on both axes, so (-480, 270) on a 1080 high canvas becomes about
    // (-44.4, 25).
    if (draft.height >= 1)
        return {px * 100 / height, py * 100 / height, sx, sy, rotation};
    return pixels;
}

Transform titlePlacement(const SegmentModel &segment, const Draft &draft, const Transform &pixelTransform)
{
    const TitleMetrics metrics = titleMetrics(segment, double(draft.width), double(draft.height));
    const double x = pixelTransform.positionX + alignmentSign(segment) * metrics.half;
    // Moves from the middle of the text block to the baseline of its first line: up half the
    // block, down one ascent. A block of 120 with an ascent of 45 gives +15.
    const double y = pixelTransform.positionY + metrics.blockHeight * 0.5 - metrics.ascent;
    const double s = draft.height >= 1 ? titleReferenceHeight / double(draft.height) : 1;
    return {x * s, y * s, pixelTransform.scaleX, pixelTransform.scaleY, pixelTransform.rotation};
}

std::pair<double, double> titleLayoutMetrics(const SegmentModel &segment, qint64 frameWidth, qint64 frameHeight,
                                             double positionX, double positionY)
{
    // Undoes titlePlacement in reverse order, first the reference scale and then the shifts. The
    // result is in half frames from the centre, the unit of transformX and transformY, and the
    // clamps below avoid dividing by zero.
    const double s = frameHeight >= 1 ? titleReferenceHeight / double(frameHeight) : 1;
    const TitleMetrics metrics = titleMetrics(segment, double(frameWidth), double(frameHeight));
    const double x = positionX / s - alignmentSign(segment) * metrics.half;
    const double y = positionY / s - metrics.blockHeight * 0.5 + metrics.ascent;
    return {x / (double(std::max<qint64>(frameWidth, 1)) * 0.5), y / (double(std::max<qint64>(frameHeight, 1)) * 0.5)};
}

QString titleText(const SegmentModel &segment)
{
    if (!segment.text || segment.text->isEmpty())
        return {};
    SegmentModel laidOut = segment;
    laidOut.fontName = titleFontFamily(segment);
    // Returns the text with the line breaks of the layout, which titleMetrics relies on to count
    // lines.
    return displayLabel(laidOut).wrappedText;
}

std::optional<double> elementOpacity(const SegmentModel &segment)
{
    // No value means there is no opacity to set; an alpha within rounding of 1 counts as opaque.
    if (segment.type == AssetModelType::audio || std::fabs(segment.transform.alpha - 1) <= 0.000001)
        return std::nullopt;
    return segment.transform.alpha;
}

std::optional<QString> conformMode(const SegmentModel &segment, bool isStill)
{
    // Audio and stills carry no conform mode.
    if (segment.type == AssetModelType::audio || segment.type == AssetModelType::image || isStill)
        return std::nullopt;
    switch (segment.fitMode.value_or(VideoFitMode::fill)) {
    case VideoFitMode::fit:
    case VideoFitMode::native:
        return QStringLiteral("fit");
    case VideoFitMode::fill:
    case VideoFitMode::stretch:
        break;
    }
    return QStringLiteral("fill");
}

std::optional<SegmentCropRect> layoutFillCropRect(const SegmentModel &segment, const Draft &draft,
                                                  const std::optional<SourceFormat> &sourceFormat)
{
    if (segment.type != AssetModelType::video || !isFillOrMissing(segment) || !sourceFormat || sourceFormat->width <= 0
        || sourceFormat->height <= 0 || draft.width <= 0 || draft.height <= 0)
        return std::nullopt;
    // A segment without a preset, or with the full one, has no cell and needs no extra crop.
    const auto cell = segmentCell(segment, draft);
    if (!cell || !(cell->width() > 0) || !(cell->height() > 0))
        return std::nullopt;
    // Starts from the segment's own crop, so the result already contains it and elementCrop can
    // use it alone.
    SegmentCropRect crop = segment.cropRect.value_or(SegmentCropRect::full());
    if (!(crop.maxX > crop.minX) || !(crop.maxY > crop.minY))
        return std::nullopt;
    const double sourceWidth = double(sourceFormat->width), sourceHeight = double(sourceFormat->height);
    const double cw = (crop.maxX - crop.minX) * sourceWidth;
    const double ch = (crop.maxY - crop.minY) * sourceHeight;
    const double k = cell->width() / cell->height();
    if (!(cw > 0) || !(ch > 0) || !(k > 0))
        return std::nullopt;
    // Keep the middle of the longer side so the source's aspect matches the cell's.
    const auto narrow = [](double &low, double &high, double span) {
        if (span > 0 && span < high - low) {
            const double centre = (low + high) / 2;
            low = std::max(low, centre - span / 2);
            high = std::min(centre + span / 2, high);
        }
    };
    // A cell wider than the source loses height, a narrower one loses width. A 1920×1080 source in
    // the left half of a canvas that size meets a 960×1080 cell: the kept width is 1080 × 0.889 /
    // 1920 = 0.5, so x runs from 0.25 to 0.75.
    if (k > cw / ch)
        narrow(crop.minY, crop.maxY, cw / k / sourceHeight);
    else if (k < cw / ch)
        narrow(crop.minX, crop.maxX, ch * k / sourceWidth);
    crop = crop.clamped(0.01);
    if (crop.isFullFrame())
        return std::nullopt;
    return crop;
}

std::optional<FCPXMLSemanticPlan::Crop> elementCrop(const SegmentModel &segment, const Draft &draft,
                                                    const std::optional<SourceFormat> &sourceFormat)
{
    if (segment.type == AssetModelType::audio)
        return std::nullopt;
    std::optional<SegmentCropRect> rect = layoutFillCropRect(segment, draft, sourceFormat);
    if (!rect && segment.cropRect && !segment.cropRect->isFullFrame())
        rect = segment.cropRect;
    if (!rect)
        return std::nullopt;
    const double aspect = draft.height > 0 ? double(draft.width) / double(draft.height) : 1;
    // Insets from the left, top, right and bottom edges in percent of the canvas height. At 16:9 a
    // minX of 0.25 gives 0.25 × 1.778 × 100, about 44.4.
    return FCPXMLSemanticPlan::Crop{rect->minX * aspect * 100, rect->minY * 100, (1 - rect->maxX) * aspect * 100,
                                    (1 - rect->maxY) * 100};
}

std::optional<QList<FCPXMLSemanticPlan::TransformKeyframe>> zoomKeyframes(const SegmentModel &segment, const Draft &draft,
                                                                         bool isStill,
                                                                         const std::optional<SourceFormat> &sourceFormat)
{
    if (segment.type != AssetModelType::video)
        return std::nullopt;
    const auto zoom = SegmentFeatureZoomConfiguration::make(segment);
    if (!zoom)
        return std::nullopt;
    const auto clipFrames = frames(segment.duration, draft.fps);
    if (!clipFrames || *clipFrames <= 0)
        return std::nullopt;
    // At least one frame, so the end keyframe does not land on the start keyframe at 0.
    const qint64 zoomFrames = std::max<qint64>(frames(zoom->effectiveDuration, draft.fps).value_or(1), 1);
    // Only the transform is swapped for the zoomed one, so flips, cells and units are handled as
    // for a segment without zoom.
    const auto placedAt = [&](double time) {
        SegmentModel zoomed = segment;
        zoomed.transform = zoom->applied(segment.transform, time);
        return placementTransform(zoomed, draft, isStill, sourceFormat);
    };
    const Transform end = placedAt(zoom->effectiveDuration);
    // A zoom longer than the clip has its end value pulled in to the clip's last position. With a
    // clip of 90 frames, a zoom of 120 gives keys at 0 and 90; a zoom of 30 gives 0, 30 and 90,
    // the third holding the end value.
    QList<FCPXMLSemanticPlan::TransformKeyframe> keyframes{{0, placedAt(0)}, {std::min(*clipFrames, zoomFrames), end}};
    if (zoomFrames < *clipFrames)
        keyframes.append({*clipFrames, end});
    return keyframes;
}

} // namespace quorvel::FCPXMLSemanticPlanning
