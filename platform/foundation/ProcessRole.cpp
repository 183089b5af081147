/*
 * Keeps this process's role in one atomic global, which reads as application until setProcessRole
 * stores another, and derives the raw name and the log style from a role.
 */
#include "platform/foundation/ProcessRole.h"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<ProcessRole> g_role{ProcessRole::application};
}

void setProcessRole(ProcessRole role)
{
    // Relaxed order covers the role value alone; it publishes no other data written before it.
    g_role.store(role, std::memory_order_relaxed);
}

ProcessRole processRole()
{
    return g_role.load(std::memory_order_relaxed);
}

QString toRaw(ProcessRole role)
{
    switch (role) {
    case ProcessRole::application: return QStringLiteral("application");
    case ProcessRole::extension: return QStringLiteral("extension");
    case ProcessRole::backgroundAgent: return QStringLiteral("backgroundAgent");
    case ProcessRole::commandLineTool: return QStringLiteral("commandLineTool");
    }
    return {};
}

bool usesTaggedLogLines(ProcessRole role)
{
    return role == ProcessRole::extension || role == ProcessRole::backgroundAgent;
}

} // namespace quorvel
