#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Playhead snapping onto clip edges, the zoom that fits a timeline into its view, and the opt-in
// trim log that follows a trim drag after the fact.
namespace quorvel::TimelineHelpers {

// Every clip's start and end (a negative duration counting as 0), ascending, each value once.
QList<double> segmentEdgeTimes(const QList<TrackRowModel> &tracks);

// The target within `tolerancePoints` (turned into seconds at `pixelsPerSecond`) closest to `time`.
// Targets equally close (within 1e-9 s) are decided by the drag's direction since `previous`: the
// later one moving forward, the earlier one moving backward, the first listed when not moving.
std::optional<double> snapTarget(double time, std::optional<double> previous, const QList<double> &targets,
                                 double tolerancePoints, double pixelsPerSecond);

struct ClampedTrimEdge {
    // The target the edge sits on; none when nothing snapped or the target lay outside 0…limit.
    std::optional<double> snappedTarget;
    double time = 0;
    double unsnappedTime = 0;
};
// `proposed` kept within 0…limit, then snapped when `snappingEnabled` and kept within 0…limit again.
ClampedTrimEdge clampTrimEdge(std::optional<double> previous, const QList<double> &targets, bool snappingEnabled,
                              double proposed, double limit, double tolerancePoints, double pixelsPerSecond);

// Points per second at which `duration` fills the view's width less its insets and sidebar; 0 when
// nothing fits or an input is not a finite number.
double fitPixelsPerSecond(double duration, double viewportWidth, double horizontalInsets, double sidebarWidth);

// ---- Trim debug log ---------------------------------------------------------------------------
// Whether the process was launched with "--debug-trim-log"; decided once.
bool isTrimDebugLogEnabled();
// "/tmp/quorvel_trim_debug.log".
QString trimDebugLogPath();
// Appends "[<date>] <message>" to the trim log when it is enabled; `message` is only built then.
// Never fails towards the caller.
void appendTrimDebugLog(const std::function<QString()> &message);
// The append itself: never through a symbolic link planted at `path`, only to a regular file owned
// by this user. The log is the user's own opt-in and grows until they remove it.
void appendTrimDebugLine(const QString &path, const QString &message);

// The entries of a trim drag. `edge` is the hit zone's name ("body", "trimLeft", "trimRight");
// numbers read as Swift prints a Double ("12.5", "2.0").
QString speedTrimUpdateLine(const QString &edge, double pointer, double currentStart, double currentDuration,
                            double currentSpeed);
QString magneticLeftTrimUpdateLine(double pointer, double headDelta, double limit, double currentStart,
                                   double currentDuration, bool isPinnedAtLimit);
QString legacyLeftTrimUpdateLine(double pointer, double currentStart, double currentDuration, bool isPinnedAtLimit);
QString clipTrimCommitLine(const QString &edge, double start, double duration);
// A trim's start: the first 6 characters of the segment's upper-case id, its edge and mode
// ("clip", "speed"), the original values and limits, and whether the track is the spine (printed
// twice, as the spans it keeps and the ripple it runs).
struct TrimBeginEntry {
    QUuid segmentID;
    QString edge;
    QString mode;
    double originalStart = 0;
    double originalDuration = 0;
    double sourceStart = 0;
    double speed = 1;
    double minStart = 0;
    double maxEnd = 0;
    bool onSpine = false;
};
QString beginTrimLine(const TrimBeginEntry &entry);
// What the host answered a clip trim's commit.
QString clipTrimCommitResultLine(bool didCommit);

} // namespace quorvel::TimelineHelpers
