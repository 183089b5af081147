#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quorvel {

// What one FFmpeg run printed and how it ended.
struct FFmpegProcessResult {
    std::int32_t status = 0;   // the exit status, or 128 + the signal that ended it
    QString standardOutput;    // UTF-8, empty when the bytes are not valid UTF-8
    QString standardError;     // UTF-8, else Latin-1
    QByteArray standardErrorData;
};

// Runs the program with the arguments as a vector (never a shell) in `currentDirectory`, its input
// closed and both outputs drained while it runs. Throws ProcessError when it cannot start.
FFmpegProcessResult runFFmpegProcess(const QString &executable, const QStringList &arguments,
                                     const QString &currentDirectory);

} // namespace quorvel
