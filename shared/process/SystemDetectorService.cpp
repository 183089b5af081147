#include "shared/process/SystemDetectorService.h"

#include "shared/process/ProcStatus.h"

namespace quorvel {

// Where each figure comes from here, in place of the macOS process queries:
//   proc_pidinfo(PROC_PIDTASKINFO).pti_resident_size   VmRSS of /proc/<pid>/status
//   proc_pidinfo(PROC_PIDTASKINFO).pti_virtual_size    VmSize of /proc/<pid>/status
//   proc_pid_rusage(RUSAGE_INFO_V4).ri_phys_footprint  RssAnon + VmSwap of /proc/<pid>/status: the
//       process's private anonymous memory, in RAM or swapped out, the nearest Linux figure to
//       macOS's dirty-plus-compressed footprint
std::optional<SystemDetectorService::ProcessMemorySnapshot> SystemDetectorService::processMemorySnapshot(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QByteArray> status = ProcStatus::read(pid);
    if (!status)
        return std::nullopt;
    return snapshotFromStatus(*status);
}

std::optional<SystemDetectorService::ProcessMemorySnapshot>
SystemDetectorService::snapshotFromStatus(const QByteArray &statusText)
{
    const ProcStatus status(statusText);
    const std::optional<quint64> resident = status.bytes("VmRSS");
    const std::optional<quint64> virtualSize = status.bytes("VmSize");
    // An ended process that is not yet reaped has no memory lines.
    if (!resident || !virtualSize)
        return std::nullopt;
    ProcessMemorySnapshot snapshot;
    snapshot.physicalFootprintBytes = status.footprintBytes();
    snapshot.residentBytes = *resident;
    snapshot.virtualBytes = *virtualSize;
    return snapshot;
}

size_t qHash(const SystemDetectorService::ProcessMemorySnapshot &snapshot, size_t seed)
{
    // The four fields in order; an absent figure hashes apart from every present one.
    const auto &footprint = snapshot.physicalFootprintBytes;
    const auto &peak = snapshot.residentPeakBytes;
    return qHashMulti(seed, footprint.has_value(), footprint.value_or(0), snapshot.residentBytes, snapshot.virtualBytes,
                      peak.has_value(), peak.value_or(0));
}

} // namespace quorvel
