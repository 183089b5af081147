/*
 * Decides, for each placed video segment, which one of three limits bounds its pixels, and files
 * the result under the segment's track. Native fit is tested first and gives a rectangle in the
 * source; then a layout preset other than full gives a fixed slot in the render frame; whatever is
 * left carries the segment itself. An entry whose rectangle has no area gets no record at all. The
 * lists are sorted by start once all entries are in.
 */
#include "Quorvel/editor/rendering/playback/CompositorClipWindows.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/rendering/playback/CompositionProbes.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"

#include <algorithm>

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;

// A NaN side fails too, since the comparison is then false.
bool hasArea(const QRectF &rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// A finished record has one of the three values set, so the order of these tests doesn't affect
// the text.
QString clipValueText(const AlphaVideoCompositionInstruction::ClipSegmentEntry &clip)
{
    if (clip.clipRect)
        return diag::rect(*clip.clipRect);
    if (clip.renderFrameSegment)
        return QStringLiteral("render-frame=live");
    if (clip.sourceRect)
        return QStringLiteral("source=") + diag::rect(*clip.sourceRect);
    return QStringLiteral("nil");
}

} // namespace

std::optional<QRectF> nativeSourceRect(const VideoTrackSegmentEntry &entry)
{
    const VideoSourceGeometry &source = entry.source;
    const QRectF display(QPointF(0, 0), source.displaySize);
    const auto &crop = entry.segment.cropRect;
    if (!crop || crop->isFullFrame()) {
        if (source.preferredTransform.isIdentity())
            return display;
        // The preferred transform leads from the stored frame to the display frame, so its inverse
        // leads back: a quarter turn shown as 1080x1920 becomes 1920x1080. If the mapped rectangle
        // has no area, the display frame is used as it is.
        const QRectF mapped = source.preferredTransform.inverted().mapRect(display).normalized();
        return hasArea(mapped) ? mapped : display;
    }
    // Crop edges are fractions of the display frame: minX 0.25 and maxX 0.75 of 1920 give x 480
    // and width 960. Reversed edges are clamped to zero width and end in no rectangle.
    const double width = std::max(crop->maxX - crop->minX, 0.0) * source.displaySize.width();
    const double height = std::max(crop->maxY - crop->minY, 0.0) * source.displaySize.height();
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return displayToEncodedRect(
        QRectF(crop->minX * source.displaySize.width(), crop->minY * source.displaySize.height(), width, height), source);
}

// Takes the render size before the draft size, the reverse of makeClipSegments. Both are QSizeF,
// so swapped arguments would compile and scale the slot the wrong way.
std::optional<AlphaVideoCompositionInstruction::ClipSegmentEntry> makeClipSegmentEntry(const VideoTrackSegmentEntry &entry,
                                                                                        QSizeF renderSize, QSizeF draftSize)
{
    const SegmentModel &segment = entry.segment;
    AlphaVideoCompositionInstruction::ClipSegmentEntry clip{entry.timeRange, std::nullopt, std::nullopt, std::nullopt};
    // Tested before the preset, so a native-fit segment is limited by its source rectangle even
    // when it also has a layout slot.
    if (segment.effectiveFitMode() == VideoFitMode::native) {
        clip.sourceRect = nativeSourceRect(entry);
        if (!clip.sourceRect)
            return std::nullopt;
        return clip;
    }
    if (segment.effectiveLayoutPreset() != VideoLayoutPreset::full) {
        const QRectF slot = layoutPresetSlot(segment.effectiveLayoutPreset(), draftSize);
        if (!hasArea(slot))
            return std::nullopt;
        // The slot is laid out in draft units, while clipRect is in render pixels.
        const QRectF scaled = scaleRect(slot, draftSize, renderSize);
        if (!hasArea(scaled))
            return std::nullopt;
        clip.clipRect = scaled;
        return clip;
    }
    clip.renderFrameSegment = segment;
    return clip;
}

ClipTable makeClipSegments(const QList<VideoTrackSegmentEntry> &entries, QSizeF draftSize, QSizeF renderSize)
{
    ClipTable table;
    if (draftSize.width() <= 0 || draftSize.height() <= 0 || renderSize.width() <= 0 || renderSize.height() <= 0)
        return table;
    for (const auto &entry : entries) {
        if (entry.segment.type != AssetModelType::video)
            continue;
        const auto clip = makeClipSegmentEntry(entry, renderSize, draftSize);
        if (!clip)
            continue;
        if (diag::isEnabled())
            diag::playbackDebugLog(QStringLiteral("Clip window: id=%1 track=%2 fit=%3 preset=%4 time=%5 clip=%6 render=%7 draft=%8")
                                       .arg(diag::shortID(entry.segment.id), entry.segment.trackName,
                                            diag::fitName(entry.segment.fitMode), diag::presetName(entry.segment.layoutPreset),
                                            diag::timeRange(entry.timeRange), clipValueText(*clip), diag::size(renderSize),
                                            diag::size(draftSize)),
                                   diag::geometryPrefix);
        // The track's list is created here, after the checks above, so a track with no usable
        // window has no key in the table.
        table[entry.trackID].append(*clip);
    }
    // Stable, so windows with equal starts keep the order of the entries.
    for (auto &list : table)
        std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.timeRange.start < b.timeRange.start; });
    return table;
}

} // namespace quorvel::CompositionBuilder
