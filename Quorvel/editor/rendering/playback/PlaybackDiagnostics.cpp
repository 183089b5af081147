/*
 * Turns playback values such as times, rectangles, transforms and crops into short text and sends
 * finished lines to the logging service. The formatters are pure and build on one another: numbers
 * go through fixed, so decimals look alike across lines, and rect, size and seconds are reused by
 * the longer descriptions. Debug lines pass the switch in isEnabled, while alwaysLog goes round
 * it. No state is kept between calls, so there is no order to observe.
 */
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "platform/composition/MutableComposition.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringEnum.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QStringList>

#include <cmath>

namespace quorvel::PlaybackDiagnostics {

bool isEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false);
}

// The message is already built when the switch is tested here, so a caller with costly lines tests
// isEnabled first, as logCompositionTrackLayout does.
void playbackDebugLog(const QString &message, const QString &prefix)
{
    if (isEnabled())
        LoggingService::write(LoggingService::LogLevel::info, category, prefix + message);
}

// Adds no prefix, so the caller puts one into the message if it wants it.
void alwaysLog(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, category, message);
}

QString fixed(double value, int decimals)
{
    return formatFixed(value, decimals);
}

bool isNearIdentity(const QTransform &t)
{
    constexpr double tolerance = 0.0001;
    // Each element is tested on its own: m11 = 1.00005 passes, dx = 0.001 does not. A NaN fails
    // its comparison, so such a transform never counts as near identity.
    return std::fabs(t.m11() - 1) <= tolerance && std::fabs(t.m12()) <= tolerance && std::fabs(t.m21()) <= tolerance
        && std::fabs(t.m22() - 1) <= tolerance && std::fabs(t.dx()) <= tolerance && std::fabs(t.dy()) <= tolerance;
}

QString describeTransform(const QTransform &t)
{
    // Rounding can hide a small difference: m11 = 1.0003 prints as a=1.000 although isNearIdentity
    // rejects it.
    return QStringLiteral("a=%1 b=%2 c=%3 d=%4 tx=%5 ty=%6")
        .arg(fixed(t.m11(), 3), fixed(t.m12(), 3), fixed(t.m21(), 3), fixed(t.m22(), 3), fixed(t.dx(), 1), fixed(t.dy(), 1));
}

QString shortID(const QUuid &id)
{
    // The first eight characters are the UUID's first hex group, so the cut falls just before the
    // first dash; without WithoutBraces a brace would take one of the places.
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

QString seconds(double value)
{
    return fixed(value, 3);
}

QString secondsRange(double start, double end)
{
    return seconds(start) + QLatin1Char('-') + seconds(end);
}

QString timeRange(const CompositionTimeRange &range)
{
    return secondsRange(range.start.seconds(), range.end().seconds());
}

QString size(QSizeF value)
{
    return fixed(value.width(), 1) + QLatin1Char('x') + fixed(value.height(), 1);
}

QString rect(const QRectF &r)
{
    return QStringLiteral("x=%1 y=%2 w=%3 h=%4").arg(fixed(r.x(), 1), fixed(r.y(), 1), fixed(r.width(), 1), fixed(r.height(), 1));
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString presetName(const std::optional<VideoLayoutPreset> &preset)
{
    // An unset preset reads the same as an explicit full.
    return coding::toRaw(preset.value_or(VideoLayoutPreset::full));
}

QString fitName(const std::optional<VideoFitMode> &fit)
{
    // An unset fit reads the same as an explicit fill.
    return coding::toRaw(fit.value_or(VideoFitMode::fill));
}

QString transitionCaseName(TimelineTransitionType type)
{
    // The qualifier selects the function of the enclosing namespace; the bare name would find this
    // wrapper too.
    return quorvel::transitionCaseName(type);
}

QString cropDescription(const std::optional<SegmentCropRect> &crop)
{
    if (!crop)
        return QStringLiteral("none");
    return QStringLiteral("minX=%1 minY=%2 maxX=%3 maxY=%4")
        .arg(fixed(crop->minX, 3), fixed(crop->minY, 3), fixed(crop->maxX, 3), fixed(crop->maxY, 3));
}

QString transformDescription(const SegmentTransformModel &t)
{
    return QStringLiteral("x=%1 y=%2 sx=%3 sy=%4 rot=%5 a=%6")
        .arg(fixed(t.transformX, 3), fixed(t.transformY, 3), fixed(t.scaleX, 3), fixed(t.scaleY, 3),
             fixed(t.rotation, 1), fixed(t.alpha, 3));
}

QString slotGeometryDescription(const QRectF &slot, QSizeF draftSize, QSizeF renderSize, const QRectF &content)
{
    const QRectF slotRender = scaleRect(slot, draftSize, renderSize);
    // The deltas are content minus slot in render pixels, with dx and dy taken between centres.
    // Content 400 wide centred at x = 500 over a slot 380 wide centred at x = 490 gives dx=10.0
    // dw=20.0; content grown evenly about the slot's centre changes only dw and dh.
    return QStringLiteral("slot=%1 slotRender=%2 slotDelta=dx=%3 dy=%4 dw=%5 dh=%6")
        .arg(rect(slot), rect(slotRender), fixed(content.center().x() - slotRender.center().x(), 1),
             fixed(content.center().y() - slotRender.center().y(), 1), fixed(content.width() - slotRender.width(), 1),
             fixed(content.height() - slotRender.height(), 1));
}

void logCompositionTrackLayout(const MutableComposition &composition)
{
    // Leaves before walking the tracks, so no line is assembled while logging is off.
    if (!isEnabled())
        return;
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
        playbackDebugLog(QStringLiteral("Composition trackID=%1 totalSegments=%2 natural=%3")
                             .arg(track->trackID())
                             .arg(track->segments().size())
                             .arg(size(track->naturalSize())),
                         statePrefix);
        for (qsizetype index = 0; index < track->segments().size(); ++index) {
            const CompositionTrackSegment &edit = track->segments()[index];
            // An edit may carry no source; a default range then fills the field and the line keeps
            // its shape.
            const CompositionTimeRange source = edit.source.value_or(CompositionTimeRange{});
            playbackDebugLog(QStringLiteral("  seg[%1] trackID=%2 target=%3 source=%4 empty=%5")
                                 .arg(index)
                                 .arg(track->trackID())
                                 .arg(timeRange(edit.target), timeRange(source), boolean(edit.isEmpty())),
                             statePrefix);
        }
    }
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::audio))
        playbackDebugLog(QStringLiteral("Composition audio trackID=%1 totalSegments=%2")
                             .arg(track->trackID())
                             .arg(track->segments().size()),
                         statePrefix);
}

} // namespace quorvel::PlaybackDiagnostics
