#include "platform/media/VideoColour.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace quorvel {

VideoColour VideoColour::ofStream(const AVStream &stream)
{
    const AVCodecParameters &parameters = *stream.codecpar;
    VideoColour colour;
    colour.matrix = parameters.color_space;
    colour.range = parameters.color_range;
    colour.primaries = parameters.color_primaries;
    colour.transfer = parameters.color_trc;
    if (stream.sample_aspect_ratio.num > 0 && stream.sample_aspect_ratio.den > 0)
        colour.sampleAspect = stream.sample_aspect_ratio;
    return colour;
}

void VideoColour::fillUnspecified(AVFrame &frame) const
{
    if (frame.colorspace == AVCOL_SPC_UNSPECIFIED)
        frame.colorspace = matrix;
    if (frame.color_range == AVCOL_RANGE_UNSPECIFIED)
        frame.color_range = range;
    if (frame.color_primaries == AVCOL_PRI_UNSPECIFIED)
        frame.color_primaries = primaries;
    if (frame.color_trc == AVCOL_TRC_UNSPECIFIED)
        frame.color_trc = transfer;
    if (frame.sample_aspect_ratio.num <= 0 || frame.sample_aspect_ratio.den <= 0)
        frame.sample_aspect_ratio = sampleAspect;
}

ContainerColours::ContainerColours(const AVFormatContext &format)
{
    m_fields.reserve(format.nb_streams);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVCodecParameters &parameters = *format.streams[i]->codecpar;
        m_fields.push_back({parameters.color_space, parameters.color_range, parameters.color_primaries, parameters.color_trc});
    }
}

void ContainerColours::restoreInto(AVFormatContext &format) const
{
    // The probe may add streams (an MPEG-TS's late ones); those had nothing to lose.
    for (unsigned i = 0; i < m_fields.size() && i < format.nb_streams; ++i) {
        AVCodecParameters &parameters = *format.streams[i]->codecpar;
        const Fields &before = m_fields[i];
        if (parameters.color_space == AVCOL_SPC_UNSPECIFIED)
            parameters.color_space = before.matrix;
        if (parameters.color_range == AVCOL_RANGE_UNSPECIFIED)
            parameters.color_range = before.range;
        if (parameters.color_primaries == AVCOL_PRI_UNSPECIFIED)
            parameters.color_primaries = before.primaries;
        if (parameters.color_trc == AVCOL_TRC_UNSPECIFIED)
            parameters.color_trc = before.transfer;
    }
}

} // namespace quorvel
