/*
 * Tells animated PNGs from still ones, and decodes APNG or GIF bytes held in memory into pictures
 * with FFmpeg. In decodeFrames() a cursor feeds a custom AVIOContext, which feeds the demuxer; its
 * packets go to the decoder, and FrameCollector converts the resulting pictures and counts their
 * bytes. A failed setup returns none, while a failure after that only leaves frames out, so a
 * returned result may hold no pictures. The cursor, I/O context and demuxer are locals that point
 * at one another, so their order of declaration matters.
 */
#include "platform/media/AnimatedImageFrames.h"

#include "platform/media/LibavHandles.h"
#include "platform/media/VideoFrameConverter.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace quorvel::AnimatedImageFrames {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kSignatureSize = 8;
constexpr int kIoBufferSize = 64 * 1024;

// FFmpeg reads the bytes through this cursor instead of a file: the caller has read the file
// once within its bounds, and these are the bytes decoded.
struct MemoryCursor {
    const QByteArray *bytes = nullptr;
    qint64 position = 0;
};

// The end must be reported as AVERROR_EOF, not as a count of 0. With 100000 bytes and requests of
// 65536, the calls return 65536, then 34464, then AVERROR_EOF.
int readMemory(void *opaque, uint8_t *buffer, int size)
{
    auto *cursor = static_cast<MemoryCursor *>(opaque);
    const qint64 left = cursor->bytes->size() - cursor->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int count = int(std::min<qint64>(left, size));
    std::memcpy(buffer, cursor->bytes->constData() + cursor->position, size_t(count));
    cursor->position += count;
    return count;
}

int64_t seekMemory(void *opaque, int64_t offset, int whence)
{
    auto *cursor = static_cast<MemoryCursor *>(opaque);
    const qint64 size = cursor->bytes->size();
    qint64 target = 0;
    // AVSEEK_FORCE is a flag added to the real mode, so it is masked off before the comparison.
    // AVSEEK_SIZE asks for the total size and must not move the cursor.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = cursor->position + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A target equal to the size is valid: the next read then reports the end. A refused seek
    // leaves the position as it was.
    if (target < 0 || target > size)
        return AVERROR(EINVAL);
    cursor->position = target;
    return target;
}

// FFmpeg may replace the buffer it was given, so the one to free is whatever the context holds
// now. avio_context_free() does not free it, hence the separate call first.
struct IoDeleter {
    void operator()(AVIOContext *context) const
    {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
using IoPtr = std::unique_ptr<AVIOContext, IoDeleter>;

IoPtr memoryIo(MemoryCursor &cursor)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext *io = avio_alloc_context(buffer, kIoBufferSize, 0, &cursor, readMemory, nullptr, seekMemory);
    // Without a context nobody has taken over the buffer, so it is freed here; otherwise IoDeleter
    // frees both. The context keeps a pointer to the cursor, which must outlive it.
    if (!io)
        av_free(buffer);
    return IoPtr(io);
}

libav::FormatPtr openDemuxer(AVIOContext *io, Container container)
{
    libav::quietLogs();
    AVFormatContext *format = avformat_alloc_context();
    if (!format)
        return nullptr;
    format->pb = io;
    // Marks the I/O context as the caller's, so closing the demuxer leaves it alone and IoPtr
    // remains its only owner.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary *options = nullptr;
    // The file's own loop count would have the demuxer play it again and again.
    av_dict_set(&options, "ignore_loop", "1", 0);
    const int status =
        avformat_open_input(&format, nullptr, av_find_input_format(container == Container::apng ? "apng" : "gif"), &options);
    av_dict_free(&options);
    if (status < 0)
        return nullptr; // avformat_open_input freed the context
    return libav::FormatPtr(format);
}

AVCodecID codecOf(Container container) { return container == Container::apng ? AV_CODEC_ID_APNG : AV_CODEC_ID_GIF; }

// The decoder on one thread: each packet's failure then belongs to that packet, and each picture
// to the packet sent just before it.
libav::CodecPtr openDecoder(const AVStream &stream, AVCodecID id, qint64 maxPixels)
{
    const AVCodec *decoder = avcodec_find_decoder(id);
    if (!decoder)
        return nullptr;
    libav::CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0)
        return nullptr;
    codec->thread_count = 1;
    codec->max_pixels = maxPixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

class FrameCollector {
public:
    FrameCollector(const Limits &limits, Frames &frames) : m_limits(limits), m_frames(frames) {}

    // Takes every picture the decoder has ready, each of the file's frame `fileIndex`; false once
    // the pixel budget is spent.
    bool drain(AVCodecContext &codec, AVFrame &frame, int fileIndex)
    {
        while (avcodec_receive_frame(&codec, &frame) >= 0) {
            const QImage image = m_converter.image(frame, QSize(), 0);
            av_frame_unref(&frame);
            if (image.isNull())
                continue; // a picture that cannot be converted is one that failed
            // Tested before the picture is added, so the kept total never passes the limit. With a
            // limit of 10 MB and pictures of 4 MB, two are kept and the third ends the decoding.
            if (m_totalBytes + image.sizeInBytes() > m_limits.maxTotalBytes) {
                m_frames.stoppedAtTotalBytes = true;
                return false;
            }
            m_totalBytes += image.sizeInBytes();
            m_frames.images.append(image);
            m_frames.fileIndices.append(fileIndex);
        }
        return true;
    }

private:
    const Limits &m_limits;
    Frames &m_frames;
    VideoFrameConverter m_converter;
    qint64 m_totalBytes = 0;
};

} // namespace

// Walks the chunk headers only, without decoding or checking checksums. Bytes that are too short,
// lack the signature or end inside a chunk give false.
bool isAnimatedPng(const QByteArray &bytes)
{
    if (bytes.size() < kSignatureSize || std::memcmp(bytes.constData(), kSignature, kSignatureSize) != 0)
        return false;
    qsizetype at = kSignatureSize;
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        // The 12 bytes are length, type and checksum around the data: an IHDR of 13 bytes at
        // offset 8 puts the next chunk at 33. The 64-bit sum cannot overflow for any 32-bit
        // length, and each step moves forward by at least 12, so the loop ends.
        const qint64 next = qint64(at) + 12 + qint64(length);
        if (next > bytes.size())
            return false;
        at = qsizetype(next);
    }
    return false;
}

std::optional<Frames> decodeFrames(const QByteArray &bytes, Container container, const Limits &limits)
{
    MemoryCursor cursor{&bytes, 0};
    IoPtr io = memoryIo(cursor);
    if (!io)
        return std::nullopt;
    // Declared after io so that it is destroyed first: the demuxer must not outlive the I/O
    // context it reads through.
    const libav::FormatPtr format = openDemuxer(io.get(), container);
    if (!format || format->nb_streams < 1)
        return std::nullopt;
    const AVStream &stream = *format->streams[0];
    // Counts four bytes a pixel, so a limit of 256 MB admits 67108864 pixels. The same bound goes
    // to the decoder, which applies it to sizes met later in the stream too.
    const qint64 maxPixels = qint64(limits.allocationLimitMegabytes) * 1024 * 1024 / 4;
    const qint64 declaredPixels = qint64(stream.codecpar->width) * stream.codecpar->height;
    if (stream.codecpar->codec_id != codecOf(container) || declaredPixels < 1 || declaredPixels > maxPixels)
        return std::nullopt;
    const libav::CodecPtr codec = openDecoder(stream, codecOf(container), maxPixels);
    const libav::PacketPtr packet(av_packet_alloc());
    const libav::FramePtr frame(av_frame_alloc());
    if (!codec || !packet || !frame)
        return std::nullopt;

    Frames frames;
    FrameCollector collector(limits, frames);
    // One packet a frame; a packet the decoder refuses leaves its frame out and the next goes on.
    int read = 0;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream.index;
        // Only a frame beyond the limit sets the flag: with maxFrames 3, a file of exactly 3
        // frames ends normally and a fourth packet stops the loop. The decoder is still drained
        // below.
        if (ours && read == limits.maxFrames) {
            av_packet_unref(packet.get());
            frames.stoppedAtMaxFrames = true;
            break;
        }
        // The decoder holds its own reference to the data it needs, so the packet can be released
        // at once, whether or not it was accepted.
        const bool sent = ours && avcodec_send_packet(codec.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (!ours)
            continue;
        if (sent && !collector.drain(*codec, *frame, read))
            return frames;
        ++read;
    }
    // A null packet tells the decoder that the stream is over and makes it hand out any picture it
    // still holds; such a picture is credited to the last frame read.
    if (avcodec_send_packet(codec.get(), nullptr) >= 0)
        collector.drain(*codec, *frame, read - 1);
    return frames;
}

} // namespace quorvel::AnimatedImageFrames
