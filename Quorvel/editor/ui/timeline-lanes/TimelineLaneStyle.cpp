/*
 * Answers style questions for the lanes from the current look, the clip type and the track's
 * state. The colour and spacing functions go through isMagneticTimelineReskinEnabled, which takes
 * its answer from the outermost living LookScope or, without one, straight from the settings. The
 * scope's depth and its reading are file-level variables without locking, so scopes and style
 * calls belong on one thread. The sidebar and transition functions do not depend on the look.
 */
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"

#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentOrder.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"

#include <algorithm>
#include <cmath>

namespace quorvel::TimelineLaneStyle {

namespace {

QColor lookColor(double classicR, double classicG, double classicB, double reskinR, double reskinG, double reskinB)
{
    return isMagneticTimelineReskinEnabled() ? QColor::fromRgbF(reskinR, reskinG, reskinB, 1)
                                             : QColor::fromRgbF(classicR, classicG, classicB, 1);
}

// Linear mix of all four channels, alpha included: fraction 0 gives the first colour and 1 the
// second.
QColor blended(const QColor &from, const QColor &toward, double fraction)
{
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return QColor::fromRgbF(mix(from.redF(), toward.redF()), mix(from.greenF(), toward.greenF()),
                            mix(from.blueF(), toward.blueF()), mix(from.alphaF(), toward.alphaF()));
}

// The platform's system grey.
const QColor systemGray = QColor::fromRgbF(0.557, 0.557, 0.576, 1);

// Counts the living scopes; scopedLook has a meaning only while this is above zero.
int lookScopeDepth = 0;
bool scopedLook = false;

// Out of line: the order of clips that start together, rare enough that the comparison of
// starts, made for every pair of a row, stays small enough to inline.
bool idTextPrecedes(const QUuid &a, const QUuid &b)
{
    return a.toString(QUuid::WithoutBraces).toUpper() < b.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

LookScope::LookScope()
{
    // Only the outermost scope reads the setting. A nested one keeps that reading even if the
    // setting has changed since, so a pass never mixes two looks.
    if (lookScopeDepth++ == 0)
        scopedLook = TrackNormalization::magneticTimelineReskinEnabled();
}

LookScope::~LookScope()
{
    // Once the count is back at zero, calls read the setting directly and the old reading is
    // ignored.
    --lookScopeDepth;
}

bool isMagneticTimelineReskinEnabled()
{
    return lookScopeDepth > 0 ? scopedLook : TrackNormalization::magneticTimelineReskinEnabled();
}

double trackRowSpacing()
{
    return isMagneticTimelineReskinEnabled() ? TimelineLaneLayout::reskinRowSpacing : TimelineLaneLayout::classicRowSpacing;
}

QColor selectedTrackContainerColor() { return lookColor(0.14, 0.15, 0.18, 0.095, 0.104, 0.12); }
// The classic triple equals the classic laneColor and laneBackgroundColor, so in that look an
// unselected track blends into the background.
QColor trackContainerColor() { return lookColor(0.1, 0.11, 0.13, 0.072, 0.078, 0.088); }
QColor selectedLaneColor() { return lookColor(0.12, 0.13, 0.16, 0.082, 0.09, 0.105); }
QColor laneColor() { return lookColor(0.1, 0.11, 0.13, 0.064, 0.07, 0.08); }
QColor trackBackgroundColor() { return lookColor(0.16, 0.17, 0.19, 0.105, 0.112, 0.126); }
QColor selectedTrackBackgroundColor() { return lookColor(0.2, 0.21, 0.23, 0.145, 0.154, 0.172); }

QColor whiteOverlayColor(double reskinAlpha, double classicAlpha)
{
    return QColor::fromRgbF(1, 1, 1, isMagneticTimelineReskinEnabled() ? reskinAlpha : classicAlpha);
}

QColor mutedSegmentColor(const QColor &base, double alpha)
{
    // Black takes the base's alpha, so this step darkens without changing opacity, leaving 74% of
    // each channel. The next moves 8% toward a blue grey. Video's (0.24, 0.78, 0.32) becomes about
    // (0.178, 0.577, 0.237), then about (0.173, 0.543, 0.232). The alpha reached by then is
    // replaced by the argument.
    QColor color = blended(base.toRgb(), QColor::fromRgbF(0, 0, 0, base.alphaF()), 0.26);
    color = blended(color, QColor::fromRgbF(0.12, 0.15, 0.18, 1), 0.08);
    color.setAlphaF(alpha);
    return color;
}

QColor segmentColor(const QString &type)
{
    // Built at the first call and kept. The entries are opaque; each look sets its own alpha on a
    // copy.
    static const QHash<QString, QColor> bases{
        {QStringLiteral("video"), QColor::fromRgbF(0.24, 0.78, 0.32)},
        {QStringLiteral("audio"), QColor::fromRgbF(0.45, 0.36, 0.84)},
        {QStringLiteral("image"), QColor::fromRgbF(0.9, 0.42, 0.64)},
        {QStringLiteral("text"), QColor::fromRgbF(0.29, 0.6, 0.96)},
        {QStringLiteral("subtitle"), QColor::fromRgbF(0.23, 0.7, 0.78)},
        {QStringLiteral("sticker"), QColor::fromRgbF(0.96, 0.68, 0.29)},
        {QStringLiteral("caption"), QColor::fromRgbF(0.58, 0.8, 0.91)},
    };
    const auto known = bases.constFind(type);
    const bool reskin = isMagneticTimelineReskinEnabled();
    if (known == bases.constEnd()) {
        if (reskin)
            return mutedSegmentColor(systemGray, 0.84);
        QColor grey = systemGray;
        grey.setAlphaF(0.85);
        return grey;
    }
    if (reskin)
        return mutedSegmentColor(*known, 0.88);
    QColor color = *known;
    color.setAlphaF(0.92);
    return color;
}

QColor segmentSelectionColor()
{
    return isMagneticTimelineReskinEnabled() ? QColor::fromRgbF(0.93, 0.71, 0.26, 1) : QColor(Qt::red);
}

std::optional<TrackSidebarControlState> sidebarControlState(const TimelineTrackSnapshot &track)
{
    // An audio track is judged by isMuted alone, so its isHidden has no effect here; for the other
    // types it is the reverse. A track with an empty type gets no control.
    if (track.type == QLatin1String("audio"))
        return track.isMuted ? TrackSidebarControlState::muted : TrackSidebarControlState::audible;
    if (track.type.isEmpty())
        return std::nullopt;
    return track.isHidden ? TrackSidebarControlState::hidden : TrackSidebarControlState::visible;
}

QRectF sidebarControlFrame(const QRectF &sidebarBounds)
{
    using namespace TimelineLaneLayout;
    // Only the height of the bounds counts, and the result is relative to the sidebar's own top
    // left. At height 58 the top is (58 - 32) / 2 = 13 and y is floor(13 + 16 + 4 - 1.5) = 31. At
    // height 40 centring would give 4, so the inset of 8 holds and y is 26.
    const double top = std::max(sidebarMinimumTopInset,
                                (sidebarBounds.height() - (sidebarNameLineHeight + sidebarTypeLineHeight + sidebarLineGap)) * 0.5);
    const double y = std::floor(top + sidebarNameLineHeight + sidebarLineGap + (sidebarTypeLineHeight - sidebarControlSize) * 0.5);
    return {sidebarControlX, y, sidebarControlSize, sidebarControlSize};
}

QHash<QUuid, bool> transitionErrorFlags(const TimelineTrackSnapshot &track)
{
    QHash<QUuid, bool> flags;
    const QList<TimelineSegmentSnapshot> &segments = track.segments;
    // Tracks without a transition leave here, which spares them the ordering below.
    if (std::none_of(segments.cbegin(), segments.cend(), [](const auto &segment) { return bool(segment.transitionName); }))
        return flags;
    // The clips in time order, equal starts by their ids' text.
    const auto earlier = [](const TimelineSegmentSnapshot &a, const TimelineSegmentSnapshot &b) {
        return a.start != b.start ? a.start < b.start : idTextPrecedes(a.id, b.id);
    };
    visitInOrder(segments, earlier, [&](const auto &order) {
        for (qsizetype i = 0; i < order.size(); ++i) {
            const TimelineSegmentSnapshot &segment = clipOf(order[i]);
            if (!segment.transitionName)
                continue;
            // Stays true for the last clip in time order: its transition has nothing to lead into.
            bool isError = true;
            if (i + 1 < order.size()) {
                const TimelineSegmentSnapshot &next = clipOf(order[i + 1]);
                // A gap or an overlap of up to 0.001 still counts as touching. A clip from 2
                // lasting 3 joins a next clip at 5.0005, but not one at 5.01.
                const bool abuts = std::abs(next.start - (segment.start + segment.duration)) <= 0.001;
                // Both clips must be images, or both videos with neither in native fit. A
                // transition on any other type is therefore flagged even when the clips touch.
                const bool joinable = next.type == segment.type
                                      && (segment.type == QLatin1String("image")
                                          || (segment.type == QLatin1String("video") && !segment.isNativeFit
                                              && !next.isNativeFit));
                isError = !(abuts && joinable);
            }
            // Clips without a transition get no entry, so a missing id differs from a false one.
            flags.insert(segment.id, isError);
        }
    });
    return flags;
}

} // namespace quorvel::TimelineLaneStyle
