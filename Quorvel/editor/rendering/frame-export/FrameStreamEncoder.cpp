#include "Quorvel/editor/rendering/frame-export/FrameStreamEncoder.h"

#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"

#include <cerrno>
#include <chrono>

#include <unistd.h>

namespace quorvel::ImageRendererExport {

namespace {

// How long ffmpeg has to go after SIGTERM before it is killed.
constexpr std::chrono::milliseconds encoderGrace(2000);

} // namespace

FrameStreamEncoder::FrameStreamEncoder(const QString &ffmpegPath, const QStringList &arguments, int width, int height,
                                       CancellationToken token)
    : m_width(width)
    , m_height(height)
    , m_token(std::move(token))
{
    SpawnOptions options;
    options.program = ffmpegPath;
    options.arguments = arguments;
    options.standardInput = StdioMode::pipe;
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::pipe;
    ExportCleanup::endWithParent(options);
    m_child = ChildProcess::spawn(options);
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
    const qsizetype row = qsizetype(m_width) * 4;
    if (fd < 0 || frame.size() != QSize(m_width, m_height) || frame.format() != streamedFrameFormat)
        return false;
    // Rows of 32-bit pixels are packed: the whole picture goes as one run of bytes.
    const bool packed = frame.bytesPerLine() == row;
    for (int y = 0; y < (packed ? 1 : m_height); ++y) {
        const auto *data = reinterpret_cast<const char *>(frame.constScanLine(y));
        std::size_t left = std::size_t(packed ? row * m_height : row);
        while (left > 0) {
            const ssize_t written = writeWithoutSigpipe(fd, data, left);
            if (written <= 0)
                return false;
            data += written;
            left -= std::size_t(written);
        }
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
