#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace quorvel::testing {

// The file names of the shared objects a live process has mapped ("libdlib.so.19.24.0"), each
// once, from /proc/<pid>/maps; empty when the process is gone.
QStringList mappedLibraries(pid_t pid);

// Those of `libraries` whose name starts with one of `prefixes` ("libavcodec", "libQt6Gui").
QStringList librariesNamed(const QStringList &libraries, const QStringList &prefixes);

} // namespace quorvel::testing
