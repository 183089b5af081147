#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

// Where a clip dragged in the magnetic timeline goes vertically: into an existing lane, or into a
// new lane opened at a seam (seam 0 above the first lane, seam n below the last of n).
struct TracklessReuseLane {
    QUuid trackID;
    bool operator==(const TracklessReuseLane &) const = default;
};
struct TracklessInsertNewLane {
    int seamIndex = 0;
    bool operator==(const TracklessInsertNewLane &) const = default;
};
using TracklessDragResolution = std::variant<TracklessReuseLane, TracklessInsertNewLane>;

// One lane as the interpreter sees it, in the lane view's flipped coordinates (y grows down).
struct TracklessLane {
    QUuid trackID;
    QRectF frame;
    QString typeRawValue; // empty for a track without a type, which takes every clip
    bool operator==(const TracklessLane &) const = default;
};

// Lives for one segment drag. Opening a new lane next to a lane that could take the clip needs
// the pointer to rest at the seam for 0.2 s within 5 points; until then that lane is the answer.
// A chosen new lane holds while the pointer stays near its seam.
struct TracklessDragInterpreter {
    struct PendingSeam {
        int seamIndex = 0;
        double anchorY = 0;
        double since = 0; // clock seconds when the wait began
    };

    static constexpr double driftPoints = 5;
    static constexpr double dwellSeconds = 0.2;

    double laneHeight = 0;
    std::optional<TracklessDragResolution> current;
    std::optional<PendingSeam> pendingSeam;

    explicit TracklessDragInterpreter(double laneHeight) : laneHeight(laneHeight) {}

    // The answer for the pointer at `y` at clock time `time` (seconds of a monotonic clock).
    std::optional<TracklessDragResolution> resolve(const QString &segmentType, const QList<TracklessLane> &lanes,
                                                   double y, double time);
    // The same at the process-wide clock's current time.
    std::optional<TracklessDragResolution> resolve(const QString &segmentType, const QList<TracklessLane> &lanes,
                                                   double y);

    double keepDistance() const;
    double outerReach() const;
    double edgeZone(double laneHeightAtHand) const;

    static double seamY(int seamIndex, const QList<TracklessLane> &lanes);
    TracklessDragResolution resolveInsideLane(int laneIndex, const QList<TracklessLane> &lanes,
                                              const QString &segmentType, double y) const;
    void confirmSeam(const TracklessInsertNewLane &newLane, const TracklessReuseLane &fallback, double y, double time);

    static bool laneTakes(const TracklessLane &lane, const QString &segmentType);
};

} // namespace quorvel
