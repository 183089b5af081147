#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quorvel::testing {

// The whole file at `path` as bytes; `missing` when it cannot be read.
inline QByteArray fileBytes(const QString &path, const QByteArray &missing = {})
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : missing;
}

// The whole file at `path` as UTF-8 text; `missing` when it cannot be read.
inline QString fileText(const QString &path, const QString &missing = {})
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : missing;
}

} // namespace quorvel::testing
