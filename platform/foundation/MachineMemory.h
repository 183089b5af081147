#pragma once

#include <QString>

#include <optional>

// What this machine can hold. Work whose size outside input decides (a document, a project's
// text) is refused in words only when it would take more memory than the machine has, never at a
// round number of our own.
namespace quorvel::MachineMemory {

// The machine's physical memory in bytes, as the system reports it; 16 GiB when it does not.
qint64 physicalBytes();

// The size in the units a reader expects: "23.4 GB", "512.0 MB" (decimal point, whatever the
// locale).
QString describe(qint64 bytes);

// The figure physicalBytes() answers from now on, or the machine's own again with none: for
// tests of what is refused on a machine of another size.
void setPhysicalBytesForTesting(std::optional<qint64> bytes);

} // namespace quorvel::MachineMemory
