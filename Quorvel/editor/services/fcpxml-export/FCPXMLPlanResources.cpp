/*
 * Turns media files into plan resources, keeping one entry per cleaned local path in
 * state.resourcesByPath. The entry points for prepared media, timeline segments and event clips
 * each check that the file exists before they touch that map, and throw when it is missing. Assets
 * then pass through mergedOrNew, which widens a known entry or numbers and probes a new one.
 * Callers receive copies, so a later widening shows in the map but not in a Resource handed out
 * earlier.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanResources.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStyle.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Draft.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using Resource = FCPXMLSemanticPlan::Resource;

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A media length in frames; a length that is not finite or does not fit counts as unknown (0),
// so one odd asset duration widens nothing instead of failing the export.
qint64 lengthFrames(double seconds, qint64 fps)
{
    return std::max<qint64>(frames(seconds, fps).value_or(0), 0);
}

struct Flags {
    bool hasVideo = false;
    bool hasAudio = false;
    bool isStill = false;
};

// Sound in a video counts only when hasAudioTrack is set to true; an unset value reads as silent.
// An image gives hasVideo and isStill together, so a still is also picture content.
Flags assetFlags(const AssetModel &asset)
{
    const AssetModelType type = asset.type;
    return {type == AssetModelType::video || type == AssetModelType::image || type == AssetModelType::sticker,
            type == AssetModelType::audio || (type == AssetModelType::video && asset.hasAudioTrack.value_or(false)),
            isStillAsset(asset)};
}

// Another use of a known file: the longest length and every kind of content either use has.
Resource merged(Resource resource, qint64 durationFrames, const Flags &flags)
{
    resource.durationFrames = std::max(resource.durationFrames, durationFrames);
    resource.hasVideo = resource.hasVideo || flags.hasVideo;
    resource.hasAudio = resource.hasAudio || flags.hasAudio;
    // Stillness is the one flag that must hold for both uses: a single moving use makes the shared
    // resource a moving one.
    resource.isStill = resource.isStill && flags.isStill;
    return resource;
}

Resource newResource(FCPXMLPlanBuildState &state, const QString &name, const QUrl &url, qint64 durationFrames, const Flags &flags,
                     const QUuid &segmentID)
{
    Resource resource;
    // The id takes the counter's value before advance moves it on, so a counter at 7 gives r7 and
    // the next new resource cannot reuse it. The caller must still store the result under its
    // path.
    resource.id = QStringLiteral("r%1").arg(state.resourceCounter);
    resource.name = name;
    resource.url = url;
    resource.durationFrames = durationFrames;
    resource.hasVideo = flags.hasVideo;
    resource.hasAudio = flags.hasAudio;
    resource.isStill = flags.isStill;
    FCPXMLPlanBuildState::advance(state.resourceCounter, segmentID);
    return resource;
}

// The known resource of the asset's file, widened by this use; else a new one, probed once.
Resource mergedOrNew(const AssetModel &asset, const QUrl &url, qint64 length, const Flags &flags, const QUuid &errorID,
                     FCPXMLPlanBuildState &state)
{
    // assetFileURL has already cleaned the path, so this key matches the one preparedMediaResource
    // builds with standardizedPath.
    const QString key = url.toLocalFile();
    if (const auto known = state.resourcesByPath.constFind(key); known != state.resourcesByPath.cend()) {
        // The widened copy keeps the id, name and probe results of the first use. It is complete
        // before the insert, so the iterator is not read after the map changes.
        const Resource resource = merged(*known, length, flags);
        state.resourcesByPath.insert(key, resource);
        return resource;
    }
    Resource resource = newResource(state, asset.displayFileName(), url, length, flags, errorID);
    const SourceProbe probe = probeSource(asset, url);
    resource.sourceTiming = probe.timing;
    resource.sourceFormat = probe.format;
    resource.sourceAudio = probe.audio;
    state.resourcesByPath.insert(key, resource);
    return resource;
}

} // namespace

QString standardizedPath(const QUrl &url)
{
    // Cleaning works on the text alone: /a/./b/../c.mov becomes /a/c.mov, while a symbolic link
    // and its target stay two keys.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QUrl assetFileURL(const AssetModel &asset, const AssetSnapshotManager *snapshots)
{
    // Without a manager the playback file is used. An empty path gives an empty URL, which the
    // callers' existence check treats as a missing file.
    const auto snapshot = snapshots ? snapshots->snapshotURL(asset.assetKey) : std::nullopt;
    return QUrl::fromLocalFile(snapshot ? QDir::cleanPath(*snapshot) : standardizedPath(asset.playbackFileURL()));
}

bool isStillAsset(const AssetModel &asset)
{
    return asset.type == AssetModelType::image || isStillSticker(asset);
}

Resource preparedMediaResource(const FCPXMLAssetPreparationResult::PreparedMedia &media, const Draft &draft, FCPXMLPlanBuildState &state)
{
    const QString path = standardizedPath(media.url);
    if (!fileExists(path))
        throw FCPXMLExportError::assetPreparationFailed(QStringLiteral("Prepared FCPXML media is missing for segment %1: %2")
                                                            .arg(fcpxmlUUIDText(media.segmentID), path));
    if (const auto known = state.resourcesByPath.constFind(path); known != state.resourcesByPath.cend())
        return *known;
    // Prepared media is not probed, so the source timing, format and audio fields keep their
    // defaults.
    const Resource resource = newResource(state, media.displayName, QUrl::fromLocalFile(path), lengthFrames(media.duration, draft.fps),
                                          {media.hasVideo, media.hasAudio, media.isStill}, media.segmentID);
    state.resourcesByPath.insert(path, resource);
    return resource;
}

Resource assetResource(const AssetModel &asset, const SegmentModel &segment, const Draft &draft,
                       const FCPXMLAssetPreparationResult::PreparedMedia *prepared, FCPXMLPlanBuildState &state)
{
    if (prepared)
        return preparedMediaResource(*prepared, draft, state);
    const QUrl url = assetFileURL(asset, state.snapshots);
    if (!fileExists(url.toLocalFile()))
        throw FCPXMLExportError::unresolvedAsset(segment.id);
    const Flags flags = assetFlags(asset);
    // Stills have no source range to measure, so the time they fill on the timeline is their
    // extent.
    const bool sizedBySegment = segment.type == AssetModelType::image || isStillSticker(asset);
    const qint64 extent = sizedBySegment ? durationFrames(segment.duration, draft.fps, segment.id)
                                         : roundedFramePosition(segment.effectiveSourceEnd(), draft.fps, segment.id);
    // The resource must cover what the segment uses even if the asset's length is unknown or
    // short: at 30 fps a 4 second asset (120 frames) read up to second 5 gets 150.
    const qint64 length = std::max(extent, lengthFrames(asset.duration, draft.fps));
    return mergedOrNew(asset, url, length, flags, segment.id, state);
}

Resource eventAssetResource(const AssetModel &asset, const Draft &draft, FCPXMLPlanBuildState &state)
{
    const QUrl url = assetFileURL(asset, state.snapshots);
    const QString path = url.toLocalFile();
    if (!fileExists(path))
        throw FCPXMLExportError::assetPreparationFailed(
            QStringLiteral("Media file is missing for Event asset %1: %2").arg(asset.displayFileName(), path));
    const Flags flags = assetFlags(asset);
    // A still adds 0, which cannot shorten an entry that already has a length, since merging keeps
    // the larger.
    const qint64 length = flags.isStill ? 0
                                        : std::max(lengthFrames(asset.duration, draft.fps),
                                                   mediaDurationFrames(asset, url, draft.fps));
    return mergedOrNew(asset, url, length, flags, asset.assetKey, state);
}

} // namespace quorvel::FCPXMLSemanticPlanning
