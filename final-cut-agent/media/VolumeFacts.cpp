/*
 * Finds the mounted volume that holds a path and describes it by root, name and whether it is
 * internal. parseMountInfo turns the kernel's text into mounts once, when a VolumeTable is made;
 * volumeFor then picks the deepest mount above the resolved path. The removable and label lookups
 * are stored with the table and called at each volumeFor, so the mounts are a snapshot while those
 * two facts are read afresh. Unreadable system files lead to missing or default facts, not to
 * errors.
 */
#include "final-cut-agent/media/VolumeFacts.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::VolumeFacts {

namespace {

// Decodes the escapes "\040" (octal, the mount table) or "\x20" (hexadecimal, udev's label
// links) that stand for characters a field cannot hold.
QString unescaped(const QByteArray &field, bool hexadecimal)
{
    const qsizetype digits = hexadecimal ? 2 : 3;
    const qsizetype prefix = hexadecimal ? 2 : 1;
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // In hexadecimal mode a backslash counts only before an "x"; in octal mode the digits
        // follow it directly.
        const bool escape = field[i] == '\\' && (!hexadecimal || field.mid(i + 1, 1) == "x");
        if (escape && i + prefix + digits <= field.size()) {
            bool ok = false;
            const int value = field.mid(i + prefix, digits).toInt(&ok, hexadecimal ? 16 : 8);
            // Three octal digits can reach 511, which does not fit a byte; such a sequence is kept
            // as plain text.
            if (ok && value < 256) {
                bytes.append(char(value));
                // The loop's own increment takes the last step: for "\040" this adds 3 and ++i
                // moves past the final digit.
                i += prefix + digits - 1;
                continue;
            }
        }
        bytes.append(field[i]);
    }
    // Decoding waits until all bytes are gathered, because one character may be spelled as several
    // escapes, as in "\xc3\xa9".
    return QFile::decodeName(bytes);
}

bool isAtOrBelowMountPoint(const QString &path, const QString &folder)
{
    // The added slash keeps "/mnt" from claiming "/mnt2/a". The root already ends in one, and "//"
    // would match nothing.
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

bool isRemovableDevice(const QString &deviceNumber)
{
    // A partition's own folder has no "removable" file; its disk, one level up, does.
    const QString device = QStringLiteral("/sys/dev/block/") + deviceNumber;
    for (const QString &candidate : {device + QStringLiteral("/removable"), device + QStringLiteral("/../removable")}) {
        // A missing file is expected for partitions, so a failed read moves on to the next
        // candidate. If neither says "1", the device counts as not removable.
        try {
            if (BoundedFile::read(candidate, 16).trimmed() == "1")
                return true;
        } catch (const std::exception &) {
        }
    }
    return false;
}

std::optional<QString> diskLabel(const Mount &mount)
{
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    // Sources outside /dev, such as network shares or tmpfs, have no entry to find among the label
    // links.
    if (!mount.source.startsWith(QLatin1String("/dev/")) || !labels.exists())
        return std::nullopt;
    // Both sides are resolved before comparing, since the label entries are links and the mount
    // source can be one too, as with /dev/mapper names.
    const QString device = Paths::resolved(mount.source);
    // QDir::System is needed because the links lead to block devices, which QDir::Files alone
    // leaves out.
    for (const QFileInfo &link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (Paths::resolved(link.filePath()) == device)
            return unescaped(QFile::encodeName(link.fileName()), true);
    return std::nullopt;
}

} // namespace

std::vector<Mount> parseMountInfo(const QByteArray &mountInfo)
{
    std::vector<Mount> mounts;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A varying number of optional fields stands before the "-", so the source is counted from
        // there. In "29 1 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" the separator is field 7
        // and the source field 9. Six fixed fields come first, hence the minimum of 6.
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size())
            continue;
        mounts.push_back({QString::fromLatin1(fields[2]), unescaped(fields[4], false), unescaped(fields[separator + 2], false)});
    }
    return mounts;
}

VolumeTable VolumeTable::current()
{
    QByteArray text;
    // If the table cannot be read the text stays empty, giving a table without mounts, for which
    // volumeFor finds no volume.
    try {
        text = BoundedFile::read(QStringLiteral("/proc/self/mountinfo"), 16 * BoundedFile::mebibyte);
    } catch (const std::exception &) {
    }
    return fromMountInfo(text, isRemovableDevice, diskLabel);
}

VolumeTable VolumeTable::fromMountInfo(const QByteArray &mountInfo, RemovableCheck removable, LabelLookup label)
{
    VolumeTable table;
    table.m_mounts = parseMountInfo(mountInfo);
    table.m_removable = std::move(removable);
    table.m_label = std::move(label);
    return table;
}

std::optional<Volume> VolumeTable::volumeFor(const QString &path) const
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // Mount points are physical paths, so links must be followed first; a link in a home folder
    // may lead to another volume.
    const QString physical = Paths::resolved(Paths::standardized(path));
    // The last of the longest mount points wins: a later mount over the same folder hides the
    // earlier one.
    const Mount *holder = nullptr;
    for (const Mount &mount : m_mounts)
        if (isAtOrBelowMountPoint(physical, mount.mountPoint) && (!holder || mount.mountPoint.size() >= holder->mountPoint.size()))
            holder = &mount;
    if (!holder)
        return std::nullopt;
    Volume volume;
    volume.rootPath = holder->mountPoint;
    const bool mountedAsExternal = holder->mountPoint != QLatin1String("/")
        && (isAtOrBelowMountPoint(holder->mountPoint, QStringLiteral("/media")) || isAtOrBelowMountPoint(holder->mountPoint, QStringLiteral("/run/media"))
            || isAtOrBelowMountPoint(holder->mountPoint, QStringLiteral("/mnt")));
    // The device is queried only when the mount point has not already settled the matter. An empty
    // removable check counts as not removable.
    volume.isInternal = !(mountedAsExternal || (m_removable && m_removable(holder->deviceNumber)));
    volume.name = m_label ? m_label(*holder) : std::nullopt;
    if (!volume.name)
        volume.name = QFileInfo(holder->mountPoint).fileName();
    return volume;
}

} // namespace quorvel::VolumeFacts
