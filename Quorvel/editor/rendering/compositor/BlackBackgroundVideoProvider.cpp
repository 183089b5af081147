#include "Quorvel/editor/rendering/compositor/BlackBackgroundVideoProvider.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr double kMaxBackgroundClipSeconds = 5;

// ffmpeg's colour source refuses a picture one pixel across ("Picture size 0x0 is invalid"), so
// such a side is asked for at two. Any other side is asked for as it is: the encoder makes an odd
// one a pixel smaller itself.
int renderedSide(int side)
{
    return std::max(side, 2);
}

// ffmpeg's error output as it wrote it: the runner's own capture hands bytes that are not UTF-8
// back as empty text, which would read as a run that printed nothing.
UniqueFd makeErrorOutputBuffer()
{
    UniqueFd buffer(::memfd_create("quorvel-black-background-stderr", MFD_CLOEXEC));
    if (!buffer.isValid())
        throw std::runtime_error(std::string("cannot make a buffer for the ffmpeg error output: ") + std::strerror(errno));
    return buffer;
}

// Its text when the bytes are UTF-8 as a whole, else "Unknown ffmpeg failure".
QString errorOutputText(int buffer)
{
    QByteArray bytes;
    char chunk[65536];
    ::lseek(buffer, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = PosixIO::read(buffer, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, n);
    }
    return Text::strictUtf8(bytes).value_or(QStringLiteral("Unknown ffmpeg failure"));
}

} // namespace

struct BlackBackgroundVideoProvider::State {
    SerialQueue *queue = nullptr; // the provider's, which outlives every job on it
    // Touched only on the queue.
    QHash<CacheKey, BlackBackgroundAsset> cachedAssets;
};

BlackBackgroundVideoProvider::ProviderError::ProviderError(Case errorCase, QUrl hint, std::int32_t status, QString message)
    : m_case(errorCase), m_hint(std::move(hint)), m_status(status), m_message(std::move(message))
{
    m_what = description().toUtf8();
}

BlackBackgroundVideoProvider::ProviderError BlackBackgroundVideoProvider::ProviderError::ffmpegNotFound(QUrl hint)
{
    return ProviderError(Case::ffmpegNotFound, std::move(hint), 0, {});
}

BlackBackgroundVideoProvider::ProviderError BlackBackgroundVideoProvider::ProviderError::commandFailed(std::int32_t status, QString message)
{
    return ProviderError(Case::commandFailed, {}, status, std::move(message));
}

QString BlackBackgroundVideoProvider::ProviderError::description() const
{
    switch (m_case) {
    case Case::ffmpegNotFound: return QStringLiteral("ffmpegNotFound(") + m_hint.toString() + QLatin1Char(')');
    case Case::commandFailed:
        return QStringLiteral("commandFailed(status: ") + QString::number(m_status) + QStringLiteral(", message: ") + m_message
            + QLatin1Char(')');
    }
    return {};
}

BlackBackgroundVideoProvider &BlackBackgroundVideoProvider::shared()
{
    // Lives for the rest of the process. Its renders read Qt's globals, which go with the
    // application object: the application's teardown first lets the renders already asked for
    // end, or one would read those globals while they are destroyed.
    static auto *instance = new BlackBackgroundVideoProvider;
    static const bool finishesWithTheApplication = [] {
        qAddPostRoutine([] { instance->m_queue->runSync([] {}); });
        return true;
    }();
    (void)finishesWithTheApplication;
    return *instance;
}

BlackBackgroundVideoProvider::BlackBackgroundVideoProvider()
    : m_state(std::make_shared<State>()), m_queue(std::make_unique<SerialQueue>(QStringLiteral("quorvel.black-background")))
{
    m_state->queue = m_queue.get();
}

BlackBackgroundVideoProvider::~BlackBackgroundVideoProvider() = default;

QCoro::Task<std::optional<BlackBackgroundAsset>> BlackBackgroundVideoProvider::backgroundVideo(int width, int height, int fps,
                                                                                               double duration,
                                                                                               CancellationToken stop)
{
    // The job holds the state, so a provider released meanwhile leaves it to finish.
    const std::shared_ptr<State> state = m_state;
    QCoro::Task<std::optional<BlackBackgroundAsset>> answering =
        state->queue->run([state, width, height, fps, duration] { return answer(*state, width, height, fps, duration); },
                          std::move(stop));
    co_return co_await std::move(answering);
}

std::optional<BlackBackgroundAsset> BlackBackgroundVideoProvider::backgroundVideoBlocking(int width, int height, int fps, double duration)
{
    const std::shared_ptr<State> state = m_state;
    return state->queue->runSync([state, width, height, fps, duration] { return answer(*state, width, height, fps, duration); });
}

std::optional<BlackBackgroundAsset> BlackBackgroundVideoProvider::answer(State &state, int width, int height, int fps, double duration)
{
    width = width < 2 ? 1 : width;
    height = height < 2 ? 1 : height;
    fps = fps < 2 ? 1 : fps;
    const double frame = 1.0 / fps;
    const double covered = std::isfinite(duration) ? frame * std::ceil(std::max(duration, frame) / frame) : 1.0;
    const double clip = frame * std::ceil(std::max(std::min(covered, kMaxBackgroundClipSeconds), frame) / frame);
    const CacheKey key{width, height, fps};
    const auto cached = state.cachedAssets.constFind(key);
    if (cached != state.cachedAssets.cend() && QFileInfo(cached->url).isFile())
        return BlackBackgroundAsset{cached->url, covered, cached->clipDuration};
    try {
        BlackBackgroundAsset asset = renderBlackVideo(width, height, fps, clip);
        state.cachedAssets.insert(key, asset);
        asset.duration = covered;
        return asset;
    } catch (const ProviderError &error) {
        LoggingService::log(QStringList{QStringLiteral("[BlackBackgroundVideoProvider] Failed to create background video: ")
                                        + error.description()},
                            QStringLiteral(" "), QStringLiteral("BlackBackgroundVideoProvider"));
    } catch (const std::exception &error) {
        LoggingService::log(QStringList{QStringLiteral("[BlackBackgroundVideoProvider] Failed to create background video: ")
                                        + QString::fromUtf8(error.what())},
                            QStringLiteral(" "), QStringLiteral("BlackBackgroundVideoProvider"));
    }
    if (cached != state.cachedAssets.cend())
        return BlackBackgroundAsset{cached->url, covered, cached->clipDuration};
    return std::nullopt;
}

QString BlackBackgroundVideoProvider::outputURL(int width, int height, int fps)
{
    const QString folder = PlatformPaths::quorvelCachesDirectory() + QStringLiteral("/BackgroundVideos");
    // The log line then says why the folder could not be made ("Not a directory", ...).
    FileOps::makeFolders(folder);
    return folder + QStringLiteral("/background_") + QString::number(width) + QLatin1Char('x') + QString::number(height)
        + QLatin1Char('_') + QString::number(fps) + QStringLiteral("fps_clip.mp4");
}

BlackBackgroundAsset BlackBackgroundVideoProvider::renderBlackVideo(int width, int height, int fps, double clipDuration)
{
    const QString output = outputURL(width, height, fps);
    if (!FFmpegService::executableURL())
        throw ProviderError::ffmpegNotFound(FFmpegService::missingBinaryHintURL());
    // Each process renders its clip afresh, beside the final name, and moves it over the file an
    // earlier run left there in one step: a player of another editor still reading that file
    // keeps its copy, and no half-written file ever carries the final name.
    const QString temporary = QFileInfo(output).path() + QStringLiteral("/.background-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4");
    const QStringList arguments{
        QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("color=c=black:s=") + QString::number(renderedSide(width)) + QLatin1Char('x')
            + QString::number(renderedSide(height)) + QStringLiteral(":r=") + QString::number(fps),
        QStringLiteral("-t"), formatFixed(clipDuration, 3), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
        QStringLiteral("-an"), temporary};
    const UniqueFd errorOutput = makeErrorOutputBuffer();
    // Waited for as long as ffmpeg takes: a large size on a busy machine takes longer, and the
    // clip comes from ffmpeg's own black source, so nothing a workspace holds can keep it running.
    MediaToolRunOptions options;
    options.standardErrorSink = errorOutput.get();
    try {
        FFmpegService::run(arguments, options);
    } catch (const FFmpegServiceError &error) {
        QFile::remove(temporary);
        // Only an ffmpeg that ran and failed has a status; a launch that failed is the launcher's
        // own error.
        if (error.errorCase() == MediaToolError::Case::nonZeroExit)
            throw ProviderError::commandFailed(error.status(), errorOutputText(errorOutput.get()));
        throw;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(output).constData()) != 0) {
        // Taken before the clean-up, whose own calls would overwrite errno.
        const FileSystemError failure = FileSystemError::fromErrno(output, QStringLiteral("Moving the background video"));
        QFile::remove(temporary);
        throw failure;
    }
    return BlackBackgroundAsset{output, clipDuration, clipDuration};
}

size_t qHash(const BlackBackgroundVideoProvider::CacheKey &key, size_t seed)
{
    return qHashMulti(seed, key.width, key.height, key.fps);
}

} // namespace quorvel
