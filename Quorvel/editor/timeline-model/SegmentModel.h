#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "shared/process/AssetModelType.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// One clip on a timeline track: what it shows (its type and asset), where it sits on its track
// and which stretch of the source it plays at which speed. A plain value compared and hashed over
// all its fields.
struct SegmentModel {
    QUuid id;
    AssetModelType type = AssetModelType::video;
    QString trackName;
    double targetStart = 0;
    double duration = 0;
    double sourceStart = 0;
    std::optional<double> sourceEnd;
    double speed = 1;
    std::optional<QUuid> assetKey;

    bool operator==(const SegmentModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("type", type);
        c.required("trackName", trackName);
        c.required("targetStart", targetStart);
        c.required("duration", duration);
        c.required("sourceStart", sourceStart);
        c.optional("sourceEnd", sourceEnd);
        c.required("speed", speed);
        c.optional("assetKey", assetKey);
    }
};

size_t qHash(const SegmentModel &segment, size_t seed = 0);

// Track order: ascending `targetStart`, stable. Starts that are not finite numbers come after
// every finite one (still stable), so the order stays a strict weak order for any input.
void sortSegmentsByStart(QList<SegmentModel> &segments);
// Timeline order: ascending `targetStart`, equal starts by the upper-case text of their ids,
// stable; non-finite starts last as in track order.
void sortSegmentsForTimeline(QList<SegmentModel> &segments);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::SegmentModel)
