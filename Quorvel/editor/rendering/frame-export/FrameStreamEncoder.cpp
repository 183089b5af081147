#include "Quorvel/editor/rendering/frame-export/FrameStreamEncoder.h"

#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/PosixIO.h"
#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorvel::ImageRendererExport {

namespace {

// How long ffmpeg has to go after SIGTERM before it is killed.
constexpr std::chrono::milliseconds encoderGrace(2000);

int halfUp(int side) { return (side + 1) / 2; }

} // namespace

FrameStreamEncoder::FrameStreamEncoder(const QString &ffmpegPath, const QStringList &arguments, int width, int height)
    : m_width(width)
    , m_height(height)
    , m_converter(width, height)
    , m_pictureBytes(std::size_t(width) * height + 2 * std::size_t(halfUp(width)) * halfUp(height))
    , m_pictureLimit(std::clamp<std::size_t>(queuedBytes / std::max<std::size_t>(m_pictureBytes, 1), 2, queuedPictures))
{
    SpawnOptions options;
    options.program = ffmpegPath;
    options.arguments = arguments;
    // x264 plans its first frames on one thread while this process goes on drawing on several.
    // Where the kernel shares the processors out by session (its autogroups), the encoder in a
    // session of its own gets its half as a group rather than a share per thread, and that plan is
    // not starved by the frames drawn ahead for the queue.
    options.ownSession = true;
    options.standardInput = StdioMode::pipe;
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::pipe;
    ExportCleanup::endWithParent(options);
    m_child = ChildProcess::spawn(options);
    // A frame is megabytes: a pipe of the most an unprivileged process may ask for takes it in a
    // few writes, each waking ffmpeg once, rather than in dozens of the default 64 KiB. Where the
    // kernel refuses, the default pipe carries it all the same.
    if (const int fd = m_child->stdinFd(); fd >= 0)
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    m_errorReader = std::thread([child = m_child, this] {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(child->stderrFd(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            const std::lock_guard lock(m_errorMutex);
            // ffmpeg runs with "-loglevel error": a bound keeps a child that floods it harmless.
            if (m_standardError.size() < 1024 * 1024)
                m_standardError.append(buffer, got);
        }
    });
    m_pipeWriter = std::thread([this] { writePictures(); });
}

FrameStreamEncoder::~FrameStreamEncoder()
{
    if (!m_finished)
        m_child->terminateTree(encoderGrace);
    stop();
}

void FrameStreamEncoder::stop()
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_closing = true;
    }
    m_queueChanged.notify_all();
    // A write into a pipe ffmpeg has stopped reading ends once ffmpeg is gone.
    if (m_pipeWriter.joinable())
        m_pipeWriter.join();
    m_child->closeStdin();
    if (m_errorReader.joinable())
        m_errorReader.join();
}

QImage FrameStreamEncoder::pipeFrame(const QImage &image) const
{
    if (image.isNull())
        return {};
    QImage pixels = image.size() == QSize(m_width, m_height)
        ? image
        : image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied: ffmpeg drops the alpha, which leaves each pixel as drawn over black.
    if (pixels.format() != streamedFrameFormat)
        pixels.convertTo(streamedFrameFormat);
    return pixels;
}

bool FrameStreamEncoder::write(const QImage &frame)
{
    if (frame.size() != QSize(m_width, m_height) || frame.format() != streamedFrameFormat)
        return false;
    Picture picture;
    {
        std::unique_lock lock(m_queueMutex);
        m_queueChanged.wait(lock, [this] { return m_broken || m_closing || !m_free.empty() || m_pictures < m_pictureLimit; });
        if (m_broken || m_closing)
            return false;
        if (!m_free.empty()) {
            picture = std::move(m_free.back());
            m_free.pop_back();
        } else {
            ++m_pictures;
        }
    }
    picture.resize(m_pictureBytes);
    // The planes packed one after another, as ffmpeg's raw reader takes a picture.
    const int chromaWidth = halfUp(m_width);
    unsigned char *luma = picture.data();
    unsigned char *blue = luma + std::size_t(m_width) * m_height;
    unsigned char *red = blue + std::size_t(chromaWidth) * halfUp(m_height);
    m_converter.convert(reinterpret_cast<const std::uint32_t *>(frame.constBits()), std::size_t(frame.bytesPerLine()), luma, blue,
                        red);
    {
        const std::lock_guard lock(m_queueMutex);
        if (m_broken)
            return false;
        m_queued.push_back(std::move(picture));
    }
    m_queueChanged.notify_all();
    return true;
}

namespace {

// Hands `size` bytes at `data` to the pipe `fd`: the pages themselves while the kernel takes them
// (`splicing`, cleared for good where it refuses, as for a descriptor that is no pipe; `spliced`
// set when it took some), else a copy. The bytes handed over, or -1 with errno set.
ssize_t handToPipe(int fd, const unsigned char *data, std::size_t size, bool &splicing, bool &spliced)
{
    if (splicing) {
        iovec pages{const_cast<unsigned char *>(data), size};
        const ssize_t given = PosixIO::retryingInterrupted([&] { return ::vmsplice(fd, &pages, 1, 0); });
        if (given > 0)
            spliced = true;
        if (given >= 0 || (errno != EINVAL && errno != ENOSYS && errno != EBADF))
            return given;
        splicing = false;
    }
    return PosixIO::retryingInterrupted([&] { return ::write(fd, data, size); });
}

} // namespace

void FrameStreamEncoder::writePictures()
{
    const int fd = m_child->stdinFd();
    // A pipe whose reader has gone fails the hand-over with EPIPE rather than ending this
    // process; a signal still pending on this thread goes with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // A picture's pages handed to the pipe stay the pipe's until ffmpeg reads them, which saves
    // copying every frame into the kernel; a picture is filled again only once more bytes than
    // the pipe holds have followed it in, by which time ffmpeg has read all of it.
    const int capacity = fd >= 0 ? ::fcntl(fd, F_GETPIPE_SZ) : -1;
    bool splicing = capacity > 0;
    for (;;) {
        Picture picture;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_closing || !m_queued.empty(); });
            if (m_queued.empty())
                return;
            picture = std::move(m_queued.front());
            m_queued.pop_front();
        }
        const unsigned char *data = picture.data();
        std::size_t left = fd >= 0 ? picture.size() : 1;
        bool spliced = false;
        while (fd >= 0 && left > 0) {
            const ssize_t written = handToPipe(fd, data, left, splicing, spliced);
            if (written <= 0)
                break;
            data += written;
            left -= std::size_t(written);
        }
        std::vector<Picture> read;
        if (left == 0) {
            for (auto &[inPipe, followed] : m_inPipe)
                followed += picture.size();
            while (!m_inPipe.empty() && m_inPipe.front().second >= std::size_t(capacity)) {
                read.push_back(std::move(m_inPipe.front().first));
                m_inPipe.pop_front();
            }
        }
        {
            const std::lock_guard lock(m_queueMutex);
            if (left > 0) {
                // ffmpeg has gone: what is still queued is dropped and no more is taken.
                m_broken = true;
                m_queued.clear();
            } else {
                ++m_written;
                // The pictures in the pipe are the pipe's bytes, bounded by its size, not the
                // queue's: counted against it, small ones would stop the drawing for good.
                m_pictures += read.size();
                if (spliced) {
                    --m_pictures;
                    m_inPipe.emplace_back(std::move(picture), 0);
                } else {
                    m_free.push_back(std::move(picture));
                }
                for (Picture &free : read)
                    m_free.push_back(std::move(free));
            }
        }
        m_queueChanged.notify_all();
        if (left > 0)
            return;
    }
}

qint64 FrameStreamEncoder::framesWritten() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_written;
}

void FrameStreamEncoder::abort()
{
    m_child->terminateTree(encoderGrace);
}

int FrameStreamEncoder::finish()
{
    // What is queued goes first; then the end of the input tells ffmpeg the last frame is in.
    {
        const std::lock_guard lock(m_queueMutex);
        m_closing = true;
    }
    m_queueChanged.notify_all();
    if (m_pipeWriter.joinable())
        m_pipeWriter.join();
    m_child->closeStdin();
    const ExitStatus status = m_child->waitForExit();
    m_finished = true;
    stop();
    return status.isExit() ? status.code : 128 + status.code;
}

QByteArray FrameStreamEncoder::standardError() const
{
    const std::lock_guard lock(m_errorMutex);
    return m_standardError;
}

} // namespace quorvel::ImageRendererExport
