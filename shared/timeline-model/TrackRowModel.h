#pragma once

#include "shared/timeline-model/SegmentModel.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct AssetModel;
struct TimelineModel;

// One track row of the timeline: the segments of one asset type under one track name, its
// stacking position and optional volume, and two view flags that live in memory only.
struct TrackRowModel {
    QUuid id;
    std::optional<AssetModelType> type;
    QString trackName;
    double zIndex = 0;
    std::optional<double> volume;
    bool isMuted = false;
    bool isHidden = false;
    QList<SegmentModel> segments;

    // The row of these fields: zIndex defaults to the type's, the segments are kept in track order.
    static TrackRowModel make(const QUuid &id, std::optional<AssetModelType> type, const QString &trackName,
                              std::optional<double> zIndex = std::nullopt, std::optional<double> volume = std::nullopt,
                              QList<SegmentModel> segments = {});

    // video 0, audio -1, every other type 1, no type 0.
    static double defaultZIndex(std::optional<AssetModelType> type);

    // Each track's segments in timeline order, the tracks one after another in list order.
    static QList<SegmentModel> allSegmentsSorted(const QList<TrackRowModel> &tracks);
    // How many segments the tracks hold together.
    static qsizetype segmentCount(const QList<TrackRowModel> &tracks);

    // Per layer key: the zIndex of every typed track, and the volume of video and audio tracks
    // that have one; a later track with the same key wins.
    struct LayerMetadata {
        QHash<QString, double> zIndexByLayer;
        QHash<QString, double> volumeByLayer;
    };
    static LayerMetadata trackLayerMetadata(const QList<TrackRowModel> &tracks);

    // The flat segments regrouped into rows by (type, track name) in order of first appearance in
    // timeline order; each row's zIndex and volume come from the maps keyed by layer key
    // ("<type>::<name>"), else the type's default and none.
    static TimelineModel groupSegmentsIntoTracks(const QList<SegmentModel> &segments, const QList<AssetModel> &assets,
                                                 const QHash<QString, double> &zIndexByLayer,
                                                 const QHash<QString, double> &volumeByLayer);
    // The same, taking the segments over: each is moved into its track, so a long timeline is not
    // held twice.
    static TimelineModel groupSegmentsIntoTracks(QList<SegmentModel> &&segments, const QList<AssetModel> &assets,
                                                 const QHash<QString, double> &zIndexByLayer,
                                                 const QHash<QString, double> &volumeByLayer);

    // The segments of one row, grouped already.
    struct SegmentGroup {
        AssetModelType type;
        QString trackName;
        QList<SegmentModel> segments;
    };
    // The rows of groups made elsewhere (in the order given, each in timeline order), with zIndex
    // and volume as groupSegmentsIntoTracks gives them.
    static TimelineModel tracksOfGroups(QList<SegmentGroup> groups, const QList<AssetModel> &assets,
                                        const QHash<QString, double> &zIndexByLayer, const QHash<QString, double> &volumeByLayer);

    // The track sidebar's control: audio tracks mute, other typed tracks hide, untyped ones have none.
    enum class RealtimeSidebarControlKind { visibility, audio };
    std::optional<RealtimeSidebarControlKind> realtimeSidebarControlKind() const;
    bool isRealtimeSidebarControlOn() const;
    void toggleRealtimeSidebarControl();

    std::optional<qsizetype> indexOfSegment(const QUuid &segmentID) const;

    bool operator==(const TrackRowModel &) const = default;

    // Mute and hidden are never coded; a row read keeps its segments in track order.
    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.optional("type", type);
        c.required("trackName", trackName);
        c.required("zIndex", zIndex);
        c.optional("volume", volume);
        c.optionalOr("segments", segments, {});
        if constexpr (C::decoding)
            sortSegmentsByStart(segments);
    }
};

// "<raw type>::<track name>": the key of the per-track layer maps.
QString trackLayerKey(AssetModelType type, const QString &trackName);

size_t qHash(const TrackRowModel &track, size_t seed = 0);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::TrackRowModel)
