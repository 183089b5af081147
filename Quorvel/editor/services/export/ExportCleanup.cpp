#include "Quorvel/editor/services/export/ExportCleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

#include <csignal>
#include <unistd.h>

namespace quorvel::ExportCleanup {

namespace {

constexpr auto ownerFileName = ".owner";

// Field 22 of /proc/<pid>/stat, the process's start in clock ticks since boot; none when the
// process is gone.
std::optional<qulonglong> processStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.read(4096);
    // The command name may hold spaces and parentheses: the fields follow its last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: state is field 3, so the start time (field 22) is at index 19.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

} // namespace

void markOwned(const QString &folder)
{
    const qint64 pid = ::getpid();
    QFile owner(folder + QLatin1Char('/') + QLatin1String(ownerFileName));
    if (owner.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        owner.write(QByteArray::number(pid) + ' ' + QByteArray::number(processStart(pid).value_or(0)) + '\n');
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
        const std::optional<qulonglong> running = processStart(pid);
        if (running && *running == start)
            continue; // its run goes on
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

void endWithParent(SpawnOptions &options)
{
    static const QString setpriv = [] {
        for (const char *candidate : {"/usr/bin/setpriv", "/bin/setpriv"})
            if (::access(candidate, X_OK) == 0)
                return QString::fromLatin1(candidate);
        return QString();
    }();
    // A program that is not there is left to fail to start, as it would without the wrapper.
    const bool found = options.program.contains(u'/') ? QFileInfo(options.program).isExecutable()
                                                      : !QStandardPaths::findExecutable(options.program).isEmpty();
    if (setpriv.isEmpty() || !found)
        return;
    options.arguments = QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--"), options.program}
                        + options.arguments;
    options.program = setpriv;
}

} // namespace quorvel::ExportCleanup
