/*
 * Plays a sound file through a command-line player and reports position and level without help
 * from that program. The constructor has ffmpeg decode the file to a temporary WAV and measures
 * the power of that WAV in short windows. play() starts the player on the WAV with a watcher
 * thread that waits for its exit, and position is the time elapsed since the start. Meter readings
 * look up the stored windows at that position. The playing and stopping flags tie play(), stop()
 * and the watcher together, so the order in which they are set matters.
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/audio/AudioDeviceError.h"
#include "platform/audio/AudioLevelMeter.h"
#include "platform/audio/CommandLinePlayer.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr auto kDecodeDeadline = std::chrono::seconds(120);
constexpr auto kPlayerTerminateGrace = std::chrono::milliseconds(500);
// Seconds of sound, ending at the current position, that one meter reading averages.
constexpr double kMeterSpan = 0.1;

struct WavLayout {
    int channels = 0;
    int sampleRate = 0;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
};

// The format and data chunk of a 16-bit PCM WAV, as ffmpeg writes one.
std::optional<WavLayout> readWavLayout(QFile &file)
{
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavLayout layout;
    // Limits the walk to 64 chunks, so a damaged file cannot keep it going.
    for (int guard = 0; guard < 64; ++guard) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return std::nullopt;
        // A chunk starts with a four-byte name and a little-endian length that does not count
        // these eight bytes.
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            // The bits per sample are at offset 14 of the format chunk, the channel count at 2 and
            // the sample rate at 4.
            if (format.size() < 16 || qFromLittleEndian<quint16>(format.constData() + 14) != 16)
                return std::nullopt;
            layout.channels = qFromLittleEndian<quint16>(format.constData() + 2);
            layout.sampleRate = int(qFromLittleEndian<quint32>(format.constData() + 4));
            // Chunks are padded to an even length, and the padding byte is not part of the stated
            // size.
            if (size % 2)
                file.read(1);
        } else if (header.startsWith("data")) {
            layout.dataOffset = file.pos();
            // A stream written without knowing its length says 0 or all ones: the rest of the file.
            const qint64 rest = file.size() - layout.dataOffset;
            layout.dataBytes = (size == 0 || size == 0xFFFFFFFFu) ? rest : std::min<qint64>(size, rest);
            // Both are still 0 if the data chunk comes before the format chunk, so that order is
            // rejected too.
            if (layout.channels < 1 || layout.sampleRate < 1)
                return std::nullopt;
            // Other chunks are skipped with their padding: a length of 27 moves the position by
            // 28.
            return layout;
        } else if (!file.seek(file.pos() + size + (size % 2))) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

// Decoding and measuring finish before the constructor returns, so making a player blocks for that
// long. Each missing requirement throws with its own message before any work starts.
AudioPlayer::AudioPlayer(const QString &filePath, Devices devices) : m_devices(std::move(devices))
{
    m_playerProgram = m_devices.playerProgram.isEmpty() ? CommandLinePlayer::systemProgram() : m_devices.playerProgram;
    if (m_playerProgram.isEmpty())
        throw AudioDeviceError(QStringLiteral("No command-line audio player (pw-play, paplay or aplay) was found."));
    if (m_devices.ffmpegProgram.isEmpty())
        throw AudioDeviceError(QStringLiteral("ffmpeg was not found; it decodes the file for playback."));
    if (!QFileInfo(filePath).isFile())
        throw AudioDeviceError(QStringLiteral("There is no file to play."));
    decode(filePath);
    readLevels();
}

AudioPlayer::~AudioPlayer()
{
    stop();
    // stop() returns early when playback ended by itself, and the watcher is then finished but
    // still joinable. Destroying a joinable std::thread would terminate the program.
    if (m_watcher.joinable())
        m_watcher.join();
    if (!m_wavPath.isEmpty())
        FileOps::discardItem(m_wavPath);
}

void AudioPlayer::decode(const QString &filePath)
{
    try {
        m_wavPath = Paths::temporaryItemPath(QStringLiteral("playback"), QStringLiteral(".wav"));
    } catch (const FileSystemError &error) {
        throw AudioDeviceError(error.description());
    }
    SpawnOptions options;
    options.program = m_devices.ffmpegProgram;
    // The "file:" prefix keeps a path with a colon from being read as a protocol. Video streams
    // such as cover art are dropped, and the output is forced to the 16-bit samples that
    // readWavLayout() accepts.
    options.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                    QStringLiteral("error"), QStringLiteral("-i"), QStringLiteral("file:") + filePath,
                                    QStringLiteral("-vn"), QStringLiteral("-map_metadata"), QStringLiteral("-1"),
                                    QStringLiteral("-fflags"), QStringLiteral("+bitexact"), QStringLiteral("-c:a"),
                                    QStringLiteral("pcm_s16le"), QStringLiteral("-f"), QStringLiteral("wav"),
                                    QStringLiteral("file:") + m_wavPath};
    options.standardOutput = StdioMode::null;
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(options);
    } catch (const ProcessError &error) {
        throw AudioDeviceError(error.description());
    }
    const ChildProcess::Output output = child->communicate({}, ChildProcess::Clock::now() + kDecodeDeadline);
    if (output.timedOut)
        child->terminateTree(kPlayerTerminateGrace);
    const std::optional<ExitStatus> status = child->waitForExit(std::chrono::seconds(5));
    // A run past the deadline is a failure whatever exit status follows.
    if (output.timedOut || !status || !status->succeeded()) {
        // Only the last line of ffmpeg's error output is used, which keeps the description to one
        // line.
        const QString reason = QString::fromUtf8(output.standardError.trimmed()).section(QLatin1Char('\n'), -1);
        throw AudioDeviceError(QStringLiteral("The file could not be decoded: ") + reason);
    }
}

// Stores the mean square of each window of the first channel; the decibel conversion waits until a
// reading is taken.
void AudioPlayer::readLevels()
{
    QFile file(m_wavPath);
    if (!file.open(QIODevice::ReadOnly))
        throw AudioDeviceError(QStringLiteral("The decoded sound could not be read."));
    const std::optional<WavLayout> layout = readWavLayout(file);
    if (!layout || !file.seek(layout->dataOffset))
        throw AudioDeviceError(QStringLiteral("The decoded sound is not a 16-bit WAV."));
    m_channels = layout->channels;
    const qint64 frameBytes = 2 * qint64(m_channels);
    // Integer division drops an incomplete frame at the end. At 48000 frames per second, 144000
    // frames give a duration of 3 seconds.
    const qint64 frames = layout->dataBytes / frameBytes;
    m_duration = double(frames) / double(layout->sampleRate);
    // At least one frame, because the window length is used as a divisor.
    const qint64 window = std::max<qint64>(1, qint64(std::llround(layout->sampleRate * windowSeconds)));
    m_windowPower.reserve(qsizetype(frames / window + 1));
    double sum = 0;
    qint64 inWindow = 0;
    qint64 remaining = frames * frameBytes;
    while (remaining > 0) {
        // Reads up to 64 windows at a time, a whole number of frames. The running sum and count
        // live outside the loop, so a window may continue from one block into the next.
        const QByteArray block = file.read(std::min<qint64>(remaining, window * frameBytes * 64));
        // An early end of the file or a read error keeps the windows measured so far.
        if (block.isEmpty())
            break;
        remaining -= block.size();
        const auto *samples = reinterpret_cast<const qint16 *>(block.constData());
        const qint64 blockFrames = block.size() / frameBytes;
        for (qint64 frame = 0; frame < blockFrames; ++frame) {
            const double value = qFromLittleEndian<qint16>(samples + frame * m_channels) / 32768.0;
            sum += value * value;
            if (++inWindow == window) {
                m_windowPower.append(float(sum / double(window)));
                sum = 0;
                inWindow = 0;
            }
        }
    }
    // The last, shorter window is divided by its own frame count; a full window's count would make
    // it seem too quiet.
    if (inWindow > 0)
        m_windowPower.append(float(sum / double(inWindow)));
}

// The handler runs on the watcher thread, so it must not call play() or destroy the player: both
// would make that thread join itself.
void AudioPlayer::setFinishedHandler(std::function<void(bool)> handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_finishedHandler = std::move(handler);
}

// Playback starts from the beginning each time, and a call while it is running changes nothing.
bool AudioPlayer::play()
{
    if (m_playing)
        return true;
    // Collects the watcher of a playback that ended by itself, since assigning to a joinable
    // std::thread would terminate the program.
    if (m_watcher.joinable())
        m_watcher.join();
    SpawnOptions options;
    options.program = m_playerProgram;
    options.arguments = QStringList{m_wavPath};
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    try {
        m_player = ChildProcess::spawn(options);
    } catch (const ProcessError &) {
        return false;
    }
    // The flags and the start time are set before the watcher exists. Set afterwards, m_playing
    // could overwrite the false written at the end of a very short sound and stay true.
    m_stopping = false;
    m_startedAt = std::chrono::steady_clock::now();
    m_playing = true;
    m_watcher = std::thread([this] { watch(); });
    return true;
}

void AudioPlayer::watch()
{
    const ExitStatus status = m_player->waitForExit();
    // stop() has already recorded the position, and a deliberate stop does not call the handler.
    if (m_stopping)
        return;
    // Written before the flag drops, because currentTime() switches to this value once m_playing
    // is false.
    m_stoppedAt = m_duration;
    m_playing = false;
    std::function<void(bool)> handler;
    {
        // Copied under the lock and called outside it, so the handler may itself call
        // setFinishedHandler() without a deadlock.
        std::lock_guard lock(m_handlerMutex);
        handler = m_finishedHandler;
    }
    if (handler)
        handler(status.succeeded());
}

void AudioPlayer::stop()
{
    if (!m_playing)
        return;
    // Set before the process is ended, so that the watcher sees a deliberate stop when its wait
    // returns.
    m_stopping = true;
    // Has to precede clearing m_playing, after which currentTime() would only give back the old
    // stopped position.
    m_stoppedAt = currentTime();
    m_playing = false;
    m_player->terminateTree(kPlayerTerminateGrace);
    if (m_watcher.joinable())
        m_watcher.join();
}

double AudioPlayer::currentTime() const
{
    if (!m_playing)
        return m_stoppedAt;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedAt).count();
    // The player process can run a little longer than the sound: with a duration of 3 seconds, 3.2
    // elapsed still reads 3.
    return std::clamp(elapsed, 0.0, m_duration);
}

void AudioPlayer::updateMeters()
{
    if (!m_meteringEnabled || m_windowPower.isEmpty())
        return;
    const double position = currentTime();
    const qsizetype last = std::min<qsizetype>(m_windowPower.size() - 1, qsizetype(position / windowSeconds));
    // Near the start there are fewer windows than the span asks for. With last = 2 and a span of
    // five windows, first would be -2 and becomes 0, so three windows are averaged.
    const qsizetype first = std::max<qsizetype>(0, last - qsizetype(kMeterSpan / windowSeconds) + 1);
    double sum = 0;
    for (qsizetype index = first; index <= last; ++index)
        sum += m_windowPower[index];
    // Powers are averaged before the conversion, because a mean of decibel values is not the level
    // of the mean power.
    m_reading = AudioLevelMeter::decibels(sum / double(last - first + 1));
}

// All valid channels share one reading, as only the first was measured. The value is as old as the
// last updateMeters() call.
float AudioPlayer::averagePower(int channel) const
{
    if (!m_meteringEnabled || channel < 0 || channel >= m_channels)
        return AudioLevelMeter::silenceFloor;
    return m_reading;
}

} // namespace quorvel
