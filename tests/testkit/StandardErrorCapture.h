#pragma once

#include "platform/foundation/ProcessRole.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <functional>

#include <unistd.h>

namespace quorvel::testing {

// What the process writes to its standard error while `action` runs: the background agent's
// and the extension's log lines go there.
inline QByteArray standardErrorDuring(const std::function<void()> &action)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "(no capture file)";
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    action();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

// This process plays another deliverable until the scope ends.
class ScopedProcessRole {
public:
    explicit ScopedProcessRole(ProcessRole role) : m_before(processRole()) { setProcessRole(role); }
    ~ScopedProcessRole() { setProcessRole(m_before); }
    ScopedProcessRole(const ScopedProcessRole &) = delete;
    ScopedProcessRole &operator=(const ScopedProcessRole &) = delete;

private:
    ProcessRole m_before;
};

} // namespace quorvel::testing
