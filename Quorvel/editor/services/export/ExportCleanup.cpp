#include "Quorvel/editor/services/export/ExportCleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel::ExportCleanup {

namespace {

constexpr auto ownerFileName = ".owner";

// What /proc tells of a process: gone, running since a start time, or nothing at all, as in a
// sandbox that may not read /proc. A process is gone only when its entry is not there.
struct ProcessState {
    bool gone = false;
    std::optional<qulonglong> start; // field 22 of /proc/<pid>/stat, in clock ticks since boot
};

ProcessState processState(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT || errno == ESRCH, std::nullopt};
    QByteArray text(4096, '\0');
    const ssize_t length = ::read(fd, text.data(), std::size_t(text.size()));
    ::close(fd);
    text.truncate(std::max<ssize_t>(length, 0));
    // The command name may hold spaces and parentheses: the fields follow its last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: state is field 3, so the start time (field 22) is at index 19.
    if (fields.size() < 20)
        return {};
    bool ok = false;
    const qulonglong start = fields.at(19).toULongLong(&ok);
    return {false, ok ? std::optional(start) : std::nullopt};
}

// Whether the run that marked a folder is over. A mark without a start time (written where
// /proc could not be read) names a run that goes on while its process does; a process this
// one cannot see is never taken for gone.
bool ownerHasEnded(qint64 pid, qulonglong markedStart)
{
    const ProcessState state = processState(pid);
    if (state.gone)
        return true;
    return state.start && markedStart != 0 && *state.start != markedStart;
}

} // namespace

void markOwned(const QString &folder)
{
    const qint64 pid = ::getpid();
    QFile owner(folder + QLatin1Char('/') + QLatin1String(ownerFileName));
    if (owner.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        owner.write(QByteArray::number(pid) + ' ' + QByteArray::number(processState(pid).start.value_or(0)) + '\n');
}

int sweepStaleFolders(const QString &root, const QStringList &prefixes)
{
    QStringList filters;
    for (const QString &prefix : prefixes)
        filters << prefix + QLatin1Char('*');
    int removed = 0;
    const QFileInfoList folders = QDir(root).entryInfoList(filters, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink())
            continue;
        QFile owner(folder.absoluteFilePath() + QLatin1Char('/') + QLatin1String(ownerFileName));
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = owner.read(64).trimmed().split(' ');
        bool pidOk = false, startOk = false;
        const qint64 pid = fields.value(0).toLongLong(&pidOk);
        const qulonglong start = fields.value(1).toULongLong(&startOk);
        if (!pidOk || !startOk || pid <= 0)
            continue;
        if (!ownerHasEnded(pid, start))
            continue; // its run goes on, or nothing here can tell
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

void endWithParent(SpawnOptions &options)
{
    options.parentDeathSignal = SIGTERM;
}

} // namespace quorvel::ExportCleanup
