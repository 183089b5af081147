/*
 * Cuts a duration into adjoining slices: 10 seconds in 4 gives a step of 2.5 and slices 0-2.5,
 * 2.5-5, 5-7.5 and 7.5-10.
 */
#include "Quorvel/editor/rendering/frame-export/TimeSlice.h"

namespace quorvel::ImageRendererExport {

QList<TimeSlice> makeTimeSlices(double duration, int count)
{
    QList<TimeSlice> slices;
    if (count <= 0)
        return slices;
    const double step = duration / count;
    for (int i = 0; i < count; ++i)
        slices.append(TimeSlice{step * i, i == count - 1 ? duration : step * (i + 1)});
    return slices;
}

} // namespace quorvel::ImageRendererExport
