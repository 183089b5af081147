/*
 * A background thread polls two pipes and an eventfd. Each chunk it reads is appended to a
 * diagnostics file, decoded and perhaps logged, and standard-error text is also queued in a state
 * block shared with the owner's thread. The first text in an empty queue posts one delivery to the
 * owner's event loop, and that delivery takes the whole queue. Both ways of stopping set a stop
 * request, wake the poll and join the thread. finish() then delivers the rest itself, while the
 * destructor closes the queue so that a delivery still posted does nothing.
 */
#include "shared/opencode/OpenCodeServerOutput.h"

#include "shared/opencode/OpenCodeDiagnostics.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include <QMetaObject>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

// What one wake-up of the reader asks for.
enum class Stop : int { none, now, afterDraining };

// The most chunks read from each pipe once the server has exited: a process the server left
// behind may keep writing, and the exit must not wait on it.
constexpr int kDrainRounds = 64;

} // namespace

// Held by the reader object and by every posted delivery, so a delivery that runs after the
// destructor still finds valid memory. The mutex guards pending, deliveryPosted and closed;
// stderrText and owner are set before the thread starts and stay unchanged.
struct OpenCodeServerOutput::Shared {
    std::mutex mutex;
    QStringList pending;
    bool deliveryPosted = false;
    bool closed = false;
    std::atomic<Stop> stop{Stop::none};
    std::function<void(const QString &)> stderrText;
    QObject *owner = nullptr;

    // On the owner's thread: hands over what the reader queued.
    static void deliver(const std::shared_ptr<Shared> &shared)
    {
        QStringList texts;
        {
            const std::lock_guard lock(shared->mutex);
            // Cleared under the lock that also empties the queue, so a text queued after this
            // point posts a delivery of its own.
            shared->deliveryPosted = false;
            if (shared->closed)
                return;
            texts.swap(shared->pending);
        }
        // Outside the lock, so a slow callback does not hold up the reader.
        for (const QString &text : std::as_const(texts))
            shared->stderrText(text);
    }
};

OpenCodeServerOutput::OpenCodeServerOutput(Streams streams, QObject *owner,
                                           std::function<void(const QString &)> stderrText)
    : m_streams(std::move(streams)), m_shared(std::make_shared<Shared>())
{
    m_shared->stderrText = std::move(stderrText);
    m_shared->owner = owner;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run() uses the streams, the shared state and the eventfd without a
    // lock.
    m_thread = std::thread([this] { run(); });
}

OpenCodeServerOutput::~OpenCodeServerOutput()
{
    stopThread(false);
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

std::optional<QString> OpenCodeServerOutput::utf8Text(const QByteArray &bytes)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

void OpenCodeServerOutput::finish()
{
    stopThread(true);
    // The thread is joined by now, so nothing more is queued. This runs the callback directly and
    // therefore belongs on the owner's thread; a delivery posted earlier then finds an empty
    // queue.
    Shared::deliver(m_shared);
}

void OpenCodeServerOutput::stopThread(bool drain)
{
    // Lets the destructor follow finish(): the thread is already joined and there is nothing left
    // to stop.
    if (!m_thread.joinable())
        return;
    // Stored before the wake-up, so the woken reader finds the request.
    m_shared->stop = drain ? Stop::afterDraining : Stop::now;
    const eventfd_t one = 1;
    if (m_wake >= 0)
        (void)::eventfd_write(m_wake, one);
    m_thread.join();
}

void OpenCodeServerOutput::run()
{
    pollfd fds[3] = {{m_streams.stdoutFd, POLLIN, 0}, {m_streams.stderrFd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    const auto readOne = [&](int index) {
        const Read got = readChunk(fds[index].fd, index == 1);
        if (got == Read::ended)
            fds[index].fd = -1; // poll passes over it from now on
        return got;
    };
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_shared->stop != Stop::none)
            break;
        for (int index = 0; index < 2; ++index) {
            // A hang-up is read too: the pipe may still hold data, and read() returns 0 once that
            // is used up.
            if (fds[index].fd >= 0 && (fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
                (void)readOne(index);
        }
    }
    if (m_shared->stop != Stop::afterDraining)
        return;
    for (int index = 0; index < 2; ++index) {
        // At most 64 reads of 65536 bytes, which is 4 MiB for each pipe.
        for (int round = 0; round < kDrainRounds && fds[index].fd >= 0; ++round) {
            if (readOne(index) != Read::data)
                break;
        }
    }
}

OpenCodeServerOutput::Read OpenCodeServerOutput::readChunk(int fd, bool standardError)
{
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0)
        return Read::ended;
    if (got < 0)
        return errno == EAGAIN || errno == EINTR ? Read::nothingNow : Read::ended;
    const QByteArray data(buffer, got);
    // Written before decoding, so bytes that are not UTF-8 still reach the diagnostics file.
    OpenCodeDiagnostics::appendData(data, standardError ? m_streams.stderrDiagnosticPath : m_streams.stdoutDiagnosticPath);
    const std::optional<QString> text = utf8Text(data);
    if (!text)
        return Read::data;
    QString prefix = standardError ? QStringLiteral("[OpenCode stderr]") : QStringLiteral("[OpenCode stdout]");
    if (m_streams.verbose)
        prefix += QStringLiteral("[GPT]");
    if (m_streams.writesLog)
        OpenCodeLogLine::info(prefix + u' ' + *text);
    if (!standardError)
        return Read::data;
    bool post = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->pending.append(*text);
        // exchange returns the old flag: the first text gets false and posts, and a second one
        // queued before the delivery runs gets true and does not.
        post = !std::exchange(m_shared->deliveryPosted, true);
    }
    if (post)
        QMetaObject::invokeMethod(m_shared->owner, [shared = m_shared] { Shared::deliver(shared); }, Qt::QueuedConnection);
    return Read::data;
}

} // namespace quorvel
