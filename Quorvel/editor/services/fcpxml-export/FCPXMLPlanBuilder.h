#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLCaptionStories.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuildState.h"

#include <QList>

#include <optional>

namespace quorvel {

class AssetSnapshotManager;
struct Draft;
struct FCPXMLNativeTransitionTrackPlan;
struct SegmentModel;
struct TrackRowModel;

// The plan of one document from a draft: which tracks are exported in which order, where each
// segment's elements sit on its track (with gaps between them and native transitions centred on
// their cuts), the lanes, the numbered resources, the event clips and the warnings. A build
// returns a complete plan or throws one FCPXMLExportError; it only reads the draft and asks
// whether files exist and how long media runs.
namespace FCPXMLSemanticPlanning {

struct BuildInputs {
    const FCPXMLAssetPreparationResult &preparedMedia = FCPXMLAssetPreparationResult::empty();
    // An asset with a snapshot is read from it, and the document names that file.
    const AssetSnapshotManager *snapshots = nullptr;
    // The caller ran the preflight itself.
    bool skipPreflight = false;
};

FCPXMLSemanticPlan build(const Draft &draft, const FCPXMLSemanticExportOptions &options, const BuildInputs &inputs = {});

// The export order of tracks: audio, then video and untyped, then the rest; each by z-index,
// name (code points) and id text. Stable.
QList<TrackRowModel> exportTrackOrder(const QList<TrackRowModel> &tracks);

// The asset clip of a caption rendered to an overlay movie.
FCPXMLCaptionStoryBuildResult captionOverlayStory(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft,
                                                  const FCPXMLAssetPreparationResult &preparedMedia, FCPXMLPlanBuildState &state);
// The native transition after a segment, centred on its cut at `endFrame`; none when the planner
// kept no transition there or the next segment does not follow within half a frame.
std::optional<FCPXMLSemanticPlan::TimelineItem> transitionItem(const SegmentModel &segment, const SegmentModel *next, qint64 fps,
                                                               const FCPXMLNativeTransitionTrackPlan &trackPlan, qint64 endFrame);
// Whole-asset clips for the event (when the options ask for them), one per media file.
QList<FCPXMLSemanticPlan::EventClip> eventClips(const Draft &draft, const FCPXMLSemanticExportOptions &options,
                                                FCPXMLPlanBuildState &state);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
