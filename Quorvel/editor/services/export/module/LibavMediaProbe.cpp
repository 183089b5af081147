// libavformat's reading of a media file, for the files the FFmpeg export's own reader leaves to
// FFmpeg: each stream's colour as its container gives it where the probe found none in the
// pictures, the sample aspect, the display matrix and the longest stream.

#include "Quorvel/editor/services/export/module/LibavMediaProbe.h"

#include "platform/media/MP4HeaderBounds.h"
#include "platform/media/StreamDisplayMatrix.h"
#include "platform/media/VideoColour.h"

#include <QFile>
#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace quorvel {

namespace {

struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// The file opened and probed, each stream's colour as its container gives it where the probe
// found none in the pictures; `colourPutBack` says for which streams that was.
InputPtr openMedia(const QString &path, std::vector<bool> &colourPutBack)
{
    // FFmpeg would narrate a damaged file on the runner's standard error, which carries only a
    // failed export's FFmpeg output; what the probe cannot read is reported by the export.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    if (MP4HeaderBounds::refusal(path))
        return nullptr;
    AVFormatContext *format = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (avformat_open_input(&format, encoded.constData(), nullptr, nullptr) < 0)
        return nullptr;
    InputPtr input(format);
    const ContainerColours containerColours(*format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    colourPutBack = containerColours.restoreInto(*format);
    return input;
}


// FFmpeg's setparams filter giving frames the colour the container says of the stream.
QString setParamsOf(const AVCodecParameters &parameters)
{
    QStringList fields;
    const auto add = [&fields](const char *key, const char *name) {
        if (name && std::string_view(name) != "unknown")
            fields << QLatin1String(key) + QLatin1Char('=') + QLatin1String(name);
    };
    if (parameters.color_range != AVCOL_RANGE_UNSPECIFIED)
        add("range", av_color_range_name(parameters.color_range));
    if (parameters.color_primaries != AVCOL_PRI_UNSPECIFIED)
        add("color_primaries", av_color_primaries_name(parameters.color_primaries));
    if (parameters.color_trc != AVCOL_TRC_UNSPECIFIED)
        add("color_trc", av_color_transfer_name(parameters.color_trc));
    if (parameters.color_space != AVCOL_SPC_UNSPECIFIED)
        add("colorspace", av_color_space_name(parameters.color_space));
    return fields.isEmpty() ? QString() : QStringLiteral("setparams=") + fields.join(u':');
}

// The first picture stream's facts, the attached cover pictures left out.
void readPictureFacts(AVFormatContext *input, const std::vector<bool> &colourPutBack, ExportMediaFacts &facts)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream *stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // Anamorphic footage (HDV's 1440 × 1080 at 4:3 pixels) is shown at its display aspect.
        const AVRational ratio = av_guess_sample_aspect_ratio(input, stream, nullptr);
        if (ratio.num > 0 && ratio.den > 0)
            facts.pixelAspect = av_q2d(ratio);
        facts.otherMatrix = stream->codecpar->color_space != AVCOL_SPC_BT709;
        if (i < colourPutBack.size() && colourPutBack[i])
            facts.containerColour = setParamsOf(*stream->codecpar);
        const double width = stream->codecpar->width * facts.pixelAspect;
        const double height = stream->codecpar->height;
        const DisplayRotation turn = displayRotation(stream);
        const double shownWidth = std::max(1.0, width * std::abs(turn.a) + height * std::abs(turn.c));
        const double shownHeight = std::max(1.0, width * std::abs(turn.b) + height * std::abs(turn.d));
        facts.displayedSize = QSizeF(std::round(shownWidth * 1e6) / 1e6, std::round(shownHeight * 1e6) / 1e6);
        // The slower of the stream's average rate and its base rate: a variable rate's pictures
        // last longer than the base rate says.
        double longest = 0;
        for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
            if (rate.num > 0 && rate.den > 0)
                longest = std::max(longest, av_q2d(av_inv_q(rate)));
        if (longest > 0 && std::isfinite(longest))
            facts.frameSeconds = longest;
        return;
    }
}

// The longest stream's length, else the container's; none for a single picture.
std::optional<double> readPlayingLength(const AVFormatContext *input)
{
    double longest = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    if (longest <= 0 && input->duration != AV_NOPTS_VALUE && input->duration > 0)
        longest = double(input->duration) / AV_TIME_BASE;
    // A single picture has one frame and no length worth a range.
    if (!(longest > 0) || !std::isfinite(longest) || (input->iformat && QByteArray(input->iformat->name).contains("image2")))
        return std::nullopt;
    return longest;
}

ExportMediaFacts probedFacts(const QString &path)
{
    ExportMediaFacts facts;
    std::vector<bool> colourPutBack;
    const InputPtr input = openMedia(path, colourPutBack);
    if (!input)
        return facts;
    facts.readable = true;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            facts.hasAudio = true;
            facts.audioChannels = input->streams[i]->codecpar->ch_layout.nb_channels;
            break;
        }
    }
    readPictureFacts(input.get(), colourPutBack, facts);
    facts.playingLength = readPlayingLength(input.get());
    facts.startsAtZero = input->start_time == 0;
    return facts;
}

} // namespace

ExportMediaFacts LibavMediaProbe::probe(const QString &path) const
{
    return probedFacts(path);
}

} // namespace quorvel
