#pragma once

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include <unistd.h>

namespace quorvel::testing {

// What the process holds resident now; 0 once it is gone.
inline std::uint64_t residentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    return statm.open(QIODevice::ReadOnly) ? statm.readLine().split(' ').value(1).toULongLong() * std::uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// The most the process held resident while `work` ran (and before it), looked at as often as a
// thread of its own can.
template <typename Work>
std::uint64_t mostResidentWhile(qint64 pid, Work work)
{
    std::atomic<bool> working{true};
    std::atomic<std::uint64_t> most{residentBytes(pid)};
    std::thread watching([&] {
        while (working)
            most = std::max<std::uint64_t>(most, residentBytes(pid));
    });
    // Stopped however `work` ends: a check that throws fails its test instead of ending the
    // program, which would leave the processes it started running.
    struct Stop {
        std::atomic<bool> &working;
        std::thread &watching;
        ~Stop()
        {
            working = false;
            watching.join();
        }
    } stop{working, watching};
    work();
    return most;
}

} // namespace quorvel::testing
