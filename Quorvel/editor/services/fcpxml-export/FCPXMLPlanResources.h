#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuildState.h"

namespace quorvel {

struct AssetModel;
struct Draft;
struct SegmentModel;

// The resources of a plan: one per media file, created when a clip, overlay or event clip first
// meets the file and widened (length, sound, picture) when later ones do.
//
// An asset's file is its snapshot when the manager holds one, else its playback file; the document
// names the file the export read (its existence, its probe), so the two never disagree.
namespace FCPXMLSemanticPlanning {

// The cleaned file URL of an asset's media: its snapshot when there is one, else its playback file.
QUrl assetFileURL(const AssetModel &asset, const AssetSnapshotManager *snapshots);
// The cleaned local path of a file URL, the key of resourcesByPath.
QString standardizedPath(const QUrl &url);

// A media file the export made (a caption overlay, a retouch bake). Throws assetPreparationFailed
// when the file is missing; a file already known gives its resource unchanged.
FCPXMLSemanticPlan::Resource preparedMediaResource(const FCPXMLAssetPreparationResult::PreparedMedia &media, const Draft &draft,
                                                   FCPXMLPlanBuildState &state);
// The media of a timeline segment's asset (or its prepared retouch media when given). Throws
// unresolvedAsset of the segment when the file is missing.
FCPXMLSemanticPlan::Resource assetResource(const AssetModel &asset, const SegmentModel &segment, const Draft &draft,
                                           const FCPXMLAssetPreparationResult::PreparedMedia *prepared,
                                           FCPXMLPlanBuildState &state);
// An asset placed as a clip in the event. Throws assetPreparationFailed when the file is missing.
FCPXMLSemanticPlan::Resource eventAssetResource(const AssetModel &asset, const Draft &draft, FCPXMLPlanBuildState &state);

bool isStillAsset(const AssetModel &asset);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
