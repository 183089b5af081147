/*
 * Decides whether decoding can begin at a packet without anything before it. isClosedKeyFrame()
 * requires the key flag and then judges by codec; for H.264 and HEVC, startsWithIdr() walks the
 * packet's NAL units up to the first picture. lengthPrefixSize() tells it how the units are
 * separated. A packet that cannot be followed to a picture gives false.
 */
#include "platform/media/ClosedKeyFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstdint>

namespace quorvel::libav {

namespace {

enum class NalCodec { h264, hevc };

// H.264 keeps the unit type in the low five bits, HEVC in the six bits above the lowest: 0x65
// gives 5 and 0x26 gives 19, both IDR.
bool isIdr(NalCodec codec, std::uint8_t header)
{
    if (codec == NalCodec::h264)
        return (header & 0x1f) == 5;
    const int type = (header >> 1) & 0x3f;
    return type == 19 || type == 20; // IDR with decodable leading pictures, IDR without leading pictures
}

// Parameter sets, delimiters and supplemental messages fall outside these ranges, so the walk
// passes over them to the first slice.
bool isPicture(NalCodec codec, std::uint8_t header)
{
    if (codec == NalCodec::h264) {
        const int type = header & 0x1f;
        return type >= 1 && type <= 5;
    }
    return ((header >> 1) & 0x3f) < 32;
}

// The length of the NAL units' length prefix in MP4-style streams (avcC, hvcC); 0 for streams of
// start codes.
int lengthPrefixSize(NalCodec codec, const AVCodecParameters &parameters)
{
    const std::uint8_t *extra = parameters.extradata;
    // Both configuration records start with version 1, whereas start-code extradata starts with a
    // zero byte.
    if (!extra || parameters.extradata_size < 1 || extra[0] != 1)
        return 0;
    // The two low bits store the prefix length minus one, so a value of 3 there means four bytes.
    if (codec == NalCodec::h264)
        return parameters.extradata_size > 4 ? (extra[4] & 3) + 1 : 0;
    return parameters.extradata_size > 21 ? (extra[21] & 3) + 1 : 0;
}

// Whether the first picture NAL unit of the packet is an IDR picture.
bool startsWithIdr(NalCodec codec, const AVPacket &packet, const AVCodecParameters &parameters)
{
    const std::uint8_t *data = packet.data;
    const std::size_t size = packet.size > 0 ? std::size_t(packet.size) : 0;
    const int prefix = lengthPrefixSize(codec, parameters);
    std::size_t at = 0;
    while (at < size) {
        std::size_t header = 0;
        std::size_t next = 0;
        if (prefix > 0) {
            if (size - at < std::size_t(prefix))
                return false;
            std::size_t length = 0;
            // The length is big-endian: 00 00 01 2C gives 300.
            for (int k = 0; k < prefix; ++k)
                length = (length << 8) | data[at + std::size_t(k)];
            header = at + std::size_t(prefix);
            // header cannot exceed size after the check above, so the unsigned subtraction does
            // not wrap.
            if (length == 0 || length > size - header)
                return false;
            next = header + length;
        } else {
            // Start codes: 00 00 01 before each unit.
            std::size_t code = at;
            // A four-byte code 00 00 00 01 is found too, from its second byte.
            while (code + 3 <= size && !(data[code] == 0 && data[code + 1] == 0 && data[code + 2] == 1))
                ++code;
            if (code + 3 > size)
                return false;
            header = code + 3;
            // The unit's end is unknown here, so the search for the next code resumes at its
            // header. Payloads are escaped so that they do not contain 00 00 01.
            next = header;
        }
        if (header >= size)
            return false;
        if (isPicture(codec, data[header]))
            return isIdr(codec, data[header]);
        at = next;
    }
    return false;
}

} // namespace

bool isClosedKeyFrame(const AVPacket &packet, const AVCodecParameters &codec)
{
    if (!(packet.flags & AV_PKT_FLAG_KEY))
        return false;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(codec.codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY))
        return true;
    switch (codec.codec_id) {
    case AV_CODEC_ID_H264:
        return startsWithIdr(NalCodec::h264, packet, codec);
    case AV_CODEC_ID_HEVC:
        return startsWithIdr(NalCodec::hevc, packet, codec);
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
        return true;
    default:
        return false;
    }
}

} // namespace quorvel::libav
