#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/media/MP4HeaderBounds.h"
#include "platform/media/StreamDisplayMatrix.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <memory>

namespace quorvel::ExportMediaProbe {

namespace {

struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

InputPtr openMedia(const QString &path)
{
    if (MP4HeaderBounds::refusal(path))
        return nullptr;
    AVFormatContext *format = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (avformat_open_input(&format, encoded.constData(), nullptr, nullptr) < 0)
        return nullptr;
    InputPtr input(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    return input;
}

// What `probe` says of a file, once per version of it (its size and time of change): a thousand
// cuts of one file ask a thousand times, and the file is opened once while it stays the same.
template <class Fact>
Fact perFileVersion(const QString &path, Fact (*probe)(const QString &))
{
    static std::mutex guard;
    static QHash<QString, std::pair<QString, Fact>> known;
    const QFileInfo info(path);
    const QString version = QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    {
        const std::lock_guard lock(guard);
        const auto found = known.constFind(path);
        if (found != known.constEnd() && found->first == version)
            return found->second;
    }
    const Fact fact = probe(path);
    const std::lock_guard lock(guard);
    known.insert(path, {version, fact});
    return fact;
}

std::optional<int> probedAudioChannelCount(const QString &path)
{
    const InputPtr input = openMedia(path);
    if (!input)
        return std::nullopt;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return input->streams[i]->codecpar->ch_layout.nb_channels;
    return std::nullopt;
}

} // namespace

bool hasAudioTrack(const QString &path)
{
    const InputPtr input = openMedia(path);
    if (!input)
        return false;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return true;
    return false;
}

std::optional<int> audioChannelCount(const QString &path)
{
    return perFileVersion<std::optional<int>>(path, &probedAudioChannelCount);
}

namespace {

// What the filter graph asks of a file's first picture stream for each cut of it.
struct PictureFacts {
    double pixelAspect = 1;
    bool otherMatrix = false; // a picture stream that is not BT.709 YUV, or does not say
};

PictureFacts probedPictureFacts(const QString &path)
{
    PictureFacts facts;
    const InputPtr input = openMedia(path);
    if (!input)
        return facts;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream *stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const AVRational ratio = av_guess_sample_aspect_ratio(input.get(), stream, nullptr);
        if (ratio.num > 0 && ratio.den > 0)
            facts.pixelAspect = av_q2d(ratio);
        facts.otherMatrix = stream->codecpar->color_space != AVCOL_SPC_BT709;
        break;
    }
    return facts;
}

PictureFacts pictureFacts(const QString &path)
{
    return perFileVersion<PictureFacts>(path, &probedPictureFacts);
}

} // namespace

double pixelAspect(const QString &path)
{
    return pictureFacts(path).pixelAspect;
}

bool hasOtherMatrixThanBT709(const QString &path)
{
    return pictureFacts(path).otherMatrix;
}

std::optional<QSizeF> displayedVideoSize(const QString &path)
{
    const InputPtr input = openMedia(path);
    if (!input)
        return std::nullopt;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // Anamorphic footage (HDV's 1440 × 1080 at 4:3 pixels) is shown at its display aspect.
        const AVRational aspect = av_guess_sample_aspect_ratio(input.get(), const_cast<AVStream *>(stream), nullptr);
        const double pixelAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
        const double width = stream->codecpar->width * pixelAspect;
        const double height = stream->codecpar->height;
        const DisplayRotation turn = displayRotation(stream);
        const double shownWidth = std::max(1.0, width * std::abs(turn.a) + height * std::abs(turn.c));
        const double shownHeight = std::max(1.0, width * std::abs(turn.b) + height * std::abs(turn.d));
        return QSizeF(std::round(shownWidth * 1e6) / 1e6, std::round(shownHeight * 1e6) / 1e6);
    }
    return std::nullopt;
}

} // namespace quorvel::ExportMediaProbe
