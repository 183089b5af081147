/*
 * Plays sound either through Qt's push-mode sink or through a simulated one that only moves a
 * played time along a clock. Both start suspended, and both derive the queue length as sound
 * written minus sound played since the last reset. The simulated sink advances only when one of
 * its methods is called, under its mutex; the Qt one asks the device and keeps locally the bytes
 * it has not taken yet.
 */
#include "platform/player/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {

constexpr qint64 kNullSinkKeptFrames = qint64(AudioOutput::sampleRate) * 600;
constexpr double kBytesPerSecond = double(AudioOutput::sampleRate) * AudioOutput::channels * sizeof(qint16);

} // namespace

NullAudioSink::NullAudioSink(std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : Clock::shared())
{
}

// Callers hold m_mutex, which is not recursive, so it is not locked here. It must run before
// m_running or m_written changes, so that the time passed is counted under the old state: with 1 s
// written and 1.5 s passed, played stops at 1, and 0.5 s written then is queued in full.
void NullAudioSink::catchUp() const
{
    const Clock::TimePoint now = m_clock->now();
    if (m_running)
        m_played = std::min(m_written, m_played + std::chrono::duration<double>(now - m_lastUpdate).count());
    // Moved on while suspended too, or the pause would count as played after a resume.
    m_lastUpdate = now;
}

void NullAudioSink::resume()
{
    std::lock_guard lock(m_mutex);
    catchUp();
    m_running = true;
}

void NullAudioSink::suspend()
{
    std::lock_guard lock(m_mutex);
    catchUp();
    m_running = false;
}

void NullAudioSink::reset()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_played = 0;
    m_written = 0;
    m_lastUpdate = m_clock->now();
}

void NullAudioSink::write(const std::vector<qint16> &samples)
{
    std::lock_guard lock(m_mutex);
    catchUp();
    const qint64 frames = qint64(samples.size()) / channels;
    // With room for one more frame, a write of 480 keeps one, yet all 480 count as received and
    // written.
    const qint64 room = std::max<qint64>(0, kNullSinkKeptFrames - qint64(m_received.size()) / channels);
    const qint64 kept = std::min(frames, room);
    m_received.insert(m_received.end(), samples.begin(), samples.begin() + kept * channels);
    m_receivedFrames += frames;
    m_written += double(frames) / sampleRate;
}

double NullAudioSink::playedSeconds() const
{
    std::lock_guard lock(m_mutex);
    catchUp();
    return m_played;
}

double NullAudioSink::queuedSeconds() const
{
    std::lock_guard lock(m_mutex);
    catchUp();
    return std::max(0.0, m_written - m_played);
}

std::vector<qint16> NullAudioSink::receivedSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

qint64 NullAudioSink::receivedFrameCount() const
{
    std::lock_guard lock(m_mutex);
    return m_receivedFrames;
}

std::unique_ptr<QtAudioSinkOutput> QtAudioSinkOutput::make()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return nullptr;
    std::unique_ptr<QtAudioSinkOutput> output(new QtAudioSinkOutput());
    output->m_sink = std::make_unique<QAudioSink>(device, format);
    output->open();
    // The sink gave no device to write to, so the caller gets null.
    if (!output->m_device)
        return nullptr;
    output->m_sink->suspend();
    return output;
}

QtAudioSinkOutput::~QtAudioSinkOutput()
{
    if (m_sink)
        m_sink->stop();
}

void QtAudioSinkOutput::open()
{
    // Each start hands out a new device and restarts processedUSecs, so the byte counts restart
    // with it.
    m_device = m_sink->start();
    m_bytesWritten = 0;
    m_pending.clear();
}

void QtAudioSinkOutput::resume()
{
    m_running = true;
    m_sink->resume();
}

void QtAudioSinkOutput::suspend()
{
    m_running = false;
    m_sink->suspend();
}

void QtAudioSinkOutput::reset()
{
    m_sink->stop();
    open();
    m_sink->suspend();
    m_running = false;
}

void QtAudioSinkOutput::write(const std::vector<qint16> &samples)
{
    const auto *bytes = reinterpret_cast<const char *>(samples.data());
    // Appended behind bytes left from earlier writes, which keeps the samples in order when the
    // device takes only part.
    m_pending.insert(m_pending.end(), bytes, bytes + samples.size() * sizeof(qint16));
    if (!m_device)
        return;
    const qint64 written = m_device->write(m_pending.data(), qint64(m_pending.size()));
    if (written > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + written);
        m_bytesWritten += written;
    }
}

double QtAudioSinkOutput::playedSeconds() const
{
    return double(m_sink->processedUSecs()) / 1e6;
}

double QtAudioSinkOutput::queuedSeconds() const
{
    // At 192000 bytes a second, 96000 written and 96000 pending with 0.25 s played leave 0.75 s.
    return std::max(0.0, double(m_bytesWritten + qint64(m_pending.size())) / kBytesPerSecond - playedSeconds());
}

std::unique_ptr<AudioOutput> makeDefaultAudioOutput(std::shared_ptr<Clock> clock)
{
    if (auto device = QtAudioSinkOutput::make())
        return device;
    return std::make_unique<NullAudioSink>(std::move(clock));
}

} // namespace quorvel
