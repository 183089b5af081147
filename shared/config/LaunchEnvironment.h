#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The launch arguments and the environment as configuration sees them. Both are fixed for the
// life of a process, but tests (and embedders that start the application logic without a real
// command line) can lay an override over either one.
namespace quorvel::LaunchEnvironment {

// The argument vector, element 0 (the executable path) included: the override when set, else
// the process's own command line as the kernel recorded it.
QStringList arguments();

// The value of one environment variable, read by exact name; nullopt when it is not set.
// An empty value is a set variable.
std::optional<QString> environmentValue(const QString &name);

// Replace the argument vector (nullopt restores the process's own).
void setArgumentsOverride(std::optional<QStringList> arguments);
// Replace the whole environment as configuration reads it (nullopt restores the process's).
void setEnvironmentOverride(std::optional<QHash<QString, QString>> environment);

// Lays an argument vector and an environment over the process's own for the life of the object,
// restoring what was there before. The environment defaults to an empty one, so a test sees
// only the variables it names; std::nullopt keeps the environment as it is.
class ScopedOverride {
public:
    explicit ScopedOverride(QStringList arguments,
                            std::optional<QHash<QString, QString>> environment = QHash<QString, QString>{});
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;

private:
    std::optional<QStringList> m_previousArguments;
    std::optional<QHash<QString, QString>> m_previousEnvironment;
};

} // namespace quorvel::LaunchEnvironment
