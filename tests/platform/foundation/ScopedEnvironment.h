#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace quorvel::testing {

// Sets (or unsets, with std::nullopt) one environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, std::optional<QByteArray> value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace quorvel::testing
