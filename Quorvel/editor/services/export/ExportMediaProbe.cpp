#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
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
    AVFormatContext *format = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    if (avformat_open_input(&format, encoded.constData(), nullptr, nullptr) < 0)
        return nullptr;
    InputPtr input(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return nullptr;
    return input;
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
    // A thousand cuts of one file ask a thousand times: the file is opened once while it stays
    // the same (its size and time of change).
    static std::mutex guard;
    static QHash<QString, std::pair<QString, std::optional<int>>> known;
    const QFileInfo info(path);
    const QString version = QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    {
        const std::lock_guard lock(guard);
        const auto found = known.constFind(path);
        if (found != known.constEnd() && found->first == version)
            return found->second;
    }
    const std::optional<int> channels = probedAudioChannelCount(path);
    const std::lock_guard lock(guard);
    known.insert(path, {version, channels});
    return channels;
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
        const double width = stream->codecpar->width;
        const double height = stream->codecpar->height;
        const DisplayRotation turn = displayRotation(stream);
        const double shownWidth = std::max(1.0, width * std::abs(turn.a) + height * std::abs(turn.c));
        const double shownHeight = std::max(1.0, width * std::abs(turn.b) + height * std::abs(turn.d));
        return QSizeF(std::round(shownWidth * 1e6) / 1e6, std::round(shownHeight * 1e6) / 1e6);
    }
    return std::nullopt;
}

} // namespace quorvel::ExportMediaProbe
