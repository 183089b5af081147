#pragma once

#include "platform/media/MediaReadError.h"

#include <QString>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace quorvel::libav {

struct FormatDeleter {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
struct ResamplerDeleter {
    void operator()(SwrContext *context) const { swr_free(&context); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// What an open learns of the streams: all FFmpeg's stream probe finds (it reads on into the
// file and decodes the first pictures of each stream whose header leaves a fact out), or, for a
// reader of the first video track alone, or of the sound alone, the header's facts where they
// tell all that reader needs (see headerDescribesVideoTrack and headerDescribesAudioTrack), the
// probe only where they do not.
// A media asset's facts of its tracks come from the header where it gives each of them as the
// probe would (see headerDescribesAsset).
enum class StreamFacts { probed, videoTrackFromHeader, audioTrackFromHeader, assetFromHeader };

// Opens the container of the regular file at `path` and reads its stream facts; fileNotFound
// for anything but a regular file, unreadable when FFmpeg cannot make sense of it.
MediaResult<std::shared_ptr<AVFormatContext>> openFormat(const QString &path, StreamFacts facts = StreamFacts::probed);
// FFmpeg narrates damaged input on standard error; errors are ours to report. Silences it once for
// the process, before the first input is opened.
void quietLogs();

// Whether the opened container's header alone describes its first video track for decoding and
// seeking: an MP4 or QuickTime H.264 track with its decoder setup, size, frame rate, start,
// duration and key frame index filed (the demuxer also works out from the header how many
// pictures the decoder holds back). The probe would only add the pixel format and the aspect the
// pictures carry, which every decoded frame carries itself (an H.264 picture has no alpha).
bool headerDescribesVideoTrack(const AVFormatContext *format);

// Whether the opened container's header alone gives every fact a media asset reads of its tracks
// as the probe would: its video as headerDescribesAssetVideo says, and no sound or one PCM track
// it describes (a compressed track's decoder may revise its rate and channels: such a sound is
// probed alone). The probe of such a file decodes a picture only to read the same facts again
// (70 ms of a 1080p camera clip, on the way to its first frame).
bool headerDescribesAsset(const AVFormatContext *format);
// Whether it gives every fact a media asset reads of its video as the probe would: one video
// track it describes (headerDescribesVideoTrack) whose sequence header shows the size the
// container files and no pixel aspect the container leaves unsaid, and no cover art or track of
// an unknown kind.
bool headerDescribesAssetVideo(const AVFormatContext *format);

// Whether the opened container's header alone describes its best sound track for decoding: an
// MP4 or QuickTime track with its codec, sample rate, channels (and an AAC track its decoder
// setup) and sample index filed. A reader of the sound that opens the file for every block it
// reads would otherwise have the probe decode the first pictures of the video each time.
bool headerDescribesAudioTrack(const AVFormatContext *format);

// The cores this process may run on (its affinity mask), at least 1.
int availableCores();

// How a video decoder spends the cores: frame and slice threads (the most pictures a second, each
// thread holding one back), or slice threads alone (each picture as soon as its data is in).
enum class DecoderThreads { framesAndSlices, slices };

// A decoder opened for `stream`, a video decoder with `threads` on every available core; null
// when FFmpeg has none for its codec.
CodecPtr openDecoder(const AVStream *stream, DecoderThreads threads = DecoderThreads::framesAndSlices);

// Once per process, for processes that decode video at the frame rate (the player, the frame
// export): the allocator keeps up to 128 MB of freed memory for the next pictures instead of
// handing it back to the kernel at once, and serves pictures up to 32 MB from its heaps.
void keepFrameMemory();

// The file's duration in seconds, from the container or else the stream; 0 when unknown.
double durationSeconds(const AVFormatContext *format, const AVStream *stream);

// The stream's time of `seconds` after its start, and back.
int64_t toStreamTime(const AVStream *stream, double seconds);
double toSeconds(const AVStream *stream, int64_t timestamp);

// The first video stream that is not cover art; -1 when there is none.
int firstVideoStream(const AVFormatContext *format);

} // namespace quorvel::libav
