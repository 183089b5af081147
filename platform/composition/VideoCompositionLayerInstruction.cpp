/*
 * Records opacity, transform and crop settings over time and works out the single value of each at
 * a given moment. The setters append to one list per property. The readers ask the property's ramp
 * getter for a start and an end value, and blend them linearly by rampProgress when it reports a
 * ramp that contains the time. Otherwise the start value is the answer.
 */
#include "platform/composition/VideoCompositionLayerInstruction.h"

#include <algorithm>

namespace quorvel {

double VideoCompositionLayerInstruction::rampProgress(const CompositionTimeRange &range, const CompositionTime &time)
{
    const double length = range.duration.seconds();
    // Written as a negation so that a NaN length, from an invalid duration, also gives 0 instead
    // of reaching the division.
    if (!(length > 0))
        return 0;
    // For a ramp from 1 s lasting 2 s, the time 1.5 s gives 0.5 / 2 = 0.25.
    return std::clamp((time - range.start).seconds() / length, 0.0, 1.0);
}

double VideoCompositionLayerInstruction::opacityAt(const CompositionTime &time) const
{
    // A layer is fully opaque when the getter writes no value.
    double start = 1.0;
    double end = 1.0;
    CompositionTimeRange range;
    if (getOpacityRamp(time, start, end, range) && range.containsTime(time))
        return start + (end - start) * rampProgress(range, time);
    return start;
}

QTransform VideoCompositionLayerInstruction::transformAt(const CompositionTime &time) const
{
    QTransform start;
    QTransform end;
    CompositionTimeRange range;
    if (!getTransformRamp(time, start, end, range) || !range.containsTime(time))
        return start;
    const double p = rampProgress(range, time);
    // The matrix elements are mixed one by one, not angles or scales: a quarter of the way from
    // m11 = 1 to m11 = 3 gives 1.5. Only the six affine elements take part, so a blended transform
    // has no perspective.
    const auto mix = [p](double a, double b) { return a + (b - a) * p; };
    return QTransform(mix(start.m11(), end.m11()), mix(start.m12(), end.m12()), mix(start.m21(), end.m21()),
                      mix(start.m22(), end.m22()), mix(start.dx(), end.dx()), mix(start.dy(), end.dy()));
}

std::optional<QRectF> VideoCompositionLayerInstruction::cropRectangleAt(const CompositionTime &time) const
{
    QRectF start;
    QRectF end;
    CompositionTimeRange range;
    QRectF result = start;
    if (getCropRectangleRamp(time, start, end, range) && range.containsTime(time)) {
        const double p = rampProgress(range, time);
        // Position and size are mixed separately: halfway from x 0, width 100 to x 50, width 200
        // is x 25, width 150.
        const auto mix = [p](double a, double b) { return a + (b - a) * p; };
        result = QRectF(mix(start.x(), end.x()), mix(start.y(), end.y()), mix(start.width(), end.width()),
                        mix(start.height(), end.height()));
    } else {
        result = start;
    }
    // No crop is reported for an empty rectangle, which is also what remains when the getter
    // writes nothing.
    if (result.width() <= 0 || result.height() <= 0)
        return std::nullopt;
    return result;
}

// Like the other setters, this keeps earlier settings, even one at the same time.
void VideoCompositionLayerInstruction::setOpacity(double opacity, const CompositionTime &time)
{
    m_opacity.append(TimedSetting<double>::setPoint(opacity, time));
}

void VideoCompositionLayerInstruction::setOpacityRamp(double from, double to, const CompositionTimeRange &range)
{
    m_opacity.append(TimedSetting<double>::ramp(from, to, range));
}

void VideoCompositionLayerInstruction::setTransform(const QTransform &transform, const CompositionTime &time)
{
    m_transform.append(TimedSetting<QTransform>::setPoint(transform, time));
}

void VideoCompositionLayerInstruction::setTransformRamp(const QTransform &from, const QTransform &to,
                                                        const CompositionTimeRange &range)
{
    m_transform.append(TimedSetting<QTransform>::ramp(from, to, range));
}

void VideoCompositionLayerInstruction::setCropRectangle(const QRectF &rect, const CompositionTime &time)
{
    m_crop.append(TimedSetting<QRectF>::setPoint(rect, time));
}

void VideoCompositionLayerInstruction::setCropRectangleRamp(const QRectF &from, const QRectF &to,
                                                            const CompositionTimeRange &range)
{
    m_crop.append(TimedSetting<QRectF>::ramp(from, to, range));
}

} // namespace quorvel
