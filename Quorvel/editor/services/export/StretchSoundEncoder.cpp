#include "Quorvel/editor/services/export/StretchSoundEncoder.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace quorvel {

namespace {

// How much of a part is read and written at a time: a stretch of a long clip holds hours of PCM.
constexpr std::size_t chunkSize = 256 * 1024;

// How often a part its stretch is still writing is read for what was added.
constexpr auto growthPoll = std::chrono::milliseconds(10);

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false; // FFmpeg has gone (EPIPE): its status tells why
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

StretchSoundEncoder::StretchSoundEncoder(const QString &ffmpeg, const QStringList &arguments, const QString &folder, QStringList parts)
    : m_parts(std::move(parts)), m_reportPath(QDir(folder).filePath(QStringLiteral("sound-report.txt"))),
      m_written(std::size_t(m_parts.size()))
{
    const UniqueFd report(::open(QFile::encodeName(m_reportPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!report.isValid())
        throw ProcessError(ProcessError::Case::systemCallFailed, m_reportPath, errno);
    m_child = startFFmpegProcess(ffmpeg, arguments, folder, report.get());
    m_feeder = std::thread([this] { feed(); });
}

StretchSoundEncoder::~StretchSoundEncoder()
{
    if (m_feeder.joinable())
        abandon();
}

void StretchSoundEncoder::partWritten(std::size_t index)
{
    {
        const std::lock_guard lock(m_mutex);
        if (index < m_written.size())
            m_written[index] = true;
    }
    m_changed.notify_all();
}

FFmpegProcessResult StretchSoundEncoder::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
    m_feeder.join();
    const ExitStatus exit = m_child->waitForExit();
    FFmpegProcessResult result;
    result.status = exit.isExit() ? exit.code : 128 + exit.code;
    QFile report(m_reportPath);
    if (report.open(QIODevice::ReadOnly)) {
        result.standardErrorData = report.readAll();
        result.standardError = Text::strictUtf8(result.standardErrorData).value_or(QString::fromLatin1(result.standardErrorData));
    }
    // FFmpeg ends well on an input that ended early: sound that never reached it is a failure.
    if (result.status == 0 && m_unfedPart) {
        result.status = 1;
        result.standardError += QStringLiteral("\nThe sound of %1 could not be read").arg(*m_unfedPart);
    }
    return result;
}

void StretchSoundEncoder::abandon()
{
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_changed.notify_all();
    // Ended first, so that a write it is blocked in fails at once.
    m_child->terminateTree(std::chrono::milliseconds(500));
    if (m_feeder.joinable())
        m_feeder.join();
    m_child->waitForExit();
}

void StretchSoundEncoder::feed()
{
    // A write to an FFmpeg that has ended fails with EPIPE on this thread instead of ending the
    // process; the signal stays pending here and goes with the thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::size_t fed = 0;
    while (fed < m_written.size() && writePart(fed))
        ++fed;
    if (fed < m_written.size())
        m_unfedPart = m_parts.at(qsizetype(fed));
    m_child->closeStdin();
}

bool StretchSoundEncoder::writePart(std::size_t index)
{
    UniqueFd part;
    std::vector<char> buffer(chunkSize);
    for (;;) {
        // Whether the stretch had ended before the file is read: if it had, the file then holds
        // all of its sound.
        bool complete = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_abandoned || (m_finished && !m_written[index]))
                return false;
            complete = m_written[index];
        }
        if (!part.isValid())
            part.reset(::open(QFile::encodeName(m_parts.at(qsizetype(index))).constData(), O_RDONLY | O_CLOEXEC));
        for (ssize_t read = 0; part.isValid() && (read = ::read(part.get(), buffer.data(), buffer.size())) != 0;) {
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0 || !writeAll(m_child->stdinFd(), buffer.data(), std::size_t(read)) || m_abandoned)
                return false;
        }
        if (complete)
            return part.isValid();
        // The stretch is still writing it (or has not created it yet): more of it soon.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, growthPoll, [&] { return m_written[index] || m_abandoned || m_finished; });
    }
}

} // namespace quorvel
