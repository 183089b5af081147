/*
 * Turns the pointer's height during a clip drag into a lane to reuse or a seam where a new lane
 * opens. resolve() first tries to hold a new lane already chosen, then looks at the lane under the
 * pointer, then at the space above, below and between the lanes. Seams beside a lane that fits
 * mostly go through confirmSeam(), which makes the pointer wait; the others are taken at once.
 * current and pendingSeam carry over between calls, so calls need rising times and lanes listed
 * from top to bottom.
 */
#include "Quorvel/editor/ui/timeline/TracklessDragInterpreter.h"

#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel {

double TracklessDragInterpreter::keepDistance() const
{
    // A lane height of 60 gives 25.2; the floor of 12 takes over below about 28.6.
    return std::max(0.42 * laneHeight, 12.0);
}

double TracklessDragInterpreter::outerReach() const
{
    return std::max(0.18 * laneHeight, 6.0);
}

double TracklessDragInterpreter::edgeZone(double laneHeightAtHand) const
{
    // The quarter keeps at least the middle half of a low lane for reuse: with laneHeight 60, a
    // lane 20 high gets zones of 5, while one 60 high gets 10.8.
    return std::min(0.25 * laneHeightAtHand, outerReach());
}

bool TracklessDragInterpreter::laneTakes(const TracklessLane &lane, const QString &segmentType)
{
    return lane.typeRawValue.isEmpty() || lane.typeRawValue == segmentType;
}

double TracklessDragInterpreter::seamY(int seamIndex, const QList<TracklessLane> &lanes)
{
    if (lanes.isEmpty())
        return 0;
    if (seamIndex <= 0)
        return lanes.first().frame.top();
    if (seamIndex >= lanes.size())
        return lanes.last().frame.bottom();
    // Between two lanes the seam is the middle of the gap: lanes ending at 60 and starting at 70
    // meet at 65.
    return (lanes[seamIndex - 1].frame.bottom() + lanes[seamIndex].frame.top()) / 2;
}

TracklessDragResolution TracklessDragInterpreter::resolveInsideLane(int laneIndex, const QList<TracklessLane> &lanes,
                                                                    const QString &segmentType, double y) const
{
    const TracklessLane &lane = lanes[laneIndex];
    const double top = lane.frame.top();
    const double bottom = lane.frame.bottom();
    // A lane of another type can't be reused, so its whole height is split between the seams above
    // and below it.
    if (!laneTakes(lane, segmentType))
        return TracklessInsertNewLane{y < lane.frame.center().y() ? laneIndex : laneIndex + 1};
    // For a lane from 0 to 60 and laneHeight 60 the zone is 10.8: y 5 gives the seam above, y 30
    // the lane itself, y 55 the seam below.
    const double zone = edgeZone(lane.frame.height());
    if (y - top <= zone)
        return TracklessInsertNewLane{laneIndex};
    if (bottom - y <= zone)
        return TracklessInsertNewLane{laneIndex + 1};
    return TracklessReuseLane{lane.trackID};
}

void TracklessDragInterpreter::confirmSeam(const TracklessInsertNewLane &newLane, const TracklessReuseLane &fallback,
                                           double y, double time)
{
    if (current == TracklessDragResolution(newLane)) {
        pendingSeam.reset();
        return;
    }
    // The anchor is where the wait began, not the last position, so a slow creep also restarts it.
    // With the anchor at 100, y 104 keeps waiting and y 106 starts again from 106.
    if (!pendingSeam || pendingSeam->seamIndex != newLane.seamIndex || std::abs(y - pendingSeam->anchorY) > driftPoints) {
        pendingSeam = PendingSeam{newLane.seamIndex, y, time};
        current = fallback;
        return;
    }
    // Time is only looked at during a call, so a resting pointer needs further calls to get its
    // lane. A wait begun at 10.0 still answers the fallback at 10.1 and the new lane at 10.25.
    if (time - pendingSeam->since >= dwellSeconds) {
        pendingSeam.reset();
        current = newLane;
        return;
    }
    current = fallback;
}

std::optional<TracklessDragResolution> TracklessDragInterpreter::resolve(const QString &segmentType,
                                                                         const QList<TracklessLane> &lanes, double y)
{
    const auto sinceEpoch = Clock::shared()->now().time_since_epoch();
    return resolve(segmentType, lanes, y, std::chrono::duration<double>(sinceEpoch).count());
}

std::optional<TracklessDragResolution> TracklessDragInterpreter::resolve(const QString &segmentType,
                                                                         const QList<TracklessLane> &lanes, double y,
                                                                         double time)
{
    const int count = int(lanes.size());
    if (count == 0) {
        current.reset();
        pendingSeam.reset();
        return current;
    }
    std::optional<int> inside;
    for (int index = 0; index < count; ++index)
        if (lanes[index].frame.top() <= y && y < lanes[index].frame.bottom()) {
            inside = index;
            break;
        }

    // A chosen new lane holds near its seam, unless the pointer enters a lane's middle band.
    if (const auto *chosen = current ? std::get_if<TracklessInsertNewLane>(&*current) : nullptr;
        chosen && chosen->seamIndex <= count && std::abs(y - seamY(chosen->seamIndex, lanes)) <= keepDistance()) {
        pendingSeam.reset();
        // Only a reuse answer releases the seam. An edge zone or a lane of another type leaves the
        // chosen seam as it is, even when it points to a neighbouring seam.
        if (inside) {
            const TracklessDragResolution answer = resolveInsideLane(*inside, lanes, segmentType, y);
            if (std::holds_alternative<TracklessReuseLane>(answer))
                current = answer;
        }
        return current;
    }

    const auto settleAt = [&](const TracklessInsertNewLane &newLane) {
        pendingSeam.reset();
        current = newLane;
    };

    if (inside) {
        const TracklessDragResolution answer = resolveInsideLane(*inside, lanes, segmentType, y);
        if (std::holds_alternative<TracklessReuseLane>(answer)) {
            pendingSeam.reset();
            current = answer;
        } else if (laneTakes(lanes[*inside], segmentType)) {
            // The clip could go into this lane, so the lane stays the answer until the wait at its
            // edge is over.
            confirmSeam(std::get<TracklessInsertNewLane>(answer), {lanes[*inside].trackID}, y, time);
        } else {
            settleAt(std::get<TracklessInsertNewLane>(answer));
        }
        return current;
    }

    const TracklessLane &first = lanes.first();
    const TracklessLane &last = lanes.last();
    if (y < first.frame.top()) {
        // With laneHeight 60 the reach is 10.8: 8 points above the first lane waits with that lane
        // as the answer, 20 points above opens seam 0 at once.
        if (first.frame.top() - y <= outerReach() && laneTakes(first, segmentType))
            confirmSeam({0}, {first.trackID}, y, time);
        else
            settleAt({0});
        return current;
    }
    if (y >= last.frame.bottom()) {
        if (y - last.frame.bottom() <= outerReach() && laneTakes(last, segmentType))
            confirmSeam({count}, {last.trackID}, y, time);
        else
            settleAt({count});
        return current;
    }

    for (int index = 1; index < count; ++index) {
        const TracklessLane &above = lanes[index - 1];
        const TracklessLane &below = lanes[index];
        if (!(above.frame.bottom() <= y && y < below.frame.top()))
            continue;
        // A wide gap is a clear target and needs no wait: with laneHeight 60 a gap of 30 settles
        // at once, one of 10 goes on to the checks below.
        if (below.frame.top() - above.frame.bottom() > keepDistance()) {
            settleAt({index});
            return current;
        }
        // A pointer exactly midway counts as nearer the lower lane.
        const bool nearerAbove = y - above.frame.bottom() < below.frame.top() - y;
        const TracklessLane &nearer = nearerAbove ? above : below;
        const TracklessLane &farther = nearerAbove ? below : above;
        // The fallback must be a lane that takes the clip, so the farther lane stands in when the
        // nearer one has another type.
        if (laneTakes(nearer, segmentType))
            confirmSeam({index}, {nearer.trackID}, y, time);
        else if (laneTakes(farther, segmentType))
            confirmSeam({index}, {farther.trackID}, y, time);
        else
            settleAt({index});
        return current;
    }
    return current; // overlapping lanes: no case fits
}

} // namespace quorvel
