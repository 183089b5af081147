/*
 * Carries colour facts from the container past the stream probe and on to single frames.
 * ContainerColours is built before the probe and restoreInto called after it on the same context,
 * since streams are matched by index alone. VideoColour::ofStream copies the parameters as they
 * stand, so it sees restored values only when run afterwards. At both stages a value already
 * specified wins and only gaps are filled.
 */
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
    // Both terms must be positive; otherwise the default 0/1 stays, meaning unknown.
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
    // The aspect is tested by sign: 0/1 is replaced, 1/1 is kept, and the replacement may itself
    // be 0/1.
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

namespace {

// `field` given the value it had before the probe when the probe left it unspecified; whether it was.
template <class Field>
bool putBack(Field &field, Field before, Field unspecified)
{
    // A field unspecified both before and after the probe counts as not restored.
    if (field != unspecified || before == unspecified)
        return false;
    field = before;
    return true;
}

} // namespace

std::vector<bool> ContainerColours::restoreInto(AVFormatContext &format) const
{
    // The probe may add streams (an MPEG-TS's late ones); those had nothing to lose.
    std::vector<bool> restored(format.nb_streams, false);
    for (unsigned i = 0; i < m_fields.size() && i < format.nb_streams; ++i) {
        AVCodecParameters &parameters = *format.streams[i]->codecpar;
        const Fields &before = m_fields[i];
        // Each result is stored first: putBack called inside the || chain would stop at the first
        // field restored and skip the rest.
        const bool matrix = putBack(parameters.color_space, before.matrix, AVCOL_SPC_UNSPECIFIED);
        const bool range = putBack(parameters.color_range, before.range, AVCOL_RANGE_UNSPECIFIED);
        const bool primaries = putBack(parameters.color_primaries, before.primaries, AVCOL_PRI_UNSPECIFIED);
        const bool transfer = putBack(parameters.color_trc, before.transfer, AVCOL_TRC_UNSPECIFIED);
        restored[i] = matrix || range || primaries || transfer;
    }
    return restored;
}

} // namespace quorvel
