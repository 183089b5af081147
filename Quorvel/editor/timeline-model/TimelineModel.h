#pragma once

#include "Quorvel/editor/timeline-model/AssetModel.h"
#include "Quorvel/editor/timeline-model/TrackRowModel.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QList>

namespace quorvel {

// The tracks and assets of a draft, compared and hashed by value (assets by their keys).
struct TimelineModel {
    QList<TrackRowModel> tracks;
    QList<AssetModel> assets;

    bool operator==(const TimelineModel &) const = default;
};

size_t qHash(const TimelineModel &timeline, size_t seed = 0);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::TimelineModel)
