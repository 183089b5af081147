#include "platform/media/StreamDisplayMatrix.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>

namespace quorvel {

DisplayRotation displayRotation(const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return {};
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (!std::isfinite(degrees))
        return {};
    const double radians = degrees * M_PI / 180.0;
    const double cosine = std::cos(radians), sine = std::sin(radians);
    // In picture coordinates (y down) a turn the viewer sees as counter-clockwise maps x to
    // (cos, -sin) and y to (sin, cos): a phone's clip tagged "rotate=90" (degrees -90) gives
    // [0 1; -1 0], the matrix its container stores.
    return {degrees, cosine, -sine, sine, cosine};
}

} // namespace quorvel
