#include "Quorvel/editor/rendering/frame-export/FrameStreamEncoder.h"

#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel::ImageRendererExport {

namespace {

// How long ffmpeg has to go after SIGTERM before it is killed.
constexpr std::chrono::milliseconds encoderGrace(2000);

int halfUp(int side) { return (side + 1) / 2; }

} // namespace

FrameStreamEncoder::FrameStreamEncoder(const QString &ffmpegPath, const QStringList &arguments, int width, int height,
                                       CancellationToken token)
    : m_width(width)
    , m_height(height)
    , m_token(std::move(token))
    , m_converter(width, height)
    , m_picture(std::size_t(width) * height + 2 * std::size_t(halfUp(width)) * halfUp(height))
{
    SpawnOptions options;
    options.program = ffmpegPath;
    options.arguments = arguments;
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
    m_registration = m_token.onCancel([child = m_child] { child->terminateTree(encoderGrace); });
}

FrameStreamEncoder::~FrameStreamEncoder()
{
    if (!m_finished)
        m_child->terminateTree(encoderGrace);
    stop();
}

void FrameStreamEncoder::stop()
{
    if (m_registration != 0) {
        m_token.unregister(m_registration);
        m_registration = 0;
    }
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
    const int fd = m_child->stdinFd();
    if (fd < 0 || frame.size() != QSize(m_width, m_height) || frame.format() != streamedFrameFormat)
        return false;
    // The planes packed one after another, as ffmpeg's raw reader takes a picture.
    const int chromaWidth = halfUp(m_width);
    unsigned char *luma = m_picture.data();
    unsigned char *blue = luma + std::size_t(m_width) * m_height;
    unsigned char *red = blue + std::size_t(chromaWidth) * halfUp(m_height);
    m_converter.convert(reinterpret_cast<const std::uint32_t *>(frame.constBits()), std::size_t(frame.bytesPerLine()), luma, blue,
                        red);
    const auto *data = reinterpret_cast<const char *>(m_picture.data());
    std::size_t left = m_picture.size();
    while (left > 0) {
        const ssize_t written = writeWithoutSigpipe(fd, data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= std::size_t(written);
    }
    return true;
}

void FrameStreamEncoder::abort()
{
    m_child->terminateTree(encoderGrace);
}

int FrameStreamEncoder::finish()
{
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
