/*
 * Turns a process's memory map into a list of library file names and filters such a list by name
 * prefix. Both functions keep the order in which the names first appear.
 */
#include "tests/testkit/MappedLibraries.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quorvel::testing {

QStringList mappedLibraries(pid_t pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> seen;
    QStringList names;
    // "<range> <perms> <offset> <dev> <inode>   <path>": the path is the sixth field.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Anonymous mappings have fewer than six fields, and entries such as [heap] lack the
        // leading slash. The size test comes first because at(5) needs six fields.
        if (fields.size() < 6 || !fields.at(5).startsWith('/'))
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(fields.at(5))).fileName();
        if (name.contains(QLatin1String(".so")) && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

QStringList librariesNamed(const QStringList &libraries, const QStringList &prefixes)
{
    QStringList found;
    for (const QString &library : libraries) {
        for (const QString &prefix : prefixes) {
            if (library.startsWith(prefix)) {
                found.append(library);
                // Stops at the first match, so a library fitting two prefixes is listed once.
                break;
            }
        }
    }
    return found;
}

} // namespace quorvel::testing
