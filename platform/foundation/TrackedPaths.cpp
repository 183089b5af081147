#include "platform/foundation/TrackedPaths.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

std::mutex &trackedMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList &trackedPaths()
{
    static QStringList paths;
    return paths;
}

// The program's own work may be unwinding and removing the same folder at the same time. A
// removal that finds an entry already gone leaves the folder itself in place, so both could miss
// it: the folder is gone over again, for a bounded time, until it is gone.
void removeFolderWhileOthersMayToo(const QString &path)
{
    constexpr int passes = 50;
    for (int pass = 0; pass < passes && QFileInfo::exists(path); ++pass) {
        if (QDir(path).removeRecursively())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

constexpr auto journalPrefix = ".tracked-paths-";
// A journal this much larger is none of ours; its paths are left alone.
constexpr qint64 maxJournalBytes = 4 * 1024 * 1024;
// A journal is made and locked in two steps: an empty one younger than this may be a live one.
constexpr auto journalGrace = std::chrono::seconds(60);

class Journal;
Journal &journal();

// This process's journal, opened at the first tracked path and held (with its lock) until the
// process ends. "+<path>" when a path is tracked, "-<path>" when it is let go, one a line.
class Journal {
public:
    void append(char sign, const QString &path)
    {
        if (!m_opened)
            open();
        if (m_fd < 0)
            return;
        m_staged = m_staged || sign == '?';
        (void)PosixIO::writeAll(m_fd, sign + QFile::encodeName(path) + '\n');
    }

    // A process that ends by itself, or removes what it tracks as a signal ends it, leaves no
    // journal behind, unless it staged files.
    void discard()
    {
        if (m_fd < 0)
            return;
        // Staged files are decided on by the next open of their folder, however this one ends.
        if (m_staged) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        ::unlink(m_path.constData());
        ::close(m_fd);
        m_fd = -1;
        // The root goes with its last journal (rmdir refuses while another is in it), so that a
        // run leaves nothing in the temporary folder.
        ::rmdir(m_root.constData());
    }

private:
    void open()
    {
        m_opened = true;
        // Twice: another process may remove the root, emptied, between its making and our file.
        for (int attempt = 0; attempt < 2 && m_fd < 0; ++attempt) {
            try {
                m_root = QFile::encodeName(Paths::runJournalRoot());
            } catch (const std::exception &) {
                return; // no safe root: a kill then leaves what a signal would have removed
            }
            m_path = m_root + '/' + journalPrefix + "XXXXXX";
            m_fd = ::mkostemp(m_path.data(), O_CLOEXEC | O_APPEND);
        }
        if (m_fd < 0)
            return;
        ::flock(m_fd, LOCK_EX);
        std::atexit([] {
            const std::lock_guard lock(trackedMutex());
            journal().discard();
        });
    }

    bool m_opened = false;
    bool m_staged = false;
    QByteArray m_root;
    QByteArray m_path;
    int m_fd = -1; // open while the process lives: its lock tells others this one still does
};

Journal &journal()
{
    static Journal *const made = new Journal; // outlives every static that tracks a path
    return *made;
}

void removeTrackedItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        removeFolderWhileOthersMayToo(path);
    else
        QFile::remove(path);
}

// What a journal's complete lines still name: the tracked paths ("+"), and the staged files
// ("?") that a later open of their folder decides on.
struct JournalEntries {
    QStringList tracked;
    QStringList staged;
};

JournalEntries journalEntries(const QByteArray &text)
{
    JournalEntries entries;
    const QList<QByteArray> lines = text.split('\n');
    // The last piece is what followed the last line break: a line a kill cut short, or nothing.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.size() < 2)
            continue;
        const QString path = QFile::decodeName(line.mid(1));
        if (line[0] == '+')
            entries.tracked.append(path);
        else if (line[0] == '?')
            entries.staged.append(path);
        else if (line[0] == '-')
            entries.tracked.removeOne(path);
    }
    return entries;
}

bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// The journal at `path` when its process is gone: its tracked paths are removed; of its staged
// files, those in `stagingFolder` are removed unless `stillUsed` says a record refers to them, and
// the others wait, in the journal, for the open of their own folder. The journal goes once it
// names nothing more.
int removeLeftoversOf(const QString &path, const QString &stagingFolder,
                      const std::function<bool(const QString &)> &stillUsed)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || info.st_size > maxJournalBytes || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return 0;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    if (info.st_size == 0 && std::chrono::system_clock::now() - changed < journalGrace)
        return 0;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return 0;
    const JournalEntries entries = journalEntries(file.read(maxJournalBytes));
    int removed = 0;
    for (const QString &tracked : entries.tracked) {
        removeTrackedItem(tracked);
        ++removed;
    }
    QByteArray waiting;
    for (const QString &staged : entries.staged) {
        if (!isInside(staged, stagingFolder)) {
            waiting += '?' + QFile::encodeName(staged) + '\n';
        } else if (QFileInfo(staged).isFile() && !QFileInfo(staged).isSymLink() && !stillUsed(staged)) {
            QFile::remove(staged);
            ++removed;
        }
    }
    if (waiting.isEmpty()) {
        QFile::remove(path);
    } else if (::ftruncate(fd.get(), 0) == 0 && ::lseek(fd.get(), 0, SEEK_SET) == 0) {
        (void)PosixIO::writeAll(fd.get(), waiting); // the read left the offset at the old end
    }
    return removed;
}

int removeLeftoversOfGoneRunsIn(const QString &stagingFolder, const std::function<bool(const QString &)> &stillUsed)
{
    QString root;
    try {
        root = Paths::runJournalRoot();
    } catch (const std::exception &) {
        return 0; // an unsafe root holds no journal of ours
    }
    int removed = 0;
    const QStringList journals =
        QDir(root).entryList({QLatin1String(journalPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : journals)
        removed += removeLeftoversOf(QDir(root).filePath(name), stagingFolder, stillUsed);
    ::rmdir(QFile::encodeName(root).constData()); // refused while a journal is in it
    return removed;
}

} // namespace

TrackedPath::TrackedPath(QString path)
{
    reset(path);
}

TrackedPath::~TrackedPath()
{
    reset(QString());
}

void TrackedPath::reset(const QString &path)
{
    const std::lock_guard lock(trackedMutex());
    if (!m_path.isEmpty()) {
        trackedPaths().removeOne(m_path);
        journal().append('-', m_path);
    }
    m_path = path;
    if (!m_path.isEmpty()) {
        trackedPaths().append(m_path);
        journal().append('+', m_path);
    }
}

void TrackedPath::removeAll()
{
    QStringList paths;
    {
        const std::lock_guard lock(trackedMutex());
        paths = trackedPaths();
    }
    for (const QString &path : paths)
        removeTrackedItem(path);
    const std::lock_guard lock(trackedMutex());
    journal().discard();
}

int TrackedPath::removeLeftoversOfGoneRuns()
{
    return removeLeftoversOfGoneRunsIn(QString(), {});
}

void TrackedPath::stage(const QString &file)
{
    const std::lock_guard lock(trackedMutex());
    journal().append('?', file);
}

int TrackedPath::removeStagedLeftoversOfGoneRuns(const QString &stagingFolder,
                                                 const std::function<bool(const QString &file)> &stillUsed)
{
    return removeLeftoversOfGoneRunsIn(QDir::cleanPath(stagingFolder), stillUsed);
}

} // namespace quorvel
