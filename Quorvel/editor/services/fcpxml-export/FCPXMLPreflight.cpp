/*
 * Gathers its findings in lists, so one pass can report many problems at once. preflight builds a
 * Walk, and run() leads it from the draft settings through each track to each segment, sorted by
 * start. The checks append to the shared warning and error lists and update two running facts:
 * whether something exportable was met and how many segments are retouched. Those two are judged
 * after the last track, when they are final. A segment that fails the timing check gets no content
 * checks, so the later steps can rely on finite times and a positive duration.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPreflight.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeTransitionPlanner.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanResources.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using CaptionsMode = FCPXMLSemanticExportOptions::CaptionsMode;
using RetouchMode = FCPXMLSemanticExportOptions::RetouchMode;

// The types that need an asset and play at a speed. Text, caption and subtitle segments fall
// outside, so their speed is not checked.
bool isMedia(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::image
           || type == AssetModelType::sticker;
}

// An alpha must be above 0 to count, while a background colour counts by being set at all, even
// next to an alpha of 0.
bool hasBackgroundOrBox(const SegmentModel &segment)
{
    return (segment.backgroundAlpha && *segment.backgroundAlpha > 0) || segment.backgroundColorHex || segment.boxWidth
           || segment.boxHeight || segment.backgroundBoxPadScale;
}

// An unset value stands for the default of 1 and does not differ. The tolerance absorbs rounding:
// 1.0000005 still equals one, 1.00001 does not.
bool differsFromOne(const std::optional<double> &value)
{
    return value && std::fabs(*value - 1) > 0.000001;
}

// One walk over the draft; the lists it fills are the result.
class Walk {
public:
    Walk(const Draft &draft, const FCPXMLSemanticExportOptions &options, const AssetSnapshotManager *snapshots)
        : m_draft(draft), m_options(options), m_snapshots(snapshots)
    {
        // Indexes copies of the assets by key for the lookups in checkMedia and the transition
        // planner. When two assets share a key, the later one replaces the earlier.
        for (const auto &asset : draft.timeline.assets)
            m_assets.insert(asset.assetKey, asset);
    }

    // Meant to be called once per Walk: the lists and counters are not reset, so a second call
    // would add the same findings again.
    FCPXMLPreflightResult run()
    {
        // A bad frame rate or size is recorded but does not end the walk, so later steps must cope
        // with an fps of 0, as warnTransition does by clamping it.
        if (m_draft.fps < 1)
            m_errors.append(QStringLiteral("Draft FPS must be greater than zero."));
        if (m_draft.width < 1 || m_draft.height < 1)
            m_errors.append(QStringLiteral("Draft width and height must be greater than zero."));
        for (const auto &track : m_draft.timeline.tracks)
            checkTrack(track);
        // Reached when no segment of an exportable type passed the timing check. A draft holding
        // nothing but subtitles ends here, because subtitles do not set the flag.
        if (!m_exportable)
            m_errors.append(FCPXMLExportError::noExportableItems().description());
        // One summary covers the whole draft instead of a message per segment. Under drop the
        // export can go on with the original media; under another policy the same count becomes an
        // error.
        if (m_retouched > 0) {
            if (m_options.retouch == RetouchMode::drop)
                m_warnings.append(QStringLiteral("Retouch export policy drop: %1 retouched segment(s) will reference original media; "
                                                 "retouch settings are preserved as Quorvel metadata.")
                                      .arg(m_retouched));
            else
                m_errors.append(QStringLiteral("Retouch export policy bake found %1 retouched segment(s), but segment-level retouch "
                                               "bake preparation is not available in this build.")
                                    .arg(m_retouched));
        }
        // Equal texts do arise, for example when two segments of one silent video sit on a track
        // with a changed volume. Errors are left as they are, since their order and repeats are
        // part of the result.
        m_warnings.removeDuplicates();
        // By code point: QString's own order compares UTF-16 units.
        std::stable_sort(m_warnings.begin(), m_warnings.end(),
                         [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
        return {m_warnings, m_errors};
    }

private:
    // The id and rest are joined with nothing between them, so rest has to begin with its own
    // space.
    void warnSegment(const SegmentModel &segment, const QString &rest)
    {
        m_warnings.append(QStringLiteral("Segment ") + fcpxmlUUIDText(segment.id) + rest);
    }

    // A custom prefix must end with a space for the same reason; caption errors use one to name
    // the kind of segment.
    void errSegment(const SegmentModel &segment, const QString &rest, const QString &prefix = QStringLiteral("Segment "))
    {
        m_errors.append(prefix + fcpxmlUUIDText(segment.id) + rest);
    }

    void checkTrack(const TrackRowModel &track)
    {
        // A track without a type is passed over here, since it may hold video or audio.
        if (track.type && *track.type != AssetModelType::video && *track.type != AssetModelType::audio && track.volume)
            m_warnings.append(QStringLiteral("Track ") + track.trackName
                              + QStringLiteral(" field volume: Final Cut volume roles only apply to video/audio tracks; value is "
                                               "stored as Quorvel metadata."));
        // The planner is run for its warnings alone; the rest of its result is dropped. It
        // receives the track in stored order, before the sorted copy is made.
        m_warnings.append(FCPXMLNativeTransitionPlanner::plan(track, m_assets, m_draft.fps).warnings);

        // The draft is read-only, so a copy is sorted. Sorting makes index + 1 the next segment in
        // time, which the overlap and transition checks depend on.
        QList<SegmentModel> segments = track.segments;
        sortSegmentsByStart(segments); // stable; a non-finite start sorts last
        // The furthest end so far, not the end of the previous segment. With segments at 0–10, 2–4
        // and 5–6, the third is compared with 10 and reported, though it starts after the second
        // ends.
        std::optional<double> reach;
        for (qsizetype index = 0; index < segments.size(); ++index) {
            const SegmentModel &segment = segments.at(index);
            // A rejected segment does not move reach, so a NaN or negative time cannot spoil the
            // comparisons for those after it.
            if (!timingPasses(segment))
                continue;
            const double end = segment.targetStart + segment.duration;
            // The small tolerance lets segments touch when rounding puts a start a hair before the
            // previous end. Each overlapping segment adds its own error.
            if (reach && segment.targetStart < *reach - 0.000001)
                m_errors.append(QStringLiteral("Track ") + track.trackName
                                + QStringLiteral(" has overlapping segments; FCPXML connected storylines require non-overlapping "
                                                 "segments within one Quorvel track."));
            reach = reach ? std::max(*reach, end) : std::max(end, 0.0);
            const SegmentModel *next = index + 1 < segments.size() ? &segments.at(index + 1) : nullptr;
            checkSegment(segment, next, track);
        }
    }

    // Reports the first problem found and no more. Finiteness must be tested first, because
    // comparisons with NaN are false and a NaN time would slip through the tests for negative and
    // zero.
    bool timingPasses(const SegmentModel &segment)
    {
        if (!std::isfinite(segment.targetStart) || !std::isfinite(segment.duration) || !std::isfinite(segment.sourceStart))
            errSegment(segment, QStringLiteral(" has non-finite timing."));
        else if (segment.targetStart < 0 || segment.duration < 0 || segment.sourceStart < 0)
            errSegment(segment, QStringLiteral(" has negative timing."));
        else if (segment.duration == 0)
            errSegment(segment, QStringLiteral(" must have a positive duration."));
        else if (isMedia(segment.type) && !(segment.speed > 0))
            errSegment(segment, QStringLiteral(" field speed: non-positive speed cannot be exported to FCPXML."));
        else
            return true;
        return false;
    }

    void checkSegment(const SegmentModel &segment, const SegmentModel *next, const TrackRowModel &track)
    {
        switch (segment.type) {
        case AssetModelType::text:
            // Set before the content checks, here and in the cases below, so a segment with errors
            // of its own does not also raise the error about nothing to export.
            m_exportable = true;
            warnTextStyle(segment);
            return;
        case AssetModelType::subtitle:
            warnSegment(segment, QStringLiteral(" field type=subtitle: add_subtitle is outside the current Quorvel YAML spec and is "
                                                "not exported to semantic FCPXML."));
            return;
        case AssetModelType::caption:
            m_exportable = true;
            checkCaption(segment);
            return;
        case AssetModelType::video:
        case AssetModelType::audio:
        case AssetModelType::image:
        case AssetModelType::sticker:
            m_exportable = true;
            checkMedia(segment, next, track);
            return;
        }
    }

    // An unset or empty name expresses no wish for a font and gives no warning.
    void warnUndocumentedFont(const SegmentModel &segment)
    {
        if (segment.fontName && !segment.fontName->isEmpty() && !SegmentModel::availableFontNames().contains(*segment.fontName))
            warnSegment(segment, QStringLiteral(" field font=") + *segment.fontName
                                     + QStringLiteral(": font is outside Quorvel's documented list; Final Cut may substitute it."));
    }

    void warnTextStyle(const SegmentModel &segment)
    {
        if (hasBackgroundOrBox(segment))
            warnSegment(segment, QStringLiteral(" text background/box fields: Final Cut Basic Title has no reliable Quorvel "
                                                "background-box equivalent; values are stored as metadata."));
        warnUndocumentedFont(segment);
    }

    void checkCaption(const SegmentModel &segment)
    {
        // These four facts are worked out once, and each captions mode picks those that matter to
        // it. textDiffers needs both a non-empty text and a caption, so a segment with only one of
        // them never counts as differing.
        const bool hasWords = segment.caption && !segment.caption->words.isEmpty();
        const bool textDiffers = segment.caption && segment.text && !segment.text->isEmpty()
                                 && *segment.text != segment.caption->fullText();
        const bool blank = Text::isBlank(captionText(segment));
        const bool hasEffects = segment.caption && !segment.caption->effects.isEmpty();
        switch (m_options.captions) {
        case CaptionsMode::faithfulOverlay:
            // Given for each caption in this mode, whatever its content, because becoming a
            // picture costs it its editable text.
            warnSegment(segment, QStringLiteral(" field caption: exported as transparent video overlay; caption text is no longer "
                                                "editable as native Final Cut text."));
            if (blank)
                errSegment(segment, QStringLiteral(" has no renderable caption text for faithful overlay export."),
                           QStringLiteral("Caption segment "));
            return;
        case CaptionsMode::nativeCaptions:
            if (textDiffers)
                warnSegment(segment, QStringLiteral(" field text: caption text differs from joined words; native FCP captions use "
                                                    "the word-derived text."));
            if (hasBackgroundOrBox(segment) || segment.borderWidth || segment.borderColorHex || segment.borderAlpha
                || segment.fontName || segment.fontSize || segment.fontColorHex || segment.fontAlpha)
                warnSegment(segment, QStringLiteral(" caption styling fields: Final Cut caption items are format-constrained; "
                                                    "styling is stored as Quorvel metadata."));
            if (hasEffects)
                warnSegment(segment, QStringLiteral(" field effects: karaoke/pulse/ghost caption effects are stored as metadata and "
                                                    "not exported as native FCP captions."));
            // Native captions insist on words with timings, where the other two modes insist only
            // on text that is not blank.
            if (!hasWords)
                errSegment(segment, QStringLiteral(" is missing required word-level timings."), QStringLiteral("Caption segment "));
            return;
        case CaptionsMode::styledTitles:
            // Without words there is no word-derived text that could replace the segment's own, so
            // a difference is reported only when words exist.
            if (hasWords && textDiffers)
                warnSegment(segment, QStringLiteral(" field text: caption text differs from joined words; styled FCP title captions "
                                                    "use the word-derived render-group text."));
            if (hasBackgroundOrBox(segment))
                warnSegment(segment, QStringLiteral(" caption background/box fields: Final Cut Basic Title has no reliable Quorvel "
                                                    "background-box equivalent; values are stored as Quorvel metadata."));
            warnUndocumentedFont(segment);
            if (hasEffects)
                warnSegment(segment, QStringLiteral(" field effects: karaoke/pulse/ghost caption effects are stored as metadata and "
                                                    "not exported as editable FCP titles. Use faithful_overlay when exact animated "
                                                    "caption effects matter."));
            if (blank)
                errSegment(segment, QStringLiteral(" has no renderable caption text for styled title export."),
                           QStringLiteral("Caption segment "));
            return;
        }
    }

    void checkMedia(const SegmentModel &segment, const SegmentModel *next, const TrackRowModel &track)
    {
        // A segment without a key and one whose key is not in the draft end in the same error. The
        // return is needed because the checks below read the asset.
        const auto found = segment.assetKey ? m_assets.constFind(*segment.assetKey) : m_assets.constEnd();
        if (found == m_assets.constEnd()) {
            errSegment(segment, QStringLiteral(" is missing a media asset."));
            return;
        }
        const AssetModel &asset = *found;
        // The same function chooses the file for the export's resources, so the path tested here
        // is the one that will be used, snapshot included. A missing file does not stop the
        // remaining checks of the segment.
        const QString path = assetFileURL(asset, m_snapshots).toLocalFile();
        if (path.isEmpty() || !QFileInfo::exists(path))
            m_errors.append(QStringLiteral("Media file is missing for ") + asset.displayFileName() + QStringLiteral(": ") + path);
        // Counts the segment once, however many filters are active. The absolute value lets
        // negative intensities count, 0.00005 is taken as off, and the negated comparison makes a
        // NaN count as retouched.
        if (std::any_of(segment.beautyFilters.cbegin(), segment.beautyFilters.cend(),
                        [](const BeautyFilterModel &filter) { return !(std::fabs(filter.intensity) < 0.0001); }))
            ++m_retouched;
        warnMediaFields(segment, next, track, asset);
    }

    // The caller must have checked that segment.transition is set. An unusable duration or an
    // unmapped name ends the check early, since the transition then stays metadata and its
    // neighbour no longer matters.
    void warnTransition(const SegmentModel &segment, const SegmentModel *next)
    {
        const auto &transition = *segment.transition;
        if (!(transition.duration > 0)) {
            warnSegment(segment, QStringLiteral(" field transition_duration: transition duration must be positive; transition is "
                                                "stored as metadata only."));
            return;
        }
        const QString field = QStringLiteral(" field transition=") + transition.name;
        const auto mapping = FCPXMLNativeMappingRegistry::transitionMapping(transition.name);
        if (!mapping) {
            warnSegment(segment, field + QStringLiteral(": no Final Cut bundle/FCPXML native transition mapping is registered; value is "
                                                        "stored as metadata."));
            return;
        }
        // Does not end the check: a mapped transition can give this warning and the one about the
        // neighbour as well.
        if (mapping->warning)
            warnSegment(segment, field + QStringLiteral(": ") + *mapping->warning + QStringLiteral("."));
        // Half a frame. At 25 fps that is 0.02 s, so after a segment ending at 5 s a next one at
        // 5.01 counts as adjacent and one at 5.03 does not. The clamp avoids a division by zero
        // when fps is 0.
        const double tolerance = 0.5 / static_cast<double>(std::max<qint64>(m_draft.fps, 1));
        // No next segment means this is the last on the track. The negated comparison also rejects
        // a next segment whose start is NaN, which the sort puts last.
        if (!next || !(std::fabs(next->targetStart - (segment.targetStart + std::max(segment.duration, 0.0))) <= tolerance))
            warnSegment(segment, field + QStringLiteral(": native FCP transitions require an adjacent following segment in the same "
                                                        "Quorvel track; transition is stored as metadata only."));
    }

    // The checks are independent, so one segment can collect several warnings. checkMedia calls
    // this even when the file is missing.
    void warnMediaFields(const SegmentModel &segment, const SegmentModel *next, const TrackRowModel &track, const AssetModel &asset)
    {
        // Speed is already known to be positive here, because timingPasses has refused the rest.
        if (segment.speed != 1)
            warnSegment(segment, QStringLiteral(" field speed: exported as a constant FCP retime; pitch/frame interpolation may differ "
                                                "from Quorvel playback."));
        if (segment.transition)
            warnTransition(segment, next);
        if (segment.fitMode == VideoFitMode::stretch)
            warnSegment(segment, QStringLiteral(" field fit_mode=stretch: Final Cut has no non-uniform stretch conform mode; "
                                                "approximated as 'fill' (uniform scale that fully covers the canvas with cropping). "
                                                "Source aspect ratio is preserved instead of being distorted to match the canvas."));
        if (segment.layoutPreset && *segment.layoutPreset != VideoLayoutPreset::full)
            warnSegment(segment, QStringLiteral(" field layout_preset: approximated with FCP transform/crop geometry and stored as "
                                                "Quorvel metadata."));
        // The configuration is made only to learn whether the segment zooms; its values are not
        // used here.
        if (SegmentFeatureZoomConfiguration::make(segment))
            warnSegment(segment, QStringLiteral(" zoom fields: exported as endpoint keyframes; Quorvel zoom easing is stored as "
                                                "metadata."));
        if (!segment.clipEffects.isEmpty())
            warnSegment(segment, QStringLiteral(" field visual_effects: not mapped to guessed FCP effects; stored as Quorvel metadata."));
        if (segment.chromaKeyConfig)
            warnSegment(segment, QStringLiteral(" field chroma_key: not mapped to guessed FCP keyer settings; stored as Quorvel "
                                                "metadata."));
        // hasAudioTrack is optional, so both false and unset give a silent video. Images and
        // stickers are not examined for volume.
        const bool silentVideo = segment.type == AssetModelType::video && asset.hasAudioTrack != true;
        if (silentVideo && differsFromOne(segment.volume))
            warnSegment(segment, QStringLiteral(" field volume: video asset has no known audio track; value is stored as Quorvel "
                                                "metadata."));
        // Names the track and asset but not the segment, so repeated uses of one asset on a track
        // collapse into a single warning when duplicates are removed.
        if (silentVideo && differsFromOne(track.volume))
            m_warnings.append(QStringLiteral("Track ") + track.trackName + QStringLiteral(" field volume: video asset ")
                              + asset.displayFileName()
                              + QStringLiteral(" has no known audio track; value is stored as Quorvel metadata."));
    }

    // The draft and options are held by reference and must outlive the Walk.
    const Draft &m_draft;
    const FCPXMLSemanticExportOptions &m_options;
    // May be null; assetFileURL then uses the playback file.
    const AssetSnapshotManager *m_snapshots;
    QHash<QUuid, AssetModel> m_assets;
    QStringList m_warnings;
    QStringList m_errors;
    bool m_exportable = false;
    int m_retouched = 0;
};

} // namespace

FCPXMLPreflightResult preflight(const Draft &draft, const FCPXMLSemanticExportOptions &options, const AssetSnapshotManager *snapshots)
{
    // The Walk is a temporary that lives until run() has returned its lists, so its references to
    // the arguments stay valid throughout.
    return Walk(draft, options, snapshots).run();
}

} // namespace quorvel::FCPXMLSemanticPlanning
