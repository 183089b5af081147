#pragma once

#include "platform/composition/TimedSetting.h"

#include <QList>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <optional>

namespace quorvel {

// How one composition video track is drawn over time: its opacity, its transform (source pixels
// to render pixels, origin top left) and its crop rectangle (in the source's stored pixels), each
// a list of set points and ramps in the order they were made. Filled while a composition is
// built and read-only afterwards.
class VideoCompositionLayerInstruction {
public:
    explicit VideoCompositionLayerInstruction(std::int32_t trackID)
        : m_trackID(trackID)
    {
    }

    std::int32_t trackID() const { return m_trackID; }

    void setOpacity(double opacity, const CompositionTime &time);
    void setOpacityRamp(double from, double to, const CompositionTimeRange &range);
    void setTransform(const QTransform &transform, const CompositionTime &time);
    void setTransformRamp(const QTransform &from, const QTransform &to, const CompositionTimeRange &range);
    void setCropRectangle(const QRectF &rect, const CompositionTime &time);
    void setCropRectangleRamp(const QRectF &from, const QRectF &to, const CompositionTimeRange &range);

    // The player's queries: true when a ramp runs at `time`, with its values and range; else the
    // value in force (when any) as both start and end. The start and end given are kept where
    // nothing is in force yet.
    bool getOpacityRamp(const CompositionTime &time, double &startOpacity, double &endOpacity,
                        CompositionTimeRange &range) const
    {
        return settingInForce(m_opacity, time, startOpacity, endOpacity, range);
    }
    bool getTransformRamp(const CompositionTime &time, QTransform &start, QTransform &end, CompositionTimeRange &range) const
    {
        return settingInForce(m_transform, time, start, end, range);
    }
    bool getCropRectangleRamp(const CompositionTime &time, QRectF &start, QRectF &end, CompositionTimeRange &range) const
    {
        return settingInForce(m_crop, time, start, end, range);
    }

    // The values drawn at `time`: a running ramp interpolated linearly by its progress, else the
    // value in force; opacity 1, the identity and no crop where nothing is set yet. A crop
    // without a positive width and height is no crop.
    double opacityAt(const CompositionTime &time) const;
    QTransform transformAt(const CompositionTime &time) const;
    std::optional<QRectF> cropRectangleAt(const CompositionTime &time) const;
    // How far `time` lies into `range`, 0…1; 0 for a range without length.
    static double rampProgress(const CompositionTimeRange &range, const CompositionTime &time);

    const QList<TimedSetting<double>> &opacitySettings() const { return m_opacity; }
    const QList<TimedSetting<QTransform>> &transformSettings() const { return m_transform; }
    const QList<TimedSetting<QRectF>> &cropSettings() const { return m_crop; }

private:
    std::int32_t m_trackID;
    QList<TimedSetting<double>> m_opacity;
    QList<TimedSetting<QTransform>> m_transform;
    QList<TimedSetting<QRectF>> m_crop;
};

} // namespace quorvel
