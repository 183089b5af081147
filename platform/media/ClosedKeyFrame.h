#pragma once

struct AVCodecParameters;
struct AVPacket;

namespace quorvel::libav {

// Whether a decoder may start at this packet and give every picture from it on exactly as one
// that read the stream from an earlier key frame: a key frame that no picture after it in the
// stream refers back past (an H.264 or HEVC IDR picture, a VP8, VP9 or AV1 key frame, any frame
// of a codec whose frames are all pictures of their own). False where that cannot be told (an
// H.264 recovery point, an HEVC clean random access, MPEG-2 and MPEG-4 groups of pictures), as
// their leading pictures may refer to the group before.
bool isClosedKeyFrame(const AVPacket &packet, const AVCodecParameters &codec);

} // namespace quorvel::libav
