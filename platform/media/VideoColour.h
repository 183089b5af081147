#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <vector>

struct AVFormatContext;
struct AVFrame;
struct AVStream;

namespace quorvel {

// How a video track's pictures are to be read as colour, as its stream says once for all of
// them: the YUV matrix, the range of the values, the primaries, the transfer and the pixel
// aspect. Rotation is not part of it. The pictures' own word (an H.264 or HEVC picture's signal
// description) comes first; the stream's fills what a picture leaves unsaid. An HEVC decoder
// says nothing where the bitstream says nothing, even when the QuickTime colour atom says
// BT.709, so without the stream's word such footage would be read as BT.601.
struct VideoColour {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVRational sampleAspect{0, 1}; // the container's; 0/1 when it gives none

    static VideoColour ofStream(const AVStream &stream);

    // Gives `frame` what it leaves unspecified, the pixel aspect among them.
    void fillUnspecified(AVFrame &frame) const;
};

// The colour fields of each stream of `format` that FFmpeg's stream probe turned unspecified
// (it copies back what the decoder of the first pictures said, nothing where the bitstream says
// nothing), put back as the container gave them before the probe.
class ContainerColours {
public:
    struct Fields {
        AVColorSpace matrix;
        AVColorRange range;
        AVColorPrimaries primaries;
        AVColorTransferCharacteristic transfer;
    };
    explicit ContainerColours(const AVFormatContext &format);
    // Says for each stream whether any field was put back: its pictures do not say the colour
    // the container gives them, and FFmpeg's filters would take them as untagged.
    std::vector<bool> restoreInto(AVFormatContext &format) const;

private:
    std::vector<Fields> m_fields;
};

} // namespace quorvel
