/*
 * Reads timing, picture format and sound from media files and converts rates and timecodes into
 * the fractions and frame counts the plan uses. The probing functions open a file through
 * openMedia, whose result owns the libavformat context, so stream pointers taken from it are valid
 * only while that result lives. probeSource fills its three parts separately, so one that cannot
 * be read leaves the others in place. Products and rounded values that could leave the 64-bit
 * range go through checked arithmetic and end as no value or 0 instead of wrapping.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLBoxReader.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "platform/media/MP4HeaderBounds.h"
#include "platform/media/StreamDisplayMatrix.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using RationalTime = FCPXMLSemanticPlan::RationalTime;

// avformat_close_input wants the address of a pointer so that it can null it; here that is the
// by-value parameter, and unique_ptr skips the call when it holds nothing.
struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input openMedia(const QUrl &url)
{
    if (!url.isLocalFile())
        return nullptr;
    // Has to run before avformat_open_input, because libavformat already parses the file's header
    // while opening it.
    if (MP4HeaderBounds::refusal(url.toLocalFile()))
        return nullptr;
    AVFormatContext *format = nullptr;
    const QByteArray encoded = QFile::encodeName(url.toLocalFile());
    // On failure libavformat frees what it allocated and leaves the pointer null, so there is
    // nothing to close on this path.
    if (avformat_open_input(&format, encoded.constData(), nullptr, nullptr) < 0)
        return nullptr;
    // Ownership is taken before the stream scan, so a failure there closes the opened input on
    // return.
    Input input(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    return input;
}

AVStream *firstStream(AVFormatContext *context, const std::function<bool(const AVStream *)> &wanted)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (wanted(context->streams[i]))
            return context->streams[i];
    }
    return nullptr;
}

bool isVideoTrack(const AVStream *stream)
{
    // libavformat exposes embedded cover art as a video stream marked as an attached picture;
    // without this test a song with artwork would count as having a picture.
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool isTimecodeTrack(const AVStream *stream)
{
    return stream->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
}

// The timecode track's seconds per frame, as (value, timescale), both positive.
std::optional<RationalTime> timecodeFrameDuration(const AVStream *track)
{
    const AVRational rate = track->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return std::nullopt;
    // The rate is inverted to get seconds per frame: 30000/1001 frames per second becomes
    // 1001/30000.
    return RationalTime{rate.den, rate.num};
}

// The first timecode sample's frame number, as the demuxer delivers it: samples too short to hold
// one are passed over until the track runs out. Every other track is discarded, so the demuxer
// hands over only timecode samples, as many as the bounded header lists.
std::optional<quint32> readFirstTimecodeSample(AVFormatContext *context, AVStream *track)
{
    // The discard settings stay on the context, and the reading below moves its position, so a
    // caller that wants packets from other streams afterwards would need to reset both.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = context->streams[i] == track ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return std::nullopt;
    std::optional<quint32> frame;
    while (!frame && av_read_frame(context, packet) >= 0) {
        // The frame number is a big-endian 32-bit value in the first four bytes: 00 01 A5 E0 is
        // 108000, one hour at 30 counted frames per second.
        if (packet->stream_index == track->index && packet->data && packet->size >= 4)
            frame = readUInt32BE(QByteArray(reinterpret_cast<const char *>(packet->data), 4), 0);
        // Needed on each pass, including the successful one, because av_read_frame hands over a
        // new reference every time.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return frame;
}

std::optional<SourceTiming> sourceTiming(AVFormatContext *context, const AVStream *videoTrack, const QUrl &url)
{
    AVStream *timecode = firstStream(context, isTimecodeTrack);
    if (!timecode)
        return std::nullopt;
    const auto frameDuration = timecodeFrameDuration(timecode);
    if (!frameDuration)
        return std::nullopt;
    std::optional<quint32> startFrame = readFirstTimecodeSample(context, timecode);
    // Fallback to the file's own boxes, with the stream id naming the track. Clamping at 0 keeps a
    // negative id from turning into a huge unsigned number.
    if (!startFrame)
        startFrame = readSourceStartTimecode(url, quint32(std::max(timecode->id, 0)));
    // A timecode that starts at frame 0 yields no timing at all, so the length is dropped too, and
    // the asset is written with start 0s and the plan's own frame count.
    if (!startFrame || *startFrame < 1)
        return std::nullopt;
    // Start frame times seconds per frame, kept as a fraction: 108000 frames of 1001/30000 give
    // 108108000/30000, which is 3603.6 seconds.
    const auto startValue = checked::multiply(frameDuration->numerator, qint64(*startFrame));
    if (!startValue || *startValue <= 0)
        return std::nullopt;
    const AVRational base = videoTrack->time_base;
    if (videoTrack->duration == AV_NOPTS_VALUE || videoTrack->duration <= 0 || base.num <= 0 || base.den <= 0)
        return std::nullopt;
    // The length is that of the video stream in its own time base: 900900 ticks of 1/30000 become
    // 900900/30000, or 30.03 seconds.
    const auto durationValue = checked::multiply(videoTrack->duration, base.num);
    if (!durationValue)
        return std::nullopt;
    return SourceTiming{{*startValue, frameDuration->denominator}, {*durationValue, base.den}};
}

// The average rate is preferred and r_frame_rate is the fallback. The final 0 is refused by
// frameDuration, so probeSource then gives no format.
double nominalFrameRate(const AVStream *track)
{
    if (track->avg_frame_rate.num > 0 && track->avg_frame_rate.den > 0)
        return av_q2d(track->avg_frame_rate);
    if (track->r_frame_rate.num > 0 && track->r_frame_rate.den > 0)
        return av_q2d(track->r_frame_rate);
    return 0;
}

// The natural size turned by the track's display matrix, as shown.
std::optional<std::pair<int, int>> displayedSize(const AVStream *track)
{
    const double width = track->codecpar->width, height = track->codecpar->height;
    const DisplayRotation turn = displayRotation(track);
    const auto shown = [](double value) -> std::optional<int> {
        // A turn can make a product negative, hence the absolute value. With a=0, b=1, c=-1, d=0,
        // a 1920 by 1080 picture gives -1080 and 1920, shown as 1080 by 1920.
        const auto rounded = checked::integer(std::round(std::fabs(value)));
        if (!rounded || *rounded > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(std::max<qint64>(1, *rounded));
    };
    const auto shownWidth = shown(width * turn.a + height * turn.c);
    const auto shownHeight = shown(width * turn.b + height * turn.d);
    if (!shownWidth || !shownHeight)
        return std::nullopt;
    return std::pair{*shownWidth, *shownHeight};
}

// The stored pixels' aspect, reduced; square where the stream says nothing usable.
std::pair<int, int> pixelAspect(const AVStream *track)
{
    AVRational aspect = track->sample_aspect_ratio;
    // The stream's own aspect comes first, then the one in the codec parameters; a zero or
    // negative part counts as not given.
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = track->codecpar->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        return {1, 1};
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, std::numeric_limits<int>::max());
    return {aspect.num, aspect.den};
}

std::optional<SourceAudio> sourceAudio(AVFormatContext *context)
{
    const AVStream *audio = firstStream(context, [](const AVStream *stream) { return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; });
    // Both numbers must be positive, so a probed asset is not written with zero channels or a zero
    // rate; the writer's defaults apply instead.
    if (!audio || audio->codecpar->sample_rate <= 0 || audio->codecpar->ch_layout.nb_channels <= 0)
        return std::nullopt;
    return SourceAudio{audio->codecpar->sample_rate, audio->codecpar->ch_layout.nb_channels};
}

} // namespace

SourceProbe probeSource(const AssetModel &asset, const QUrl &url)
{
    if (asset.type != AssetModelType::video && asset.type != AssetModelType::audio)
        return {};
    const Input input = openMedia(url);
    if (!input)
        return {};
    SourceProbe probe;
    probe.audio = sourceAudio(input.get());
    // An audio asset stops after the sound, even if its file has a video stream.
    const AVStream *video = asset.type == AssetModelType::video ? firstStream(input.get(), isVideoTrack) : nullptr;
    if (!video)
        return probe;
    probe.timing = sourceTiming(input.get(), video, url);
    const auto duration = frameDuration(nominalFrameRate(video));
    const auto size = displayedSize(video);
    // Timing and sound are already stored, so a missing rate or size costs only the format.
    if (!duration || !size)
        return probe;
    // Name and size use the picture as shown, so 1920 by 1080 turned on its side is named by a
    // height of 1920.
    probe.format = SourceFormat{formatName(size->second, *duration), *duration, size->first, size->second};
    std::tie(probe.format->pixelAspectH, probe.format->pixelAspectV) = pixelAspect(video);
    return probe;
}

std::optional<RationalTime> frameDuration(double rate)
{
    if (!std::isfinite(rate) || !(rate > 0))
        return std::nullopt;
    // The tolerances are narrower than the gap to the neighbouring whole rate: 24 lies 0.024 from
    // 23.976 and so stays 100/2400. The same holds for 30 and 60 below.
    if (std::fabs(rate - 23.976) < 0.02)
        return RationalTime{1001, 24000};
    if (std::fabs(rate - 29.97) < 0.02)
        return RationalTime{1001, 30000};
    if (std::fabs(rate - 59.94) < 0.03)
        return RationalTime{1001, 60000};
    const auto rounded = checked::integer(std::round(rate));
    // Other rates are rounded to whole frames per second, at least 1: 25 gives 100/2500, and 0.3
    // gives 100/100.
    const auto hundredths = rounded ? checked::multiply(std::max<qint64>(1, *rounded), 100) : std::nullopt;
    if (!hundredths)
        return std::nullopt;
    return RationalTime{100, *hundredths};
}

QString formatName(qint64 height, const RationalTime &duration)
{
    QString rate;
    if (duration.numerator == 1001) {
        switch (duration.denominator) {
        case 24000:
            rate = QStringLiteral("2398");
            break;
        case 60000:
            rate = QStringLiteral("5994");
            break;
        case 30000:
            rate = QStringLiteral("2997");
            break;
        default:
            // Follows the pattern of the fixed cases, the rate times 100 without a decimal point:
            // 1001/120000 is 119.88 frames per second and gives 11988.
            rate = QString::number(checked::integer(std::round(double(duration.denominator) / 1001 * 100)).value_or(0));
        }
    } else {
        // Whole rates carry no decimals: 100/2500 gives 25. A zero numerator gives 0 instead of a
        // division by zero.
        const double perSecond = duration.numerator != 0 ? double(duration.denominator) / double(duration.numerator) : 0;
        rate = QString::number(checked::integer(std::round(perSecond)).value_or(0));
    }
    return QStringLiteral("FFVideoFormat") + QString::number(height) + u'p' + rate;
}

qint64 timecodeStartFrames(const FCPXMLSemanticPlan::Resource &resource, qint64 fps)
{
    if (!resource.sourceTiming || resource.sourceTiming->start.denominator == 0)
        return 0;
    const auto &start = resource.sourceTiming->start;
    const double seconds = double(start.numerator) / double(start.denominator);
    // A start timecode too large for a frame count is ignored rather than wrapped.
    return checked::integer(std::ceil(seconds * double(std::max<qint64>(fps, 1)) - 0.000001)).value_or(0);
}

std::optional<qint64> sourceStartFrames(const SegmentModel &segment, qint64 fps, const FCPXMLSemanticPlan::Resource *resource)
{
    switch (segment.type) {
    case AssetModelType::image:
    case AssetModelType::text:
    case AssetModelType::subtitle:
    case AssetModelType::caption:
        return 0;
    default:
        break;
    }
    // The segment's offset is rounded to the nearest frame on its own, before the timecode is
    // added: 2.5 seconds at 30 fps is 75, and with a timecode start of 108108 the result is
    // 108183.
    const auto own = checked::integer(std::round(segment.sourceStart * double(fps)));
    if (!own)
        return std::nullopt;
    return checked::add(*own, resource ? timecodeStartFrames(*resource, fps) : 0);
}

std::optional<MediaSummary> readMediaSummary(const QUrl &url)
{
    const Input input = openMedia(url);
    if (!input)
        return std::nullopt;
    MediaSummary summary;
    // A container without a length still gives a summary with the stream flags set; only
    // durationSeconds stays empty. The value counts units of 1/AV_TIME_BASE second, so 12500000 is
    // 12.5 seconds.
    if (input->duration != AV_NOPTS_VALUE) {
        const double seconds = double(input->duration) / AV_TIME_BASE;
        if (std::isfinite(seconds))
            summary.durationSeconds = seconds;
    }
    summary.hasVideoStream = firstStream(input.get(), isVideoTrack) != nullptr;
    summary.hasAudioStream = firstStream(input.get(), [](const AVStream *stream) {
                                 return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
                             }) != nullptr;
    return summary;
}

qint64 mediaDurationFrames(const AssetModel &asset, const QUrl &url, qint64 fps)
{
    // Stickers are measured here although probeSource does not open them; the remaining types
    // return 0 without touching the file.
    if (asset.type != AssetModelType::video && asset.type != AssetModelType::audio && asset.type != AssetModelType::sticker)
        return 0;
    const Input input = openMedia(url);
    if (!input || input->duration == AV_NOPTS_VALUE)
        return 0;
    const double seconds = double(input->duration) / AV_TIME_BASE;
    if (!std::isfinite(seconds) || !(seconds > 0))
        return 0;
    // A length whose frame count cannot be given ends as 0, the same as an unknown one, so callers
    // cannot tell the two apart.
    return frames(seconds, fps).value_or(0);
}

} // namespace quorvel::FCPXMLSemanticPlanning
