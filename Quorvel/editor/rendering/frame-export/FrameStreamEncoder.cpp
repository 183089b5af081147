#include "Quorvel/editor/rendering/frame-export/FrameStreamEncoder.h"

#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"

#include <cerrno>
#include <chrono>
#include <cstring>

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

QByteArray FrameStreamEncoder::rawFrame(const QImage &image) const
{
    if (image.isNull())
        return {};
    QImage pixels = image.size() == QSize(m_width, m_height)
        ? image
        : image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Premultiplied: ffmpeg drops the alpha, which leaves each pixel as drawn over black.
    pixels.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull())
        return {};
    const qsizetype row = qsizetype(m_width) * 4;
    QByteArray bytes(row * m_height, Qt::Uninitialized);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(bytes.data() + row * y, pixels.constScanLine(y), size_t(row));
    return bytes;
}

bool FrameStreamEncoder::write(const QByteArray &frame)
{
    const int fd = m_child->stdinFd();
    if (fd < 0)
        return false;
    const char *data = frame.constData();
    std::size_t left = std::size_t(frame.size());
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
