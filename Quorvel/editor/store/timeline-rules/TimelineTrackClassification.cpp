/*
 * Decides which tracks show pictures and which of them becomes the spine. SpineCandidate::of
 * reduces a track row to the values the choice needs, and spineCandidate goes over the candidates
 * twice: first by name, then by rank through comesBefore.
 */
#include "Quorvel/editor/store/timeline-rules/TimelineTrackClassification.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <cmath>

namespace quorvel::TimelineTrackClassification {

namespace {

bool isPictureType(std::optional<AssetModelType> type)
{
    // An empty optional equals neither value, so a missing type is no picture.
    return type == AssetModelType::video || type == AssetModelType::image;
}

// Whether `candidate` comes before `best`. A zIndex that is not a number decides nothing and
// replaces nothing: the current best stays.
bool comesBefore(const SpineCandidate &candidate, const SpineCandidate &best)
{
    if (std::isnan(candidate.zIndex) || std::isnan(best.zIndex))
        return false;
    if (candidate.zIndex != best.zIndex)
        return candidate.zIndex < best.zIndex;
    if (candidate.order != best.order)
        return candidate.order < best.order;
    // Normalised so that an accented letter stored as one code point or as two counts as the same
    // name and the id decides.
    const QString candidateName = Text::nfc(candidate.name);
    const QString bestName = Text::nfc(best.name);
    // Compared by code point. QString's own order goes by UTF-16 unit and would put characters
    // beyond U+FFFF, stored as surrogates, before those from U+E000 up.
    if (candidateName != bestName)
        return candidateName.toUcs4() < bestName.toUcs4();
    return uuidText(candidate.id) < uuidText(best.id);
}

} // namespace

SpineCandidate SpineCandidate::of(const TrackRowModel &track, int order)
{
    return {track.id, track.trackName, track.zIndex, order, isVisualTrack(track)};
}

bool isVisualTrack(const TrackRowModel &track)
{
    if (isPictureType(track.type))
        return true;
    return std::any_of(track.segments.begin(), track.segments.end(),
                       [](const SegmentModel &segment) { return isPictureType(segment.type); });
}

bool isVisualTrack(const std::optional<QString> &type, const QStringList &segmentTypes)
{
    if (type && isPictureType(fromRaw<AssetModelType>(*type)))
        return true;
    return std::any_of(segmentTypes.begin(), segmentTypes.end(),
                       [](const QString &segmentType) { return isPictureType(fromRaw<AssetModelType>(segmentType)); });
}

std::optional<QUuid> spineCandidate(const QList<SpineCandidate> &candidates)
{
    // The name outranks zIndex and order, and with several such tracks the first listed wins.
    for (const SpineCandidate &candidate : candidates) {
        if (candidate.isVisual &&
            Text::trimmingWhitespaceAndNewlines(candidate.name).compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
            return candidate.id;
    }
    const SpineCandidate *best = nullptr;
    for (const SpineCandidate &candidate : candidates) {
        if (!candidate.isVisual)
            continue;
        // Example: zIndex 1 at order 3 beats zIndex 2 at order 0, as order counts only between
        // equal zIndex values.
        if (!best || comesBefore(candidate, *best))
            best = &candidate;
    }
    return best ? std::optional(best->id) : std::nullopt;
}

} // namespace quorvel::TimelineTrackClassification
