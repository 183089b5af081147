/*
 * Builds the diagnostic text of a selection and reads segments and asset keys out of a clipboard
 * payload, going by the kind field to choose which members count.
 */
#include "Quorvel/editor/store/state/EditorStoreTypes.h"

#include "platform/foundation/NumberFormat.h"


namespace quorvel {

namespace {

// The first eight hex digits in upper case, or "none" for an edge that has no clip on that side.
QString shortID(const std::optional<QUuid> &id)
{
    return id ? id->toString(QUuid::WithoutBraces).left(8).toUpper() : QStringLiteral("none");
}

QString sideName(TimelineStorylineEdge::Side side)
{
    switch (side) {
    case TimelineStorylineEdge::Side::leading:
        return QStringLiteral("leading");
    case TimelineStorylineEdge::Side::trailing:
        return QStringLiteral("trailing");
    case TimelineStorylineEdge::Side::internalBoundary:
        return QStringLiteral("internalBoundary");
    }
    return {};
}

} // namespace

QString TimelineSelection::identityKey() const
{
    switch (kind) {
    case Kind::segment:
        return QStringLiteral("segment:") + shortID(id);
    case Kind::track:
        return QStringLiteral("track:") + shortID(id);
    case Kind::edge:
        // The four texts are filled in by one arg call, so a percent sign inside one of them is
        // not taken for another place marker.
        return QStringLiteral("edge(%1):L=%2,R=%3@%4")
            .arg(sideName(edge.side), shortID(edge.leftSegmentID), shortID(edge.rightSegmentID),
                 formatFixed(edge.boundaryTime, 3));
    }
    return {};
}

std::optional<SegmentModel> ClipboardPayload::firstSegment() const
{
    if (kind == Kind::segments && !segments.isEmpty())
        return segments.first();
    return std::nullopt;
}

QList<QUuid> ClipboardPayload::assetKeys() const
{
    // Keys keep the order of the segments, and duplicates stay: two copied clips of one asset give
    // its key twice.
    QList<QUuid> keys;
    for (const SegmentModel &segment : kind == Kind::track ? track.segments : segments)
        if (segment.assetKey)
            keys.append(*segment.assetKey);
    return keys;
}

} // namespace quorvel
