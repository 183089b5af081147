/*
 * Prepares the caption movies that an FCPXML export places as overlays, and turns down a retouch
 * bake that has segments to bake. For each caption segment, prepare takes an already rendered
 * movie from the lookup if its file exists, and otherwise renders one into a folder beside the
 * output file. Results are gathered under the segment's id. Failures leave as exceptions, so a
 * returned result covers each caption that was asked for.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLAssetPreparation.h"

#include "Quorvel/editor/document/draft-document/CaptionSegmentPreparation.h"
#include "Quorvel/editor/document/draft-document/CaptionVideoRenderer.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace quorvel::FCPXMLAssetPreparation {

namespace {

using PreparedMedia = FCPXMLAssetPreparationResult::PreparedMedia;

bool isRetouched(const SegmentModel &segment)
{
    // Strength counts in either direction: -0.5 is a retouch, 0.00005 is not. The negated
    // comparison also makes a NaN intensity count as one.
    return std::any_of(segment.beautyFilters.cbegin(), segment.beautyFilters.cend(),
                       [](const BeautyFilterModel &filter) { return !(std::fabs(filter.intensity) < 0.0001); });
}

// Clamps before narrowing, so 3000000000 becomes 2147483647 and -5 becomes 0 instead of wrapping.
int pixels(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

QString overlayDisplayName(const QUuid &segmentID)
{
    // Eight characters make a short label, not a unique one; the movie's file name uses the whole
    // id.
    return QStringLiteral("Quorvel Caption Overlay ") + fcpxmlUUIDText(segmentID).left(8);
}

QUrl generatedMediaFolder(const QUrl &outputURL)
{
    const QFileInfo output(outputURL.toLocalFile());
    // Only the last suffix is dropped: "My.Cut.fcpxml" gives "My.Cut Quorvel Generated Media" in
    // the same folder. The URL has to be a local file.
    const QString folder = output.dir().filePath(output.completeBaseName() + QStringLiteral(" Quorvel Generated Media"));
    FileOps::makeFolders(folder); // the system's own reason when a folder cannot be made
    return QUrl::fromLocalFile(folder);
}

// Parameters are values because the coroutine suspends while rendering. The folder must already
// exist, which generatedMediaFolder sees to.
QCoro::Task<PreparedMedia> renderCaptionOverlay(SegmentModel segment, Draft draft, QUrl folder)
{
    // Only this copy has its missing or blank text filled in; the id and duration used below come
    // from the untouched segment.
    SegmentModel shown = segment;
    if (!shown.text || Text::isBlank(*shown.text))
        shown.text = FCPXMLSemanticPlanning::captionText(segment);
    const std::optional<CaptionSegment> caption = makeCaptionSegment(shown);
    if (!caption)
        throw FCPXMLExportError::assetPreparationFailed(QStringLiteral("Caption overlay render failed for segment ")
                                                        + fcpxmlUUIDText(segment.id)
                                                        + QStringLiteral(": the caption has no renderable text."));
    const QString folderPath = folder.toLocalFile();
    const CaptionVideoRenderer renderer({double(draft.fps), pixels(draft.width), pixels(draft.height), folderPath});
    // With the full id in the name, each segment gets its own movie, and exporting again to the
    // same output aims at the same file.
    const QUrl movie =
        QUrl::fromLocalFile(QDir(folderPath).filePath(QStringLiteral("caption_overlay_") + fcpxmlUUIDText(segment.id) + QStringLiteral(".mov")));
    // Awaited before the media is described, so a returned entry refers to a finished render.
    co_await renderer.render(*caption, caption->presets.value_or(QList<CaptionEffectPreset>{}), caption->words, movie, segment.duration);
    co_return PreparedMedia{segment.id, overlayDisplayName(segment.id), movie, segment.duration, true, false, false};
}

QCoro::Task<FCPXMLAssetPreparationResult> prepare(Draft draft, FCPXMLSemanticExportOptions options, QUrl outputURL,
                                                  FCPXMLCaptionOverlayLookup lookup)
{
    FCPXMLAssetPreparationResult result = FCPXMLAssetPreparationResult::empty();
    // In other caption modes no overlay is looked up or rendered.
    if (options.captions == FCPXMLSemanticExportOptions::CaptionsMode::faithfulOverlay) {
        for (const TrackRowModel &track : draft.timeline.tracks) {
            for (const SegmentModel &segment : track.segments) {
                if (segment.type != AssetModelType::caption)
                    continue;
                std::optional<PreparedMedia> media;
                // The lookup may be an empty function, in which case each caption is rendered.
                if (lookup) {
                    const std::optional<CaptionOverlayAsset> rendered = co_await lookup(segment);
                    // An answer whose movie is no longer on disk is passed over, and the caption
                    // is rendered afresh.
                    if (rendered && QFileInfo(rendered->url.toLocalFile()).isFile())
                        media = PreparedMedia{rendered->segmentID, overlayDisplayName(rendered->segmentID), rendered->url,
                                              rendered->duration, true, false, false};
                }
                if (!media)
                    media = co_await renderCaptionOverlay(segment, draft, generatedMediaFolder(outputURL));
                // Filed under the id of the segment being walked, even if a reused overlay carries
                // another id in its own record.
                result.captionOverlaysBySegmentID.insert(segment.id, *media);
            }
        }
    }
    // Counts over all tracks and segment types, whatever the caption mode.
    qsizetype retouched = 0;
    for (const TrackRowModel &track : draft.timeline.tracks)
        retouched += std::count_if(track.segments.cbegin(), track.segments.cend(), isRetouched);
    // Bake mode passes when nothing is retouched; a single retouched segment is enough to end the
    // export here.
    if (options.retouch == FCPXMLSemanticExportOptions::RetouchMode::bake && retouched > 0)
        throw FCPXMLExportError::assetPreparationFailed(
            QStringLiteral("Retouch bake export found %1 retouched segment(s), but Quorvel does not yet expose a segment-level retouch "
                           "bake renderer for semantic FCPXML. Choose retouch=drop to export original media with explicit warnings.")
                .arg(retouched));
    co_return result;
}

} // namespace quorvel::FCPXMLAssetPreparation
