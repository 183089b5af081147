#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::TrackNormalization {

// A name that, trimmed, equals "main" ignoring case.
bool isNamedLikeMain(const QString &trackName);

// Overlay tracks (by "<type>::<name>" key, as the segments name them) that would be drawn under a
// video track all get one value above every video and overlay track.
QHash<QString, double> ensureOverlaysAboveVideo(QHash<QString, double> zIndexByTrackKey,
                                                const QList<SegmentModel> &segments);

inline QHash<QString, double> repairOverlayZIndices(const QHash<QString, double> &zIndexByTrackKey,
                                                    const QList<SegmentModel> &segments)
{
    return ensureOverlaysAboveVideo(zIndexByTrackKey, segments);
}

struct MainTrackNormalization {
    QList<SegmentModel> segments;
    QHash<QString, double> zIndexByTrackKey;
    QHash<QString, double> volumeByTrackKey;
    std::optional<QString> canonicalizedTrackKey;
    QStringList warnings;
};

// Makes one visual track the storyline's "main" track, renaming at most one track.
MainTrackNormalization normalizeMainTrack(const QList<SegmentModel> &segments,
                                          const QHash<QString, double> &zIndexByTrackKey,
                                          const QHash<QString, double> &volumeByTrackKey);

// What a load builds tracks from: overlays lifted above video and, on the magnetic timeline, the
// storyline's track named "main". Each warning is logged under `category` after `warningPrefix`.
MainTrackNormalization prepareLoad(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                                   const QHash<QString, double> &volumeByTrackKey, const QString &category,
                                   const QString &warningPrefix);
// The types in the order a load rebuilds them: video, audio, image, text, subtitle, sticker, caption.
const QList<AssetModelType> &loadTypeOrder();
// The segments of one type, in list order.
QList<SegmentModel> segmentsOfType(const QList<SegmentModel> &segments, AssetModelType type);

// Display order: zIndex descending, equal values by name in code point order after NFC; stable.
void sortInDisplayOrder(QList<TrackRowModel> &tracks);
// By start: targetStart ascending, stable.
void sortByStart(QList<SegmentModel> &segments);

// The magnetic timeline: off with "--disable-magnetic-timeline-reskin", else on with
// "--enable-magnetic-timeline-reskin" or the user setting.
bool magneticTimelineReskinEnabled();

} // namespace quorvel::TrackNormalization
