/*
 * Gives configuration its command line and environment, taking an override first and the process's
 * own values otherwise. One mutex-guarded record holds both overrides: the setters and
 * ScopedOverride write it, and the two readers check it under the lock, then fall back to the
 * process after letting go. The process's command line is read from /proc once and kept, while
 * environment variables are looked up on each call.
 */
#include "shared/config/LaunchEnvironment.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <mutex>

namespace quorvel::LaunchEnvironment {

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<QStringList> arguments;
    std::optional<QHash<QString, QString>> environment;
};

Overrides &overrides()
{
    // Built on first use, so a caller running during static initialisation still finds a
    // constructed mutex.
    static Overrides instance;
    return instance;
}

// /proc/self/cmdline holds the vector exactly as exec received it (NUL-separated), unlike
// QCoreApplication::arguments(), which drops the options Qt consumes and needs an instance.
QStringList readProcessCommandLine()
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(QStringLiteral("/proc/self/cmdline"), 4 * BoundedFile::mebibyte);
    } catch (const FileSystemError &) {
        return {};
    }
    // The kernel ends each argument with NUL, so splitting "a\0b\0" as it stands would add an
    // empty third element. Only one NUL goes, which keeps a last argument that is itself empty.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList result;
    if (bytes.isEmpty())
        return result;
    for (const QByteArray &part : bytes.split('\0'))
        result.append(QString::fromLocal8Bit(part));
    return result;
}

const QStringList &processArguments()
{
    static const QStringList arguments = readProcessCommandLine();
    return arguments;
}

} // namespace

QStringList arguments()
{
    {
        Overrides &state = overrides();
        std::lock_guard lock(state.mutex);
        if (state.arguments)
            return *state.arguments;
    }
    return processArguments();
}

std::optional<QString> environmentValue(const QString &name)
{
    {
        Overrides &state = overrides();
        std::lock_guard lock(state.mutex);
        // An override hides the process's environment completely: a name it lacks counts as unset.
        if (state.environment) {
            const auto found = state.environment->constFind(name);
            if (found == state.environment->constEnd())
                return std::nullopt;
            return *found;
        }
    }
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

void setArgumentsOverride(std::optional<QStringList> arguments)
{
    Overrides &state = overrides();
    std::lock_guard lock(state.mutex);
    state.arguments = std::move(arguments);
}

void setEnvironmentOverride(std::optional<QHash<QString, QString>> environment)
{
    Overrides &state = overrides();
    std::lock_guard lock(state.mutex);
    state.environment = std::move(environment);
}

ScopedOverride::ScopedOverride(QStringList arguments, std::optional<QHash<QString, QString>> environment)
{
    Overrides &state = overrides();
    std::lock_guard lock(state.mutex);
    // Both old values are saved even when the environment is kept, because the destructor puts
    // both back. Nested objects must therefore end in reverse order of creation.
    m_previousArguments = std::exchange(state.arguments, std::move(arguments));
    m_previousEnvironment = state.environment;
    if (environment)
        state.environment = std::move(environment);
}

ScopedOverride::~ScopedOverride()
{
    Overrides &state = overrides();
    std::lock_guard lock(state.mutex);
    state.arguments = std::move(m_previousArguments);
    state.environment = std::move(m_previousEnvironment);
}

} // namespace quorvel::LaunchEnvironment
