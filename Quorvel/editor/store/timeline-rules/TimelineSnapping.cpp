/*
 * Turns a dragged time into a clamped and snapped one, works out the zoom that fits a duration
 * into a view, and builds and appends the entries of the opt-in trim log. clampTrimEdge ties the
 * snapping together: it clamps the proposal, asks snapTarget for a nearby target and clamps the
 * answer again. Nothing is remembered between calls except the log switch, so a drag's previous
 * time has to come from the caller. The functions whose names end in Line only format text;
 * appendTrimDebugLog decides whether an entry is built and written.
 */
#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/config/LaunchEnvironment.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::TimelineHelpers {

namespace {

// In seconds. Two distances that should be equal come from separate subtractions and may differ in
// their last bits; the same margin is the least movement that gives a drag a direction.
constexpr double kTieTolerance = 1e-9;
constexpr double kReportedSnapTolerance = 1e-6;

enum class DragDirection { none, forward, backward };

// No previous time, a movement of at most 1e-9 s and a difference that is not a number all give
// `none`, which leaves a tie with the target listed first.
DragDirection dragDirection(double time, std::optional<double> previous)
{
    if (!previous)
        return DragDirection::none;
    if (time - *previous > kTieTolerance)
        return DragDirection::forward;
    if (*previous - time > kTieTolerance)
        return DragDirection::backward;
    return DragDirection::none;
}

// A not-a-number proposal reads as 0, like a negative one.
double clampedToTimeline(double time, double limit)
{
    // The explicit test is needed because a not-a-number time compares false with everything and
    // would pass both bounds.
    if (std::isnan(time) || time < 0)
        time = 0;
    return time > limit ? limit : time;
}

} // namespace

QList<double> segmentEdgeTimes(const QList<TrackRowModel> &tracks)
{
    // The set sorts and drops exact duplicates only: clips 0–2 and 2–5 give 0, 2, 5, while edges
    // that differ by a rounding error both stay.
    std::set<double> edges;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments) {
            edges.insert(segment.targetStart);
            edges.insert(segment.targetEnd());
        }
    return QList<double>(edges.begin(), edges.end());
}

std::optional<double> snapTarget(double time, std::optional<double> previous, const QList<double> &targets,
                                 double tolerancePoints, double pixelsPerSecond)
{
    // Negated so that a not-a-number zoom is refused along with zero and negative ones, before the
    // division.
    if (!(pixelsPerSecond > 0))
        return std::nullopt;
    // The reach shrinks as the view zooms in: 8 points are 0.2 s at 40 pixels per second, but 0.02
    // s at 400.
    const double reach = tolerancePoints / pixelsPerSecond;
    if (!(reach > 0) || targets.isEmpty())
        return std::nullopt;
    const DragDirection direction = dragDirection(time, previous);
    std::optional<double> best;
    // Starts at the full reach, so a target lying right at its edge is no improvement and enters
    // through the tie branch below; that is why that branch has to handle an empty `best`.
    double bestDistance = reach;
    for (const double target : targets) {
        const double distance = std::abs(target - time);
        if (distance > reach + kTieTolerance)
            continue;
        if (distance < bestDistance - kTieTolerance) {
            best = target;
            bestDistance = distance;
        } else if (std::abs(distance - bestDistance) <= kTieTolerance) {
            // Example: time 5 with targets 4.9 and 5.1. Coming from 4.8 the drag moves forward and
            // 5.1 replaces 4.9; coming from 5.3 it moves backward and 4.9 stays.
            if (!best)
                best = target;
            else if ((direction == DragDirection::forward && target > *best)
                     || (direction == DragDirection::backward && target < *best))
                best = target;
        }
    }
    return best;
}

ClampedTrimEdge clampTrimEdge(std::optional<double> previous, const QList<double> &targets, bool snappingEnabled,
                              double proposed, double limit, double tolerancePoints, double pixelsPerSecond)
{
    const double unsnapped = clampedToTimeline(proposed, limit);
    if (!snappingEnabled)
        return {std::nullopt, unsnapped, unsnapped};
    const std::optional<double> target = snapTarget(unsnapped, previous, targets, tolerancePoints, pixelsPerSecond);
    // The target list knows nothing of the limit, so a snap can overshoot it. With limit 10,
    // proposal 9.95, target 10.1 and a reach of 0.2, the snap gives 10.1 and this clamp brings it
    // back to 10.
    const double time = clampedToTimeline(target.value_or(unsnapped), limit);
    std::optional<double> reported;
    // A target that the second clamp pulled away from is not reported, since the edge does not sit
    // on it: in the example above 10.1 and 10 differ by far more than the tolerance.
    if (target && std::abs(*target - time) <= kReportedSnapTolerance)
        reported = target;
    return {reported, time, unsnapped};
}

double fitPixelsPerSecond(double duration, double viewportWidth, double horizontalInsets, double sidebarWidth)
{
    if (!(duration > 0) || !std::isfinite(duration) || !std::isfinite(viewportWidth)
        || !std::isfinite(horizontalInsets) || !std::isfinite(sidebarWidth))
        return 0;
    // Example: a width of 1200 less insets of 40 and a sidebar of 160 leaves 1000, so 50 s fit at
    // 20 points per second. A view narrower than its insets and sidebar counts as no room.
    const double room = std::max(viewportWidth - horizontalInsets - sidebarWidth, 0.0);
    return room > 0 ? room / duration : 0;
}

// ---- Trim debug log ---------------------------------------------------------------------------

bool isTrimDebugLogEnabled()
{
    // Read at the first call and kept for the life of the process; the initialisation of a local
    // static is thread-safe.
    static const bool enabled = LaunchEnvironment::arguments().contains(QStringLiteral("--debug-trim-log"));
    return enabled;
}

// The one fixed name the user is told to look at. /tmp is shared with other users: the append
// below never follows a link planted there and writes only a regular file of this user's own, so
// another user's file of that name leaves the log unwritten and harms nothing.
QString trimDebugLogPath()
{
    return QStringLiteral("/tmp/quorvel_trim_debug.log");
}

void appendTrimDebugLog(const std::function<QString()> &message)
{
    if (!isTrimDebugLogEnabled())
        return;
    const QString path = trimDebugLogPath();
    // `message` runs only past both checks, so a drag does not pay for formatting its numbers
    // while the log is off.
    if (!path.isEmpty())
        appendTrimDebugLine(path, message());
}

void appendTrimDebugLine(const QString &path, const QString &message)
{
    // The conversion must stay, as the "+0000" in the line below is fixed text and not derived
    // from the time.
    const QDateTime now = Clock::shared()->wallNowDateTime().toUTC();
    const QByteArray line = (QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             + QStringLiteral(" +0000] ") + message + QLatin1Char('\n'))
                                .toUtf8();
    // O_NONBLOCK keeps a planted FIFO from stalling the UI thread; the checks below refuse it.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    // Also the way out when `path` itself is a symbolic link, which O_NOFOLLOW makes open refuse.
    // The flag covers the last path component only.
    if (!fd.isValid())
        return;
    struct ::stat status {};
    // Asked of the open descriptor and not of the path, so the file that is checked is the one
    // written to, even if the name is replaced in between.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return;
    PosixIO::writeAll(fd.get(), line);
}

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString speedTrimUpdateLine(const QString &edge, double pointer, double currentStart, double currentDuration,
                            double currentSpeed)
{
    return QStringLiteral("updateTrim SPEED edge=") + edge + QStringLiteral(" pointer=") + formatDouble(pointer)
           + QStringLiteral(" curStart=") + formatDouble(currentStart) + QStringLiteral(" curDur=")
           + formatDouble(currentDuration) + QStringLiteral(" curSpeed=") + formatDouble(currentSpeed);
}

QString magneticLeftTrimUpdateLine(double pointer, double headDelta, double limit, double currentStart,
                                   double currentDuration, bool isPinnedAtLimit)
{
    return QStringLiteral("updateTrim L-magnetic pointer=") + formatDouble(pointer) + QStringLiteral(" headDelta=")
           + formatDouble(headDelta) + QStringLiteral(" limit=") + formatDouble(limit) + QStringLiteral(" curStart=")
           + formatDouble(currentStart) + QStringLiteral(" curDur=") + formatDouble(currentDuration)
           + QStringLiteral(" pinned=") + flag(isPinnedAtLimit);
}

QString legacyLeftTrimUpdateLine(double pointer, double currentStart, double currentDuration, bool isPinnedAtLimit)
{
    return QStringLiteral("updateTrim L-legacy pointer=") + formatDouble(pointer) + QStringLiteral(" curStart=")
           + formatDouble(currentStart) + QStringLiteral(" curDur=") + formatDouble(currentDuration)
           + QStringLiteral(" pinned=") + flag(isPinnedAtLimit);
}

// Example: "commit CLIP edge=trimRight result=(start: 2.0, dur: 3.5)".
QString clipTrimCommitLine(const QString &edge, double start, double duration)
{
    return QStringLiteral("commit CLIP edge=") + edge + QStringLiteral(" result=(start: ") + formatDouble(start)
           + QStringLiteral(", dur: ") + formatDouble(duration) + QLatin1Char(')');
}

QString beginTrimLine(const TrimBeginEntry &entry)
{
    // Six characters, against the eight that shortID gives, so match the two logs by the shorter
    // prefix.
    return QStringLiteral("beginTrim seg=") + entry.segmentID.toString(QUuid::WithoutBraces).toUpper().left(6)
           + QStringLiteral(" zone=") + entry.edge + QStringLiteral(" mode=") + entry.mode
           + QStringLiteral(" origStart=") + formatDouble(entry.originalStart) + QStringLiteral(" origDur=")
           + formatDouble(entry.originalDuration) + QStringLiteral(" srcStart=") + formatDouble(entry.sourceStart)
           + QStringLiteral(" speed=") + formatDouble(entry.speed) + QStringLiteral(" minStart=")
           + formatDouble(entry.minStart) + QStringLiteral(" maxEnd=") + formatDouble(entry.maxEnd)
           + QStringLiteral(" preserveSpans=") + flag(entry.onSpine) + QStringLiteral(" rippleActive=")
           + flag(entry.onSpine);
}

QString clipTrimCommitResultLine(bool didCommit)
{
    return QStringLiteral("commit CLIP didCommit=") + flag(didCommit);
}

} // namespace quorvel::TimelineHelpers
