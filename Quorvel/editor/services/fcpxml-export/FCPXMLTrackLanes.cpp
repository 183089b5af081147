#include "Quorvel/editor/services/fcpxml-export/FCPXMLTrackLanes.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "platform/foundation/Collation.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <algorithm>

namespace quorvel::FCPXMLSemanticPlanning {

QHash<QUuid, qint64> connectedLanesByTrackID(const QList<TrackRowModel> &tracks)
{
    QList<const TrackRowModel *> upper;
    QList<const TrackRowModel *> audio;
    for (const auto &track : tracks)
        (track.type == AssetModelType::audio ? audio : upper).append(&track);
    // Nearest the primary storyline first: above it the lowest z-index, below it the highest,
    // as the editor stacks its tracks (a higher z-index drawn above), so that audio_main (z -1)
    // lands on lane -1 and audio_2 (z -2) under it.
    const auto order = [](bool upward) {
        return [upward](const TrackRowModel *a, const TrackRowModel *b) {
            if (a->zIndex != b->zIndex)
                return upward ? a->zIndex < b->zIndex : a->zIndex > b->zIndex;
            // QString's operator< compares UTF-16 units; compare code points so names outside the
            // basic plane sort as text does.
            return a->trackName.toUcs4() < b->trackName.toUcs4();
        };
    };
    std::stable_sort(upper.begin(), upper.end(), order(true));
    std::stable_sort(audio.begin(), audio.end(), order(false));
    QHash<QUuid, qint64> lanes;
    for (qsizetype index = 0; index < upper.size(); ++index)
        lanes.insert(upper.at(index)->id, index + 1);
    for (qsizetype index = 0; index < audio.size(); ++index)
        lanes.insert(audio.at(index)->id, -(index + 1));
    return lanes;
}

bool eventAssetOrder(const AssetModel &first, const AssetModel &second)
{
    const QString a = first.displayFileName();
    const QString b = second.displayFileName();
    if (a == b)
        return fcpxmlUUIDText(first.assetKey) < fcpxmlUUIDText(second.assetKey);
    return Collation::localizedCaseInsensitiveCompare(a, b) < 0;
}

void sortEventAssets(QList<AssetModel> &assets)
{
    std::stable_sort(assets.begin(), assets.end(), eventAssetOrder);
}

} // namespace quorvel::FCPXMLSemanticPlanning
