/*
 * Streams video frames to and from ffmpeg child processes: one pipe decodes a video into RGBA
 * pictures, the other encodes RGBA pictures as ProRes 4444. Both start ffmpeg the same way, with
 * its messages sent to a log file, and both kill it when the token is cancelled. A caller repeats
 * next or write and then calls finish, whose result tells whether ffmpeg succeeded; a null picture
 * from next can mean the end or a broken stream.
 */
#include "Quorvel/editor/services/generate/remove-background/FramePipes.h"

#include "Quorvel/editor/services/generate/remove-background/ForegroundMask.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>

namespace quorvel {

namespace {

// A PAM header is a few short lines; anything longer before "ENDHDR" is not ffmpeg's.
constexpr qsizetype maxHeaderBytes = 1024;
// Serves both as the pipe capacity asked for and as the least room offered to a read.
constexpr qsizetype readBytes = 1 << 20;

// With input set, the child reads frames from its stdin and its stdout is discarded; otherwise the
// reverse. An existing log is truncated.
std::unique_ptr<ChildProcess> startFFmpeg(const QString &ffmpeg, const QStringList &arguments, const QString &errorLog, bool input)
{
    const UniqueFd log(::open(QFile::encodeName(errorLog).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (log.get() < 0)
        throw std::runtime_error("Cannot write the export's ffmpeg log: " + std::string(std::strerror(errno)));
    SpawnOptions options;
    options.program = ffmpeg;
    options.arguments = arguments;
    options.standardInput = input ? StdioMode::pipe : StdioMode::null;
    options.standardOutput = input ? StdioMode::null : StdioMode::pipe;
    options.standardError = StdioMode::descriptor;
    options.standardErrorDescriptor = log.get();
    // Its pictures are of no use to anyone once this process is gone.
    options.groupEndedOnExit = true;
    std::unique_ptr<ChildProcess> child = ChildProcess::spawn(options);
    // A frame is megabytes: a larger pipe carries it in a few writes. Where the kernel refuses,
    // the default pipe carries it all the same.
    ::fcntl(input ? child->stdinFd() : child->stdoutFd(), F_SETPIPE_SZ, readBytes);
    return child;
}

// What is cancelled is killed outright: its output is thrown away, and the thread that cancels
// (the window's) never waits for it.
std::function<void()> killer(ChildProcess *child)
{
    // Holds a bare pointer, so the registration must end before the child is destroyed.
    return [child] { child->signalGroup(SIGKILL); };
}

// The value of a header line "<name> <number>", or -1.
qint64 headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 2 && words[0] == name) {
            bool ok = false;
            const qint64 value = words[1].toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

} // namespace

// The audio, subtitle and data streams are dropped, and the fps filter resamples the video to the
// given rate. PAM repeats the size in front of every picture, so next needs no prior knowledge of
// it. The child is started before the registration, which needs its pointer.
DecodedFramePipe::DecodedFramePipe(const QString &ffmpeg, const QString &input, const QString &frameRate, const QString &errorLog,
                                   const CancellationToken &cancellation)
    : m_child(startFFmpeg(ffmpeg,
                          {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), input,
                           QStringLiteral("-an"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-vf"),
                           QStringLiteral("fps=") + frameRate, QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"),
                           QStringLiteral("pam"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba"), QStringLiteral("-")},
                          errorLog, false))
    , m_registration(cancellation, killer(m_child.get()))
{
}

DecodedFramePipe::~DecodedFramePipe() = default;

// Ensures that at least the given number of unread bytes lies after m_start, reading more if it
// comes. False means the stream ended or failed first; the bytes that did arrive stay buffered.
// Consumed bytes are removed from the front, so a buffer position taken before a call may be wrong
// after it.
bool DecodedFramePipe::fill(qsizetype bytes)
{
    while (m_buffer.size() - m_start < bytes) {
        if (m_start > 0) {
            m_buffer.remove(0, m_start);
            m_start = 0;
        }
        const qsizetype had = m_buffer.size();
        m_buffer.resize(had + std::max(readBytes, bytes - had));
        const ssize_t got = PosixIO::read(m_child->stdoutFd(), m_buffer.data() + had, std::size_t(m_buffer.size() - had));
        // Cuts the buffer back to what arrived, counting a failed read's negative result as
        // nothing.
        m_buffer.resize(had + std::max<ssize_t>(got, 0));
        if (got <= 0)
            return false;
    }
    return true;
}

// Finds the end of the header, checks it, then waits for the whole picture behind it. A stream
// that ends inside a picture gives a null image, as a regular end does.
QImage DecodedFramePipe::next()
{
    qsizetype end = -1;
    for (qsizetype searched = 0; end < 0;) {
        if (!fill(searched + 7))
            return {};
        end = m_buffer.indexOf("ENDHDR\n", m_start + searched);
        // The last six bytes are searched again, since the seven-byte marker may be split between
        // two reads. With 20 bytes and no marker, the next search starts at 14 and needs at least
        // 21 bytes.
        searched = m_buffer.size() - m_start - 6;
        if (end < 0 && searched > maxHeaderBytes)
            throw std::runtime_error("ffmpeg sent a frame the export cannot read.");
    }
    const QList<QByteArray> lines = m_buffer.mid(m_start, end - m_start).split('\n');
    const qint64 width = headerValue(lines, "WIDTH");
    const qint64 height = headerValue(lines, "HEIGHT");
    if (lines.value(0) != "P7" || headerValue(lines, "DEPTH") != 4 || headerValue(lines, "MAXVAL") != 255 || width < 1 || height < 1)
        throw std::runtime_error("ffmpeg sent a frame the export cannot read.");
    // Checked before the size is multiplied out, so a picture takes at most 8192 × 8192 × 4 bytes,
    // or 256 MiB.
    if (width > ForegroundMask::maxFrameEdge || height > ForegroundMask::maxFrameEdge)
        throw std::runtime_error(QStringLiteral("The video's frames (%1 × %2) are larger than the %3 pixels a side the tool works on.")
                                     .arg(width)
                                     .arg(height)
                                     .arg(ForegroundMask::maxFrameEdge)
                                     .toStdString());
    // Skips the seven bytes of the marker; the pixels start right behind it.
    m_start = end + 7;
    const qsizetype bytes = qsizetype(width * height * 4);
    if (!fill(bytes))
        return {};
    QImage frame(int(width), int(height), QImage::Format_RGBA8888);
    // The pixels are copied out because the next fill moves and overwrites the buffer.
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(frame.scanLine(y), m_buffer.constData() + m_start + qsizetype(y) * width * 4, std::size_t(width * 4));
    m_start += bytes;
    return frame;
}

bool DecodedFramePipe::finish()
{
    // Reads and discards whatever is left until the stream ends. Without this, ffmpeg could block
    // on a full pipe and the wait below would not return.
    while (fill(m_buffer.size() - m_start + 1))
        m_start = m_buffer.size();
    return m_child->waitForExit().succeeded();
}

// Raw video has no headers, so size and rate are fixed here and every frame must match them. The
// first -pix_fmt describes the input, the second the output, whose format keeps the alpha channel.
// With -n, ffmpeg refuses to replace an existing output file.
EncodedFramePipe::EncodedFramePipe(const QString &ffmpeg, QSize size, const QString &frameRate, const QString &output,
                                   const QString &errorLog, const CancellationToken &cancellation)
    : m_child(startFFmpeg(ffmpeg,
                          {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-n"),
                           QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba"),
                           QStringLiteral("-s"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-framerate"),
                           frameRate, QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-c:v"), QStringLiteral("prores_ks"),
                           QStringLiteral("-profile:v"), QStringLiteral("4444"), QStringLiteral("-pix_fmt"), QStringLiteral("yuva444p10le"),
                           output},
                          errorLog, true))
    , m_registration(cancellation, killer(m_child.get()))
    , m_size(size)
{
}

EncodedFramePipe::~EncodedFramePipe() = default;

bool EncodedFramePipe::write(const QImage &frame)
{
    // A frame of another size would shift every later picture in the stream, so it is stretched to
    // the agreed size.
    QImage picture = frame.size() == m_size ? frame : frame.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.convertTo(QImage::Format_RGBA8888);
    // Four bytes a pixel: the lines follow one another with nothing between them.
    const char *bytes = reinterpret_cast<const char *>(picture.constBits());
    // A pipe may take only part of a frame at once, so the loop goes on from where the last write
    // stopped. On failure, part of the frame may already have been sent.
    for (std::size_t left = std::size_t(picture.sizeInBytes()); left > 0;) {
        const ssize_t wrote = writeWithoutSigpipe(m_child->stdinFd(), bytes, left);
        if (wrote <= 0)
            return false;
        bytes += wrote;
        left -= std::size_t(wrote);
    }
    return true;
}

bool EncodedFramePipe::finish()
{
    // Closing the pipe tells ffmpeg that no more frames follow, so it can complete the file;
    // waiting first would leave both sides waiting for each other.
    m_child->closeStdin();
    return m_child->waitForExit().succeeded();
}

} // namespace quorvel
