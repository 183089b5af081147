/*
 * Hands out an object whose lifetime is the hold on idle sleep. The lock itself comes from a
 * module loaded on demand. When loading throws, the caller gets an inert object instead, so the
 * caller's code is the same whether or not the module is there.
 */
#include "platform/desktop/SystemActivity.h"

#include "platform/foundation/LoadableModule.h"

namespace quorvel {

namespace {

// Stands for an activity the system could not be told of.
class UnheldActivity final : public SystemActivity {};

} // namespace

std::unique_ptr<SystemActivity> SystemActivity::begin(const QString &reason)
{
    try {
        return SleepInhibitorService::module().inhibitIdle(systemBusAddress(), QStringLiteral("Quorvel"), reason);
    } catch (const LoadableModuleError &) {
        return std::make_unique<UnheldActivity>();
    }
}

QString SystemActivity::systemBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

const SleepInhibitorService &SleepInhibitorService::module()
{
    return loadModuleInterface<SleepInhibitorService>("sleep-inhibitor", "quorvel_sleep_inhibitor");
}

} // namespace quorvel
