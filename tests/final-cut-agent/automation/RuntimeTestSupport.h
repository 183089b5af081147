#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace quorvel::testing {

// Sets (or, for a null value, clears) one environment variable and restores it when it dies.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char *name, const QByteArray &value) : m_name(name), m_previous(qgetenv(name))
    {
        set(value);
    }
    ~ScopedEnvironmentVariable() { set(m_previous); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    void set(const QByteArray &value) const
    {
        if (value.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }
    const char *m_name;
    QByteArray m_previous;
};

// A runtime folder of the test's own: "bootstrap.lua", "extensions" with the given modules, and
// a native folder whose "hs" holds the Accessibility module's file.
struct RuntimeFolder {
    ScratchDir scratch;

    QString runtime() const { return scratch.filePath(QStringLiteral("runtime")); }
    QString native() const { return scratch.filePath(QStringLiteral("native")); }
    QString bootstrap() const { return runtime() + QStringLiteral("/bootstrap.lua"); }
    QString extensions() const { return runtime() + QStringLiteral("/extensions"); }

    explicit RuntimeFolder(const QByteArray &bootstrapSource = "local e, n = ...\nreturn { extensions = e, native = n }\n")
    {
        QDir().mkpath(extensions());
        QDir().mkpath(native() + QStringLiteral("/hs"));
        write(bootstrap(), bootstrapSource);
        write(native() + QStringLiteral("/hs/libaxuielement.dylib"), "module");
    }

    void addModule(const QString &relativePath, const QByteArray &source) const
    {
        const QString path = extensions() + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        write(path, source);
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

} // namespace quorvel::testing
