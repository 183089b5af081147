#include "platform/media/LibavHandles.h"

#include "platform/media/H264SequenceHeader.h"
#include "platform/media/MP4HeaderBounds.h"
#include "platform/media/MediaSourceIdentity.h"
#include "platform/media/VideoColour.h"

#include <QFile>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvel::libav {

void quietLogs()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

MediaResult<std::shared_ptr<AVFormatContext>> openFormat(const QString &path, StreamFacts facts)
{
    quietLogs();

    if (!MediaSourceIdentity::of(path))
        return MediaReadError{MediaReadError::Kind::fileNotFound, QStringLiteral("No media file at ") + path + QLatin1Char('.')};
    // An agent may have written the file: a header that would make FFmpeg allocate gigabytes is
    // refused before it reads one.
    if (const std::optional<QString> refused = MP4HeaderBounds::refusal(path))
        return MediaReadError{MediaReadError::Kind::unreadable, QStringLiteral("Cannot read the media file ") + path + QStringLiteral(": ") + *refused};
    AVFormatContext *raw = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (const int status = avformat_open_input(&raw, encoded.constData(), nullptr, nullptr); status < 0)
        return MediaReadError{MediaReadError::Kind::unreadable,
                          QStringLiteral("Cannot read the media file ") + path + QStringLiteral(": ") + libavErrorText(status)};
    std::shared_ptr<AVFormatContext> format(raw, [](AVFormatContext *context) { avformat_close_input(&context); });
    // The probe decodes the track's first key frame, which a reader seeking elsewhere decodes for
    // nothing (a still from cold waited 5 to 10 ms on it).
    if ((facts == StreamFacts::videoTrackFromHeader && headerDescribesVideoTrack(raw))
        || (facts == StreamFacts::audioTrackFromHeader && headerDescribesAudioTrack(raw))
        || (facts == StreamFacts::assetFromHeader && headerDescribesAsset(raw)))
        return format;
    // A compressed sound beside a video the header describes is probed alone: the probe would
    // otherwise decode the first picture too, only to read the header's facts again (175 ms of a
    // core for a 4K camera clip, before the clip can be placed or its sound read).
    const bool soundAlone = facts == StreamFacts::assetFromHeader && headerDescribesAssetVideo(raw);
    if (soundAlone)
        for (unsigned index = 0; index < raw->nb_streams; ++index)
            if (raw->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                raw->streams[index]->discard = AVDISCARD_ALL;
    const ContainerColours containerColours(*raw);
    const int status = avformat_find_stream_info(raw, nullptr);
    if (soundAlone)
        for (unsigned index = 0; index < raw->nb_streams; ++index)
            raw->streams[index]->discard = AVDISCARD_DEFAULT;
    if (status < 0)
        return MediaReadError{MediaReadError::Kind::unreadable,
                          QStringLiteral("Cannot read the streams of ") + path + QStringLiteral(": ") + libavErrorText(status)};
    containerColours.restoreInto(*raw);
    return format;
}

bool headerDescribesAudioTrack(const AVFormatContext *format)
{
    if (!format->iformat || !std::string_view(format->iformat->name).starts_with("mov,"))
        return false;
    const int index = av_find_best_stream(const_cast<AVFormatContext *>(format), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    const AVStream *stream = format->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    return parameters->codec_id != AV_CODEC_ID_NONE && (parameters->codec_id != AV_CODEC_ID_AAC || parameters->extradata_size > 0)
           && parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0 && stream->time_base.num > 0
           && stream->time_base.den > 0 && avformat_index_get_entries_count(stream) > 0;
}

bool headerDescribesVideoTrack(const AVFormatContext *format)
{
    const int index = firstVideoStream(format);
    if (index < 0 || !format->iformat || !std::string_view(format->iformat->name).starts_with("mov,"))
        return false;
    const AVStream *stream = format->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;
    return parameters->codec_id == AV_CODEC_ID_H264 && parameters->extradata_size > 0 && parameters->width > 0
           && parameters->height > 0 && stream->time_base.num > 0 && stream->time_base.den > 0
           && (stream->avg_frame_rate.num > 0 || stream->r_frame_rate.num > 0) && stream->start_time != AV_NOPTS_VALUE
           && durationSeconds(format, stream) > 0 && avformat_index_get_entries_count(stream) > 0;
}

namespace {

// The first sequence parameter set of an MP4 track's H.264 decoder setup ("avcC"); none for a
// setup in another form.
std::optional<H264SequenceHeader> firstSequenceHeader(const AVCodecParameters &parameters)
{
    const uint8_t *setup = parameters.extradata;
    const int size = parameters.extradata_size;
    if (!setup || size < 8 || setup[0] != 1 || (setup[5] & 0x1f) < 1)
        return std::nullopt;
    const int length = (setup[6] << 8) | setup[7];
    if (length < 1 || 8 + length > size)
        return std::nullopt;
    return H264SequenceHeader::parse(QByteArray(reinterpret_cast<const char *>(setup + 8), length));
}

} // namespace

bool headerDescribesAssetVideo(const AVFormatContext *format)
{
    int videoTracks = 0;
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        const AVStream *stream = format->streams[index];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            ++videoTracks;
        else if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_UNKNOWN)
            return false;
    }
    if (videoTracks != 1 || !headerDescribesVideoTrack(format))
        return false;
    // The probe takes the size and the pixel aspect from the decoded pictures: the header's are
    // theirs only where the sequence header says the same size, and says no aspect of its own or
    // one the container's pixel aspect (which FFmpeg puts first) overrides.
    const AVStream *video = format->streams[firstVideoStream(format)];
    const std::optional<H264SequenceHeader> sequence = firstSequenceHeader(*video->codecpar);
    if (!sequence || sequence->width != video->codecpar->width || sequence->height != video->codecpar->height)
        return false;
    const bool containerAspect = video->sample_aspect_ratio.num > 0 && video->sample_aspect_ratio.den > 0;
    return containerAspect || sequence->sampleAspectNum == 0 || sequence->sampleAspectNum == sequence->sampleAspectDen;
}

bool headerDescribesAsset(const AVFormatContext *format)
{
    if (!headerDescribesAssetVideo(format))
        return false;
    const AVStream *sound = nullptr;
    for (unsigned index = 0; index < format->nb_streams; ++index)
        if (format->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && std::exchange(sound, format->streams[index]))
            return false;
    if (!sound)
        return true;
    // PCM's codes are the first of the sound codecs, up to the first ADPCM one.
    const AVCodecID codec = sound->codecpar->codec_id;
    return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT && headerDescribesAudioTrack(format);
}

int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

void keepFrameMemory()
{
    // Decoded pictures and the images made of them are megabytes each, made and freed at the
    // frame rate on several threads. By default glibc hands a freed heap top back to the kernel as
    // soon as it passes a threshold it raises only slowly, and every picture after that faults
    // its pages in and zeroes them again (a third of the processor time of a 1080p still after a
    // jump). Freed memory is kept for the next picture instead, and pictures up to 32 MB come
    // from the heaps.
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    });
}

CodecPtr openDecoder(const AVStream *stream, DecoderThreads threads)
{
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return nullptr;
    codec->pkt_timebase = stream->time_base;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Frame and slice threads over every core this process may run on: one thread decodes
        // 1080p H.264 at a fraction of real time, several keep up with it. One frame thread more
        // than the cores, as FFmpeg counts them itself: a thread waiting on the rows of the
        // picture it refers to leaves its core to the next picture.
        const int cores = availableCores();
        const bool frames = threads == DecoderThreads::framesAndSlices;
        codec->thread_count = frames && cores > 1 ? cores + 1 : cores;
        codec->thread_type = frames ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
    }
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

double durationSeconds(const AVFormatContext *format, const AVStream *stream)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    return 0;
}

int64_t toStreamTime(const AVStream *stream, double seconds)
{
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return start + int64_t(std::llround(seconds / av_q2d(stream->time_base)));
}

double toSeconds(const AVStream *stream, int64_t timestamp)
{
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return double(timestamp - start) * av_q2d(stream->time_base);
}

int firstVideoStream(const AVFormatContext *format)
{
    for (unsigned index = 0; index < format->nb_streams; ++index) {
        const AVStream *stream = format->streams[index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(index);
    }
    return -1;
}

} // namespace quorvel::libav
