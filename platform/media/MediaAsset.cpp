/*
 * Reads a media file's track facts from its header and keeps them as plain values. Opening notes
 * the file's identity, then copies facts from the first video stream and the best audio stream,
 * either of which is enough for success. The asset holds no libav context, so later questions are
 * answered from the copied values. The upright size is worked out from them on demand, while the
 * check for currency goes back to the disk.
 */
#include "platform/media/MediaAsset.h"

#include "platform/media/LibavHandles.h"
#include "platform/media/StreamDisplayMatrix.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace quorvel {

namespace {

MediaVideoTrack videoFacts(AVFormatContext *format, AVStream *stream)
{
    MediaVideoTrack track;
    const AVCodecParameters *parameters = stream->codecpar;
    track.naturalSize = QSize(parameters->width, parameters->height);
    const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
    // Pixels that are not square stretch the width alone: 1440x1080 at 4:3 becomes 1920x1080. An
    // unknown aspect (0 in the fraction) leaves the coded size.
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        track.naturalSize.setWidth(int(std::lround(parameters->width * av_q2d(aspect))));
    const DisplayRotation rotation = displayRotation(stream);
    track.a = rotation.a;
    track.b = rotation.b;
    track.c = rotation.c;
    track.d = rotation.d;
    // The sign turns libav's counterclockwise degrees clockwise, and the double modulo keeps a
    // negative result in 0 to 3: 90 degrees gives -1, then 3.
    const long turns = std::lround(-rotation.degrees / 90.0);
    track.quarterTurns = int(((turns % 4) + 4) % 4);
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    track.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
    track.pixelFormatHasAlpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    if (const AVDictionaryEntry *entry = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0))
        track.alphaMode = QString::fromUtf8(entry->value);
    return track;
}

} // namespace

MediaResult<std::shared_ptr<const MediaAsset>> MediaAsset::open(const QString &path)
{
    // Taken before the open, so that a file replaced during it no longer matches and isCurrent()
    // answers false. When both fail, the open's error is the one returned.
    const std::optional<MediaSourceIdentity> identity = MediaSourceIdentity::of(path);
    MediaResult<std::shared_ptr<AVFormatContext>> format = libav::openFormat(path, libav::StreamFacts::assetFromHeader);
    if (!format)
        return format.error();
    if (!identity)
        return MediaReadError{MediaReadError::Kind::fileNotFound, QStringLiteral("No media file at ") + path + QLatin1Char('.')};
    std::shared_ptr<MediaAsset> asset(new MediaAsset);
    asset->m_identity = *identity;
    AVFormatContext *context = format.value().get();
    const int video = libav::firstVideoStream(context);
    if (video >= 0)
        asset->m_video = videoFacts(context, context->streams[video]);
    const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        const AVCodecParameters *parameters = context->streams[audio]->codecpar;
        asset->m_audio = MediaAudioTrack{parameters->sample_rate, parameters->ch_layout.nb_channels};
    }
    if (!asset->m_video && !asset->m_audio)
        return MediaReadError{MediaReadError::Kind::noVideoTrack, QStringLiteral("Neither video nor audio in ") + path + QLatin1Char('.')};
    asset->m_duration = libav::durationSeconds(context, video >= 0 ? context->streams[video] : nullptr);
    return std::shared_ptr<const MediaAsset>(std::move(asset));
}

bool MediaAsset::isCurrent() const
{
    // A file that is gone has no identity, and an empty optional never equals a value, so the
    // answer is false.
    return MediaSourceIdentity::of(m_identity.path) == m_identity;
}

std::optional<QSize> MediaAsset::uprightSize() const
{
    if (!m_video)
        return std::nullopt;
    const double w = m_video->naturalSize.width(), h = m_video->naturalSize.height();
    // Absolute values, since a turn puts -1 in the matrix: 1920x1080 with a = d = 0, b = 1, c = -1
    // gives 1080x1920.
    const int width = int(std::lround(w * std::abs(m_video->a) + h * std::abs(m_video->c)));
    const int height = int(std::lround(w * std::abs(m_video->b) + h * std::abs(m_video->d)));
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

} // namespace quorvel
