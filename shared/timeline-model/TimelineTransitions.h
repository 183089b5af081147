#pragma once

#include "shared/timeline-model/TimelineTransitionType.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Where transitions lie on the timeline. Playback, the canvas and both exports ask here, so every
// one of them blends the same cuts over the same windows. Pure: nothing is kept between calls.
namespace quorvel::TimelineHelpers {

// A cut that gets a transition: the window is centred on the incoming segment's start.
struct TimelineTransitionPlan {
    QUuid trackID;
    SegmentModel outgoing;
    SegmentModel incoming;
    double windowStart = 0;
    double windowEnd = 0;
    double duration = 0;
    TimelineTransitionType type = TimelineTransitionType::dissolve;

    bool operator==(const TimelineTransitionPlan &) const = default;
};

// A plan whose window holds the asked time, with how far into the window that time is (0…1).
struct ActiveTimelineTransition {
    QUuid trackID;
    AssetModelType trackType = AssetModelType::video;
    SegmentModel outgoing;
    SegmentModel incoming;
    double windowStart = 0;
    double windowEnd = 0;
    double duration = 0;
    double progress = 0;
    TimelineTransitionType type = TimelineTransitionType::dissolve;

    bool operator==(const ActiveTimelineTransition &) const = default;
};

// The type whose squashed name (lower-case letters and digits only) equals the name's: "Black_Fade"
// and "black fade" give blackFade, "Fade" gives none.
std::optional<TimelineTransitionType> transitionType(const QString &name);

// Whether the two clips' framing allows a blend: a video pair with a native fit does not.
bool canTransition(const SegmentModel &outgoing, const SegmentModel &incoming);

// The transitions of the tracks whose type is among `trackTypes`, in track order and within a track in
// timeline order. A pair gets one when both are of one type, their framing allows it, they abut
// within 0.001 s and the outgoing clip carries a transition with a known name and a positive
// duration; its length is the shortest of that duration and the two clips' durations.
QList<TimelineTransitionPlan> transitionPlans(const QList<TrackRowModel> &tracks, const QList<AssetModelType> &trackTypes);

// How much of a transition's `lead` (the half window before a clip's start, in timeline seconds)
// the clip's source gives from before its in-point: all of it where that much media lies before
// the in-point at the clip's speed, what there is where less does, none from a source start of 0.
double leadBeforeInPoint(const SegmentModel &incoming, double lead);

// Per incoming segment id, the part of its lead (half the window) that its own range must give,
// the part before its in-point cannot: 0 where its source has media enough before the in-point.
QHash<QUuid, double> transitionTimeAdjustments(const QList<TrackRowModel> &tracks,
                                               const QList<AssetModelType> &trackTypes);

// The clip coming in as its transition's window shows it: from `lead` seconds before its start,
// its source from as far before its in-point as leadBeforeInPoint reaches, so that from the cut
// on it shows what its slot then plays (playedAfterLead of the rest of the lead). As the same
// segment with an earlier start and source start and a longer duration.
SegmentModel playedUnderTransition(const SegmentModel &incoming, double lead);

// A source time of `segment` held inside the range it plays: past the range's end, its last
// millisecond.
double sourceTimeHeldInRange(const SegmentModel &segment, double sourceTime);

// What a clip plays over its slot when a transition into it already showed its first `lead`
// seconds of its range (the part of the window its source had no media for before its in-point,
// transitionTimeAdjustments): its source from that far in, up to its source end (the file's end
// when it names none; a `fileDuration` of 0 or less is unknown), at most its own speed's worth,
// spread over the whole slot: a shortened source plays slower rather than stop on a frame. As a
// segment of the same slot without a lead (start, end and speed changed). Picture and sound in
// the player, the canvas and both exports follow it, so that one moment of the source is seen and
// heard at once. The segment as it is without a positive lead.
SegmentModel playedAfterLead(const SegmentModel &segment, double lead, double fileDuration);

// The transitions whose window holds `time` (start included, end not), at most one per track: keyed
// by the outgoing segment's id before the cut and by the incoming one's from the cut on.
QHash<QUuid, ActiveTimelineTransition> activeTransitions(const QList<TrackRowModel> &tracks,
                                                         const QList<AssetModelType> &trackTypes, double time);

} // namespace quorvel::TimelineHelpers
