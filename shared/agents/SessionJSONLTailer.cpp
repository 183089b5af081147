/*
 * Follows a growing file with inotify and turns the appended bytes into lines for a callback.
 * Other threads only queue steps under a lock and write to an eventfd; one detached worker polls
 * that eventfd together with the file watch, so attaching, reading and stopping run one after
 * another and the file state needs no lock. Bytes go from readStep through pendingPartialLine to
 * splitLines, which hands over whole lines and keeps the tail. Each ending the worker reports goes
 * through stopStep, which flushes that tail and calls onStop once.
 */
#include "shared/agents/SessionJSONLTailer.h"

#include "platform/foundation/PosixIO.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"

#include <QByteArray>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

// Shared by the owner and the worker thread, which holds its own shared_ptr, so the state outlives
// the owner until run() returns.
struct SessionJSONLTailer::Impl : std::enable_shared_from_this<Impl> {
    QString filePath;
    Configuration configuration;
    LineCallback onLine;
    StopCallback onStop;

    // Queue of steps, woken through the eventfd so the thread can also wait for file events.
    std::mutex lock;
    std::deque<std::function<void()>> steps;
    bool quitting = false;
    // Non-blocking, so neither side can hang on it; several wakes before a read merge into one
    // counter value.
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::thread::id workerId;

    // Touched only on the worker thread.
    UniqueFd fileDescriptor;
    UniqueFd watch;
    // Offset of the first byte not read yet; readStep seeks to it before every read.
    quint64 lastReadOffset = 0;
    // Bytes after the last line feed. They may end in the middle of a UTF-8 character, so they are
    // kept undecoded.
    QByteArray pendingPartialLine;
    bool hasStopped = false;

    void post(std::function<void()> step)
    {
        {
            std::lock_guard guard(lock);
            steps.push_back(std::move(step));
        }
        // Signalled after the push, so the woken worker finds the step in the queue.
        signalWake();
    }

    void signalWake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    void run()
    {
        for (;;) {
            pollfd fds[2] = {{wake.get(), POLLIN, 0}, {watch.get(), POLLIN, 0}};
            // The watch exists only between attach() and stopStep(); outside that span the eventfd
            // alone is polled.
            const int count = watch.isValid() ? 2 : 1;
            if (PosixIO::retryingInterrupted([&] { return ::poll(fds, count, -1); }) < 0)
                return;
            if (fds[0].revents) {
                std::uint64_t value = 0;
                // Reading sets the counter back to zero; otherwise poll would return at once on
                // every pass.
                [[maybe_unused]] ssize_t got = ::read(wake.get(), &value, sizeof value);
                std::deque<std::function<void()>> due;
                {
                    std::lock_guard guard(lock);
                    if (quitting)
                        return;
                    // The steps run from a local queue without the lock, so a callback may call
                    // stop(), which takes the same lock in post().
                    due.swap(steps);
                }
                for (auto &step : due)
                    step();
            }
            // count dates from before the steps ran, so a watch that attach() has just made is
            // first looked at on the next pass.
            if (count == 2 && fds[1].revents)
                handleFileEvents();
        }
    }

    bool releaseWasRequested()
    {
        std::lock_guard guard(lock);
        return quitting;
    }

    void attach(bool fromBeginning)
    {
        // A stop queued ahead of this attach has already reported its outcome.
        if (hasStopped)
            return;
        const auto deadline = std::chrono::steady_clock::now()
                              + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(configuration.openRetryBudget));
        while (!fileDescriptor.isValid()) {
            fileDescriptor.reset(::open(filePath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC));
            if (fileDescriptor.isValid())
                break;
            // Checked after a failed open, so even a budget of zero makes one attempt.
            if (std::chrono::steady_clock::now() >= deadline) {
                stopStep(StopReason::fileNeverAppeared, 0);
                return;
            }
            // The wait holds the queue: a stop() asked for meanwhile runs once it ends, so a file
            // that never came is reported as such rather than as a stop. Only the owner's release
            // cuts it short, since nobody is left to hear the outcome.
            std::this_thread::sleep_for(std::chrono::duration<double>(configuration.openRetryDelay));
            if (releaseWasRequested())
                return;
        }
        // The watch comes first, so that a line appended while the offset is taken still wakes us.
        watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!watch.isValid()
            || ::inotify_add_watch(watch.get(), filePath.toLocal8Bit().constData(),
                                   IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
            stopStep(StopReason::ioError, EIO);
            return;
        }
        if (!fromBeginning) {
            const off_t end = ::lseek(fileDescriptor.get(), 0, SEEK_END);
            if (end < 0) {
                stopStep(StopReason::ioError, EIO);
                return;
            }
            // What is already there is skipped: with 500 bytes present, the first byte delivered
            // is the one at offset 500.
            lastReadOffset = static_cast<quint64>(end);
        } else {
            lastReadOffset = 0;
            // Read without waiting for an event, since inotify reports only changes made after the
            // watch was added.
            readStep();
        }
    }

    void handleFileEvents()
    {
        alignas(inotify_event) char buffer[4096];
        std::uint32_t mask = 0;
        for (;;) {
            const ssize_t count = ::read(watch.get(), buffer, sizeof buffer);
            // The non-blocking read fails once the event queue is drained.
            if (count <= 0)
                break;
            for (ssize_t offset = 0; offset < count;) {
                auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // The masks are merged, so a burst of appends leads to one readStep.
                mask |= event->mask;
                // Records vary in length: a fixed header followed by len bytes of name.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (hasStopped)
            return;
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            stopStep(StopReason::fileDisappeared, 0);
            return;
        }
        // An open file that is deleted only loses its last link (IN_ATTRIB); the inode lives on.
        if (mask & IN_ATTRIB) {
            struct stat status {};
            // A change of permissions also raises IN_ATTRIB but leaves the link count above zero,
            // so following goes on.
            if (::fstat(fileDescriptor.get(), &status) == 0 && status.st_nlink == 0) {
                stopStep(StopReason::fileDisappeared, 0);
                return;
            }
        }
        if (mask & IN_MODIFY)
            readStep();
    }

    void readStep()
    {
        if (!fileDescriptor.isValid())
            return;
        if (::lseek(fileDescriptor.get(), static_cast<off_t>(lastReadOffset), SEEK_SET) < 0) {
            lastReadOffset = 0;
            pendingPartialLine.clear();
            ::lseek(fileDescriptor.get(), 0, SEEK_SET);
        }
        constexpr qint64 bufferSize = 65536;
        char buffer[bufferSize];
        qint64 readThisStep = 0;
        // With a limit of 100000 the first pass asks for 65536 bytes and, if it gets them, the
        // second for 34464. A limit of zero or less reads nothing.
        while (configuration.maxChunkSize > 0 && readThisStep < configuration.maxChunkSize) {
            const qint64 wanted = std::min(bufferSize, configuration.maxChunkSize - readThisStep);
            const ssize_t count = PosixIO::read(fileDescriptor.get(), buffer, static_cast<size_t>(wanted));
            if (count < 0) {
                stopStep(StopReason::ioError, EIO);
                return;
            }
            if (count == 0)
                break;
            lastReadOffset += static_cast<quint64>(count);
            readThisStep += count;
            pendingPartialLine.append(buffer, count);
        }
        splitLines();
    }

    void splitLines()
    {
        const qsizetype lastNewline = pendingPartialLine.lastIndexOf('\n');
        if (lastNewline < 0)
            return;
        // With "ab\ncd\nef" the last line feed is at index 5: "ab" and "cd" are handed over and
        // "ef" waits. Cutting at a line feed never splits a UTF-8 character.
        const QByteArray complete = pendingPartialLine.left(lastNewline + 1);
        pendingPartialLine.remove(0, lastNewline + 1);
        for (const QByteArray &segment : complete.split('\n')) {
            // Drops blank lines and the empty segment that split() yields after the final line
            // feed.
            if (segment.isEmpty())
                continue;
            std::optional<QString> decoded = Text::strictUtf8(segment);
            // A line that is not valid UTF-8 is dropped alone; the ones after it still go out.
            if (!decoded)
                continue;
            QString line = *std::move(decoded);
            while (line.startsWith(QLatin1Char('\r')))
                line.remove(0, 1);
            while (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.isEmpty() && onLine)
                onLine(line);
        }
    }

    void stopStep(StopReason reason, int errorNumber)
    {
        if (hasStopped)
            return;
        // Makes later stops, reads and attaches do nothing, so onStop runs at most once.
        hasStopped = true;
        if (!pendingPartialLine.isEmpty()) {
            // The last line may lack its line feed; it is handed over before onStop, so that no
            // line follows the stop.
            const std::optional<QString> line = Text::strictUtf8(pendingPartialLine);
            if (line && !line->isEmpty() && onLine)
                onLine(*line);
            pendingPartialLine.clear();
        }
        watch.reset();
        fileDescriptor.reset();
        if (onStop)
            onStop(reason, errorNumber);
    }
};

SessionJSONLTailer::SessionJSONLTailer(const QString &filePath, Configuration configuration, LineCallback onLine,
                                       StopCallback onStop)
    : m_impl(std::make_shared<Impl>())
{
    // Filled in before the thread exists, so the worker reads these fields without the lock.
    m_impl->filePath = filePath;
    m_impl->configuration = configuration;
    m_impl->onLine = std::move(onLine);
    m_impl->onStop = std::move(onStop);
    std::thread worker([impl = m_impl] { impl->run(); });
    m_impl->workerId = worker.get_id();
    worker.detach();
}

SessionJSONLTailer::~SessionJSONLTailer()
{
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->quitting = true;
        m_impl->steps.clear();
    }
    // The worker holds the state itself and lets go of it when it sees the request; it is not
    // joined, because the owner may be released from one of its own callbacks.
    m_impl->signalWake();
}

void SessionJSONLTailer::start(bool fromBeginning)
{
    // A raw pointer is enough, because steps run only inside run(), whose thread owns a reference.
    // A shared_ptr stored in the queue would make the state own itself.
    m_impl->post([impl = m_impl.get(), fromBeginning] { impl->attach(fromBeginning); });
}

void SessionJSONLTailer::stop()
{
    m_impl->post([impl = m_impl.get()] { impl->stopStep(StopReason::explicitStop, 0); });
}

const QString &SessionJSONLTailer::filePath() const
{
    // Needs no lock: the path is not written after the constructor.
    return m_impl->filePath;
}

} // namespace quorvel
