/*
 * Reports the machine's memory, or a figure set by tests, and puts byte counts into words.
 */
#include "platform/foundation/MachineMemory.h"

#include <atomic>

#include <unistd.h>

namespace quorvel::MachineMemory {

namespace {

// Zero means that no test figure is set.
std::atomic<qint64> physicalBytesForTesting{0};

} // namespace

qint64 physicalBytes()
{
    if (const qint64 testing = physicalBytesForTesting.load(); testing > 0)
        return testing;
    // sysconf answers -1 when it cannot tell, so both factors must be positive before they are
    // multiplied.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : qint64(16) << 30;
}

QString describe(qint64 bytes)
{
    constexpr double mebibyte = 1024.0 * 1024.0;
    constexpr double gibibyte = 1024.0 * mebibyte;
    // The unit is chosen before rounding: one byte under 1 GiB reads "1024.0 MB".
    if (bytes >= qint64(gibibyte))
        return QString::number(double(bytes) / gibibyte, 'f', 1) + QStringLiteral(" GB");
    return QString::number(double(bytes) / mebibyte, 'f', 1) + QStringLiteral(" MB");
}

void setPhysicalBytesForTesting(std::optional<qint64> bytes)
{
    physicalBytesForTesting = bytes.value_or(0);
}

} // namespace quorvel::MachineMemory
