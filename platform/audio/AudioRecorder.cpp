/*
 * Spawns one ffmpeg to capture and one to encode, and runs a pump thread that moves whole sample
 * frames from the first one's output to the second one's input. The first successful record()
 * starts all three; later calls only clear the pause flag. stop() ends the capture, joins the pump
 * and then closes the encoder's input, in that order. Owner and pump share atomic flags and
 * counters, while the unlocked standard error tails belong to the pump until it is joined.
 * Failures from either thread meet in reportEncodeError(), which passes on the first.
 */
#include "platform/audio/AudioRecorder.h"

#include "platform/audio/AudioDeviceError.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/PipeWrite.h"
#include "platform/process/ProcessError.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr qsizetype kErrorTailBytes = 2048;
constexpr auto kEncoderFinishWait = std::chrono::seconds(30);
constexpr auto kRecorderTerminateGrace = std::chrono::milliseconds(1000);

// Cuts from the front after appending, so the newest bytes survive and the buffer stays bounded
// however much a child logs: 2000 bytes held plus 100 new make 2100, and the oldest 52 go.
void keepTail(QByteArray &tail, const char *data, qsizetype size)
{
    tail.append(data, size);
    if (tail.size() > kErrorTailBytes)
        tail.remove(0, tail.size() - kErrorTailBytes);
}

// The last line a child wrote on its standard error, which is where ffmpeg says what failed.
QString lastLine(const QByteArray &tail)
{
    const QList<QByteArray> lines = tail.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed());
}

// Reads what is ready on fd into tail; false at end of stream or on an error.
bool drainInto(int fd, QByteArray &tail)
{
    char buffer[1024];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    // An interrupted read says nothing about the stream, so it counts as still open and the caller
    // tries again.
    if (count < 0 && errno == EINTR)
        return true;
    if (count <= 0)
        return false;
    keepTail(tail, buffer, count);
    return true;
}

// Writes all of data to a blocking pipe; false once its reader is gone.
bool writeAll(int fd, const char *data, std::size_t size)
{
    // A write may take only part of the data, so the loop advances by what was taken until nothing
    // is left.
    while (size > 0) {
        const ssize_t written = writeWithoutSigpipe(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

AudioRecorder::AudioRecorder(QString filePath, Format format, Devices devices)
    : m_filePath(std::move(filePath)), m_format(format), m_devices(std::move(devices))
{
    if (m_devices.ffmpegProgram.isEmpty())
        throw AudioDeviceError(QStringLiteral("ffmpeg was not found; it records the microphone."));
    if (m_format.sampleRate < 8000 || m_format.sampleRate > 192000 || m_format.channels < 1 || m_format.channels > 2)
        throw AudioDeviceError(QStringLiteral("The recording format (%1 Hz, %2 channels) is not supported.")
                                   .arg(m_format.sampleRate)
                                   .arg(m_format.channels));
    if (m_filePath.isEmpty())
        throw AudioDeviceError(QStringLiteral("The recording has no file."));
}

AudioRecorder::~AudioRecorder()
{
    // Set before the children end, so that the pump takes the end of the capture as intended and
    // does not report it.
    m_stopping = true;
    endChildren();
}

void AudioRecorder::setEncodeErrorHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard lock(m_errorMutex);
    m_encodeErrorHandler = std::move(handler);
}

bool AudioRecorder::prepareToRecord()
{
    if (m_started)
        return !m_stopped;
    if (!m_devices.source.isAvailable())
        return false;
    const QByteArray path = m_filePath.toLocal8Bit();
    // There is no O_TRUNC, so an existing file keeps its contents here; a new one stays empty
    // until the encoder writes it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool AudioRecorder::record()
{
    if (m_stopped)
        return false;
    // Once started, a call only lifts the pause. It answers false if the capture has ended
    // meanwhile, since nothing here starts it again.
    if (m_started) {
        m_paused = false;
        return !m_captureEnded;
    }
    const QString rate = QString::number(m_format.sampleRate);
    const QString channels = QString::number(m_format.channels);

    SpawnOptions encoder;
    encoder.program = m_devices.ffmpegProgram;
    // The file may already exist, if only because prepareToRecord() created it, so -y is needed
    // for ffmpeg to overwrite it without asking.
    encoder.arguments = QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ar"), rate,
                                    QStringLiteral("-ac"), channels, QStringLiteral("-i"), QStringLiteral("pipe:0"),
                                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"),
                                    QStringLiteral("ipod"), QStringLiteral("-y"), QStringLiteral("file:") + m_filePath};
    encoder.standardInput = StdioMode::pipe;
    encoder.standardOutput = StdioMode::null;
    encoder.standardError = StdioMode::pipe;

    SpawnOptions capture;
    capture.program = m_devices.ffmpegProgram;
    // Raw s16le has no header, so the rate and channel count must equal those in the encoder's
    // input options; otherwise the sound would be read at the wrong speed or with its channels
    // mixed up.
    capture.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                    QStringLiteral("-loglevel"), QStringLiteral("error")}
                        + m_devices.source.ffmpegInputArguments()
                        + QStringList{QStringLiteral("-vn"), QStringLiteral("-ac"), channels, QStringLiteral("-ar"), rate,
                                      QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("pipe:1")};
    capture.standardOutput = StdioMode::pipe;
    capture.standardError = StdioMode::pipe;
    try {
        m_encoder = ChildProcess::spawn(encoder);
        m_capture = ChildProcess::spawn(capture);
    } catch (const ProcessError &) {
        // The encoder may already be running when the capture fails to start, so whatever exists
        // is ended and released. With m_stopping cleared again and m_started never set, a later
        // record() can try afresh.
        m_stopping = true;
        endChildren();
        m_capture.reset();
        m_encoder.reset();
        m_stopping = false;
        return false;
    }
    m_started = true;
    m_paused = false;
    // Started last, because the pump takes its descriptors from both children as soon as it runs.
    m_pumpThread = std::thread([this] { pump(); });
    return true;
}

void AudioRecorder::pause()
{
    if (m_started && !m_stopped)
        m_paused = true;
}

void AudioRecorder::stop()
{
    if (!m_started || m_stopped)
        return;
    // Must precede the termination: the pump reads this flag when the capture's output ends, and
    // would otherwise report a lost microphone.
    m_stopping = true;
    if (m_capture)
        m_capture->terminateTree(kRecorderTerminateGrace);
    // The pump writes to the encoder's input and fills m_encoderErrors without a lock, so it has
    // to be gone before this thread closes the one and reads the other.
    if (m_pumpThread.joinable())
        m_pumpThread.join();
    // End of input is the encoder's signal to write out what it holds and complete the file.
    m_encoder->closeStdin();
    std::optional<ExitStatus> finished = m_encoder->waitForExit(kEncoderFinishWait);
    if (!finished) {
        m_encoder->terminateTree(kRecorderTerminateGrace);
        reportEncodeError(QStringLiteral("The encoder did not finish the file in time."));
    } else if (!finished->succeeded()) {
        // Whatever the encoder still had to say arrives after its input closed.
        if (m_encoder->stderrFd() >= 0)
            while (drainInto(m_encoder->stderrFd(), m_encoderErrors)) {
            }
        const QString reason = lastLine(m_encoderErrors);
        reportEncodeError(reason.isEmpty() ? QStringLiteral("The encoder failed.") : reason);
    }
    m_stopped = true;
}

bool AudioRecorder::isRecording() const
{
    return m_started && !m_stopped && !m_stopping && !m_paused && !m_captureEnded;
}

double AudioRecorder::currentTime() const
{
    // Counts frames handed to the encoder, so pauses do not advance it: 72000 frames at 48000 Hz
    // give 1.5 s.
    return double(m_writtenFrames) / double(m_format.sampleRate);
}

void AudioRecorder::updateMeters()
{
    if (m_meteringEnabled)
        m_meter.refresh();
}

float AudioRecorder::averagePower(int channel) const
{
    if (!m_meteringEnabled || channel < 0 || channel >= m_format.channels)
        return AudioLevelMeter::silenceFloor;
    return m_meter.averagePower();
}

void AudioRecorder::reportEncodeError(const QString &message)
{
    // The handler is copied under the lock and called outside it, so it may itself call
    // setEncodeErrorHandler() without deadlocking. The first error uses up the report even when no
    // handler is set, so an encoder failure seen by the pump is not repeated by stop().
    std::function<void(const QString &)> handler;
    {
        std::lock_guard lock(m_errorMutex);
        if (m_errorReported)
            return;
        m_errorReported = true;
        handler = m_encodeErrorHandler;
    }
    if (handler)
        handler(message);
}

void AudioRecorder::endChildren()
{
    // The children end before the join because the pump waits in poll() without a timeout, or in a
    // blocking write, and the closing of their pipes is what releases it.
    if (m_capture)
        m_capture->terminateTree(kRecorderTerminateGrace);
    if (m_encoder)
        m_encoder->terminateTree(kRecorderTerminateGrace);
    if (m_pumpThread.joinable())
        m_pumpThread.join();
}

// Carries samples from the capture to the encoder until the capture's output ends, keeping both
// children's standard error drained so neither blocks on it.
void AudioRecorder::pump()
{
    const int channels = m_format.channels;
    const std::size_t frameBytes = sizeof(std::int16_t) * std::size_t(channels);
    QByteArray pending;
    bool encoderAlive = true;
    pollfd fds[3] = {{m_capture->stdoutFd(), POLLIN, 0}, {m_capture->stderrFd(), POLLIN, 0},
                     {m_encoder->stderrFd(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        // poll() skips negative descriptors. Without this, a stream at its end would stay ready
        // and the loop would spin.
        if (fds[1].revents && !drainInto(fds[1].fd, m_captureErrors))
            fds[1].fd = -1;
        if (fds[2].revents && !drainInto(fds[2].fd, m_encoderErrors))
            fds[2].fd = -1;
        if (!fds[0].revents)
            continue;
        char buffer[8192];
        const ssize_t count = ::read(fds[0].fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending.append(buffer, count);
        // A read can end inside a frame. In stereo a frame is 4 bytes, so 4098 pending bytes give
        // 1024 frames; 4096 bytes are passed on and 2 wait for the next read.
        const std::size_t frames = std::size_t(pending.size()) / frameBytes;
        if (frames == 0)
            continue;
        const std::size_t bytes = frames * frameBytes;
        m_meter.addSamples(reinterpret_cast<const std::int16_t *>(pending.constData()), frames, channels);
        m_capturedFrames += frames;
        // Reading and metering go on while paused or after the encoder is lost, so the capture
        // does not block on a full pipe.
        if (!m_paused && encoderAlive) {
            if (!writeAll(m_encoder->stdinFd(), pending.constData(), bytes)) {
                encoderAlive = false;
                const QString reason = lastLine(m_encoderErrors);
                reportEncodeError(reason.isEmpty() ? QStringLiteral("The encoder stopped.") : reason);
            } else {
                m_writtenFrames += frames;
            }
        }
        pending.remove(0, qsizetype(bytes));
    }
    m_captureEnded = true;
    if (!m_stopping) {
        // The source went away on its own: a device unplugged, or no sound server after all.
        if (fds[1].fd >= 0)
            while (drainInto(fds[1].fd, m_captureErrors)) {
            }
        const QString reason = lastLine(m_captureErrors);
        reportEncodeError(reason.isEmpty() ? QStringLiteral("The microphone capture ended.") : reason);
    }
}

} // namespace quorvel
