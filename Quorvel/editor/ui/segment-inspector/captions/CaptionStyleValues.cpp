/*
 * Copies the look of one caption onto the other captions of its track. The values are gathered
 * once from the inspected segment, then written to the targets inside a single store edit. The
 * same target search decides whether the button is enabled and what the edit touches, so the two
 * agree on what counts as a target.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionStyleValues.h"

#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

#include <algorithm>

namespace quorvel {

CaptionStyleValues CaptionStyleValues::from(const SegmentModel &source)
{
    // The values are matched to fields by position, so this order must follow the struct's
    // declaration. Swapping two neighbours of the same type, such as boxHeight and boxWidth, would
    // still compile. A source without caption data yields an empty effects list.
    return CaptionStyleValues{source.transform,
                              source.fontName,
                              source.fontSize,
                              source.textAlignment,
                              source.fontColorHex,
                              source.fontAlpha,
                              source.backgroundColorHex,
                              source.backgroundAlpha,
                              source.backgroundBoxPadScale,
                              source.boxHeight,
                              source.boxWidth,
                              source.borderColorHex,
                              source.borderAlpha,
                              source.borderWidth,
                              source.caption ? source.caption->effects : QList<CaptionEffectPreset>()};
}

void CaptionStyleValues::apply(SegmentModel &target) const
{
    target.transform = transform;
    target.fontName = fontName;
    target.fontSize = fontSize;
    target.textAlignment = textAlignment;
    target.fontColorHex = fontColorHex;
    target.fontAlpha = fontAlpha;
    target.backgroundColorHex = backgroundColorHex;
    target.backgroundAlpha = backgroundAlpha;
    target.boxHeight = boxHeight;
    target.boxWidth = boxWidth;
    target.backgroundBoxPadScale = backgroundBoxPadScale;
    target.borderColorHex = borderColorHex;
    target.borderAlpha = borderAlpha;
    target.borderWidth = borderWidth;
    // Effects are replaced, not merged: an empty list clears those the target had. A target
    // without caption data takes the other values alone.
    if (target.caption)
        target.caption->effects = effects;
}

namespace CaptionBulkStyle {

QList<QUuid> bulkApplyTargetCaptionIDs(const SegmentInspectorView &view)
{
    const QUuid id = view.segmentID();
    for (const TrackRowModel &track : view.store().tracks()) {
        if (!track.indexOfSegment(id))
            continue;
        QList<QUuid> targets;
        for (const SegmentModel &segment : track.segments)
            if (segment.type == AssetModelType::caption && segment.id != id)
                targets.append(segment.id);
        // Returns from the first track holding the segment, even with nothing found. A track with
        // the inspected caption A, a caption B and a segment of another type gives just B; an id
        // on no track gives an empty list.
        return targets;
    }
    return {};
}

bool isBulkApplyEnabled(const SegmentInspectorView &view)
{
    return view.store().canvasMode() == EditorStore::CanvasMode::edit && !bulkApplyTargetCaptionIDs(view).isEmpty();
}

void bulkApplyCaptionStyle(SegmentInspectorView &view)
{
    // Worked out afresh at the click, since the tracks may differ from those seen when the button
    // was last enabled. An empty result leaves the store without an edit.
    const QList<QUuid> targets = bulkApplyTargetCaptionIDs(view);
    if (targets.isEmpty())
        return;
    const CaptionStyleValues values = CaptionStyleValues::from(CaptionWriteBack::baseSegment(view));
    view.store().edit(
        actionLabel, targets,
        [&](EditorTransaction &transaction) { applyCaptionStyleValues(values, targets, transaction.tracks); },
        EditorStore::PlaybackOnEdit::keep);
}

void applyCaptionStyleValues(const CaptionStyleValues &values, const QList<QUuid> &targets, QList<TrackRowModel> &tracks)
{
    for (const QUuid &id : targets) {
        const auto home = std::find_if(tracks.cbegin(), tracks.cend(),
                                       [&](const TrackRowModel &track) { return track.indexOfSegment(id).has_value(); });
        // A target that is no longer on a track is skipped and the rest still get the style.
        if (home == tracks.cend())
            continue;
        // The search gave read-only access, so the style goes into a copy of the track, which then
        // replaces the track with the same id.
        TrackRowModel copy = *home;
        values.apply(copy.segments[*copy.indexOfSegment(id)]);
        const auto same = std::find_if(tracks.begin(), tracks.end(),
                                       [&](const TrackRowModel &track) { return track.id == copy.id; });
        if (same != tracks.end())
            *same = copy;
        else
            tracks.append(copy);
        // Sorting can move tracks, so positions found in this pass do not carry over. That is why
        // each target is looked up again by id.
        TrackNormalization::sortInDisplayOrder(tracks);
    }
}

} // namespace CaptionBulkStyle

} // namespace quorvel
