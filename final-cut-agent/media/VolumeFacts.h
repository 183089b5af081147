#pragma once

// Facts about the volume that holds a file, from the kernel's mount table: whether it is
// internal, where it is mounted and its name. A volume counts as external when it is mounted
// below /media, /run/media or /mnt (where desktops and administrators mount removable and
// network disks) or when its block device is removable; its name is the file system label,
// else the mount point's last component.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel::VolumeFacts {

struct Volume {
    bool isInternal = true;
    QString rootPath;
    std::optional<QString> name;
};

struct Mount {
    QString deviceNumber; // "major:minor"
    QString mountPoint;
    QString source;       // the mounted device or remote, as the mount table names it
};

class VolumeTable {
public:
    // Whether the block device "major:minor" is removable.
    using RemovableCheck = std::function<bool(const QString &deviceNumber)>;
    // The label of a mount's file system, when it has one.
    using LabelLookup = std::function<std::optional<QString>(const Mount &mount)>;

    // The mount table of this process (/proc/self/mountinfo), the removable flags of /sys and
    // the labels of /dev/disk/by-label.
    static VolumeTable current();
    // From mountinfo text (tests inject their own).
    static VolumeTable fromMountInfo(const QByteArray &mountInfo, RemovableCheck removable, LabelLookup label);

    // The volume holding path (links followed); absent when the path does not exist.
    std::optional<Volume> volumeFor(const QString &path) const;

    const std::vector<Mount> &mounts() const { return m_mounts; }

private:
    std::vector<Mount> m_mounts;
    RemovableCheck m_removable;
    LabelLookup m_label;
};

// The mount table's fields, with its octal escapes ("\040" for a space) decoded. Lines that do
// not parse are left out.
std::vector<Mount> parseMountInfo(const QByteArray &mountInfo);

} // namespace quorvel::VolumeFacts
