#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace quorvel::testing {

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
