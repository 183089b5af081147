/*
 * Reads an asset's video frames or PCM audio over a time range and pushes them to a visitor, which
 * stops the read by answering false. Video goes through one decoder, opened on first need and kept
 * for later reads and for turning their frames into images. Each audio read instead opens its own
 * format context, decoder and converter, and drops them on return. Its loop takes decoded frames
 * until the decoder wants input, then feeds it one packet, and each frame is converted and trimmed
 * to the range before the visitor sees it.
 */
#include "platform/media/MediaAssetReader.h"

#include "platform/media/LibavHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <vector>

namespace quorvel {

namespace {

// A damaged audio track gives up after this many rejected packets in a row.
constexpr int kMaxRejectedAudioPackets = 256;

// What one audio read owns. Members are destroyed in reverse order, so the decoder goes before the
// format context, and `stream` is borrowed from that context.
struct AudioRead {
    std::shared_ptr<AVFormatContext> format;
    AVStream *stream = nullptr;
    libav::CodecPtr codec;
    std::unique_ptr<SwrContext, libav::ResamplerDeleter> resampler;
    libav::FramePtr frame{av_frame_alloc()};
    libav::PacketPtr packet{av_packet_alloc()};
    // Reused from frame to frame: the samples a visitor receives are overwritten by the next
    // block, so it must copy what it keeps.
    std::vector<qint16> converted;
    int channels = 1;

    // Converts the decoded frame and hands the part inside [start, end) to `visit`.
    bool deliver(double start, double end,
                 const std::function<bool(const qint16 *, int, int)> &visit)
    {
        const int64_t stamp = frame->best_effort_timestamp;
        const double frameStart = stamp == AV_NOPTS_VALUE ? 0.0 : libav::toSeconds(stream, stamp);
        const int rate = codec->sample_rate > 0 ? codec->sample_rate : 44100;
        // An upper bound on the output, used to size the buffer; the count really written is
        // `produced`.
        const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
        if (capacity <= 0)
            return true;
        converted.resize(std::size_t(capacity) * std::size_t(channels));
        // One plane is enough because the output format is packed, with the channels interleaved.
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(converted.data())};
        const int produced = swr_convert(resampler.get(), out, capacity, const_cast<const uint8_t **>(frame->extended_data),
                                         frame->nb_samples);
        if (produced <= 0)
            return true;
        // Trims in sample frames. At 8000 Hz, 1024 frames starting at 1.0 s, asked for 1.0625 to
        // 1.125 s, give first = 500 and last = 1000, so 500 frames are handed on.
        int first = 0, last = produced;
        if (frameStart < start)
            first = std::min(produced, int((start - frameStart) * rate));
        if (frameStart + double(produced) / rate > end)
            last = std::max(first, int((end - frameStart) * rate));
        // Nothing left in range: a frame wholly before `start`, usual after a backward seek, lets
        // the read go on, while one at or past `end` stops it.
        if (last <= first)
            return frameStart < end;
        return visit(converted.data() + std::size_t(first) * std::size_t(channels), last - first, channels);
    }
};

} // namespace

MediaAssetReader::MediaAssetReader(std::shared_ptr<const MediaAsset> asset) : m_asset(std::move(asset)) {}

MediaResult<bool> MediaAssetReader::openVideo()
{
    // A failed open leaves m_video empty, so the next call tries again.
    if (m_video)
        return true;
    MediaResult<std::shared_ptr<VideoTrackDecoder>> opened = VideoTrackDecoder::open(m_asset->path());
    if (!opened)
        return opened.error();
    m_video = opened.value();
    return true;
}

MediaResult<bool> MediaAssetReader::readVideoFrames(double start, double length,
                                                    const std::function<bool(const DecodedVideoFrame &)> &visit)
{
    if (MediaResult<bool> opened = openVideo(); !opened)
        return opened.error();
    const double end = start + length;
    return m_video->readSequentially(start, [&](const DecodedVideoFrame &frame) {
        // The end is exclusive, and the first frame at or past it ends the read. Frames before
        // `start` are passed on, so a visitor that does not want them must check their time.
        if (frame.seconds >= end)
            return false;
        return visit(frame);
    });
}

QImage MediaAssetReader::image(const DecodedVideoFrame &frame, QSize maximumSize, bool upright)
{
    // A null image until a video decoder has been opened.
    return m_video ? m_video->image(frame, maximumSize, upright) : QImage();
}

MediaResult<bool> MediaAssetReader::readAudioPcm(double start, double length,
                                                 const std::function<bool(const qint16 *, int, int)> &visit)
{
    MediaResult<std::shared_ptr<AVFormatContext>> format = libav::openFormat(m_asset->path(), libav::StreamFacts::audioTrackFromHeader);
    if (!format)
        return format.error();
    AudioRead read;
    read.format = format.value();
    const int index = av_find_best_stream(read.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return MediaReadError{MediaReadError::Kind::noAudioTrack, QStringLiteral("No audio track in ") + m_asset->path() + QLatin1Char('.')};
    read.stream = read.format->streams[index];
    // Lets the demuxer drop the other streams' packets instead of returning them to the loop
    // below.
    for (unsigned other = 0; other < read.format->nb_streams; ++other)
        if (int(other) != index)
            read.format->streams[other]->discard = AVDISCARD_ALL;
    read.codec = libav::openDecoder(read.stream);
    if (!read.codec || !read.frame || !read.packet)
        return MediaReadError{MediaReadError::Kind::unreadable, QStringLiteral("No decoder for the audio of ") + m_asset->path() + QLatin1Char('.')};
    // A decoder that declares no channels is treated as mono, with a default layout to match, so
    // that the converter always has a valid one.
    read.channels = std::max(1, read.codec->ch_layout.nb_channels);
    SwrContext *resampler = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, read.channels);
    AVChannelLayout *inputLayout = read.codec->ch_layout.nb_channels > 0 ? &read.codec->ch_layout : &layout;
    const int rate = read.codec->sample_rate > 0 ? read.codec->sample_rate : 44100;
    // The rate is the same on both sides, so only sample format and layout change, and deliver()
    // can count output frames as time from the frame's start.
    if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, rate, inputLayout, read.codec->sample_fmt, rate, 0,
                            nullptr) < 0
        || swr_init(resampler) < 0) {
        swr_free(&resampler);
        av_channel_layout_uninit(&layout);
        return MediaReadError{MediaReadError::Kind::unreadable, QStringLiteral("Cannot convert the audio of ") + m_asset->path() + QLatin1Char('.')};
    }
    // The converter holds its own copy of the layout by now.
    av_channel_layout_uninit(&layout);
    read.resampler.reset(resampler);
    // Lands at or before `start`, and deliver() cuts the surplus. The result is not checked: after
    // a failed seek, reading goes on from where the file stands, trimmed the same way. The decoder
    // has had no packet yet, so it needs no flush.
    if (start > 0)
        av_seek_frame(read.format.get(), index, libav::toStreamTime(read.stream, start), AVSEEK_FLAG_BACKWARD);

    const double end = start + length;
    int rejected = 0;
    bool draining = false;
    for (;;) {
        const int received = avcodec_receive_frame(read.codec.get(), read.frame.get());
        if (received == 0) {
            const bool more = read.deliver(start, end, visit);
            av_frame_unref(read.frame.get());
            if (!more)
                return true;
            continue;
        }
        // While draining, a request for more input also means the end, as there is none left to
        // give and the loop would otherwise not finish.
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining))
            return true;
        if (received != AVERROR(EAGAIN))
            return MediaReadError{MediaReadError::Kind::decoderMalfunction, QStringLiteral("The audio decoder failed: ") + libavErrorText(received)};
        // The end of the file and a read error alike start the drain: the null packet makes the
        // decoder release the frames it still holds.
        if (av_read_frame(read.format.get(), read.packet.get()) < 0) {
            draining = true;
            avcodec_send_packet(read.codec.get(), nullptr);
            continue;
        }
        if (read.packet->stream_index == index) {
            const int sent = avcodec_send_packet(read.codec.get(), read.packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                // Counts rejections in a row: 255 followed by an accepted packet start again from
                // 0, while the 256th ends the read.
                if (++rejected >= kMaxRejectedAudioPackets) {
                    av_packet_unref(read.packet.get());
                    return MediaReadError{MediaReadError::Kind::decoderMalfunction, QStringLiteral("The audio decoder rejected the data: ") + libavErrorText(sent)};
                }
            } else {
                rejected = 0;
            }
        }
        // Done for packets of every stream, since the next av_read_frame reuses this packet.
        av_packet_unref(read.packet.get());
    }
}

} // namespace quorvel
