#include "shared/toolkit/VideoFrameSampler.h"

#include "shared/toolkit/StreamDisplayMatrix.h"

#include <QFile>
#include <QTransform>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace quorvel {

namespace {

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

using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Quarter turns clockwise that make the stored picture upright.
int quarterTurns(const AVStream *stream)
{
    const double counterClockwise = displayRotation(stream).degrees;
    const long turns = std::lround(-counterClockwise / 90.0);
    return int(((turns % 4) + 4) % 4);
}

QSize fitWithin(QSize size, QSize bounds)
{
    if (size.width() <= bounds.width() && size.height() <= bounds.height())
        return size;
    return size.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

struct VideoFrameSampler::State {
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler;
    FramePtr frame{av_frame_alloc()};
    FramePtr chosen{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
    AVStream *stream = nullptr;
    int turns = 0;

    int64_t toStreamTime(double seconds) const
    {
        const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        return start + int64_t(std::llround(seconds / av_q2d(stream->time_base)));
    }

    // Feeds packets until the decoder yields a frame; false at the end of the stream or on error.
    bool nextFrame()
    {
        for (;;) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0)
                return true;
            if (received != AVERROR(EAGAIN))
                return false;
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                avcodec_send_packet(codec.get(), nullptr);  // drain what the decoder still holds
                continue;
            }
            if (packet->stream_index == stream->index)
                avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
        }
    }

    QImage convert(const AVFrame *source, QSize maximumSize)
    {
        QSize display(source->width, source->height);
        const AVRational aspect = source->sample_aspect_ratio;
        if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
            display.setWidth(int(std::lround(source->width * av_q2d(aspect))));
        if (turns % 2)
            display.transpose();
        QSize target = fitWithin(display, maximumSize);
        if (turns % 2)
            target.transpose();
        scaler.reset(sws_getContext(source->width, source->height, AVPixelFormat(source->format), target.width(),
                                    target.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler)
            return {};
        QImage image(target, QImage::Format_RGB32);
        uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), source->data, source->linesize, 0, source->height, planes, strides);
        if (turns)
            image = image.transformed(QTransform().rotate(90.0 * turns));
        return image;
    }
};

VideoFrameSampler::VideoFrameSampler(std::unique_ptr<State> state) : m_state(std::move(state)) {}

VideoFrameSampler::~VideoFrameSampler() = default;

std::unique_ptr<VideoFrameSampler> VideoFrameSampler::open(const QString &path)
{
    auto state = std::make_unique<State>();
    AVFormatContext *format = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (avformat_open_input(&format, encoded.constData(), nullptr, nullptr) < 0)
        return nullptr;
    state->format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return nullptr;
    state->stream = format->streams[index];
    // Cover art is a video stream of one picture, not a video track.
    if (state->stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return nullptr;
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec || avcodec_parameters_to_context(state->codec.get(), state->stream->codecpar) < 0)
        return nullptr;
    if (avcodec_open2(state->codec.get(), decoder, nullptr) < 0)
        return nullptr;
    if (!state->frame || !state->chosen || !state->packet)
        return nullptr;
    state->turns = quarterTurns(state->stream);
    return std::unique_ptr<VideoFrameSampler>(new VideoFrameSampler(std::move(state)));
}

double VideoFrameSampler::durationSeconds() const
{
    const AVFormatContext *format = m_state->format.get();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    const AVStream *stream = m_state->stream;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    return 0;
}

std::optional<QImage> VideoFrameSampler::frameAt(double seconds, double tolerance, QSize maximumSize)
{
    State &s = *m_state;
    const int64_t target = s.toStreamTime(seconds);
    const int64_t latest = s.toStreamTime(seconds + tolerance);
    if (av_seek_frame(s.format.get(), s.stream->index, s.toStreamTime(std::max(0.0, seconds - tolerance)),
                      AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    avcodec_flush_buffers(s.codec.get());
    av_frame_unref(s.chosen.get());

    // The frame on screen at a time is the last one that starts at or before it, so keep the
    // last frame starting no later than the end of the tolerance window.
    bool found = false;
    while (s.nextFrame()) {
        const int64_t start = s.frame->best_effort_timestamp;
        if (start != AV_NOPTS_VALUE && start > latest) {
            av_frame_unref(s.frame.get());
            break;
        }
        av_frame_unref(s.chosen.get());
        av_frame_move_ref(s.chosen.get(), s.frame.get());
        found = true;
        if (start == target)
            break;
    }
    if (!found)
        return std::nullopt;
    QImage image = s.convert(s.chosen.get(), maximumSize);
    av_frame_unref(s.chosen.get());
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace quorvel
