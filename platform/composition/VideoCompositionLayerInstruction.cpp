#include "platform/composition/VideoCompositionLayerInstruction.h"

namespace quorvel {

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
