#pragma once

#include "platform/foundation/Coding.h"

#include <QHash>

#include <optional>

#include <sys/types.h>

namespace quorvel {

// What the operating system reports about one process's memory, in bytes.
class SystemDetectorService {
public:
    SystemDetectorService() = delete;

    struct ProcessMemorySnapshot {
        std::optional<quint64> physicalFootprintBytes;
        quint64 residentBytes = 0;
        quint64 virtualBytes = 0;
        std::optional<quint64> residentPeakBytes;

        template <class C>
        void code(C &c)
        {
            c.optional("physicalFootprintBytes", physicalFootprintBytes);
            c.required("residentBytes", residentBytes);
            c.required("virtualBytes", virtualBytes);
            c.optional("residentPeakBytes", residentPeakBytes);
        }
        bool operator==(const ProcessMemorySnapshot &) const = default;
    };

    // Figures of a live process; absent for a pid of 0 or below, a process that has ended (a
    // zombie included) or one whose figures cannot be read. The peak is always absent here.
    static std::optional<ProcessMemorySnapshot> processMemorySnapshot(pid_t pid);

    // The figures of /proc/<pid>/status text; absent without resident and virtual sizes.
    static std::optional<ProcessMemorySnapshot> snapshotFromStatus(const QByteArray &statusText);
};

size_t qHash(const SystemDetectorService::ProcessMemorySnapshot &snapshot, size_t seed = 0);

} // namespace quorvel
