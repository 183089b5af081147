#pragma once

// File helpers of the conversion pipeline tests, shared so that the folder builds as one unit.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

namespace quorvel::fcpxml_pipeline_test {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QString fileURL(const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

} // namespace quorvel::fcpxml_pipeline_test
