#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace quorvel {

class ChildProcess;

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

// The same run started now with its input a pipe, which finishFFmpegProcess fills: FFmpeg loads
// and waits for what it reads there (a list of files to join) while what it needs is still being
// made. Throws ProcessError when it cannot start. The run is ended when the object goes.
// Given `reportDescriptor` (an open file of the caller's), FFmpeg writes its report there and its
// output to /dev/null instead, for a caller that feeds the input itself and never drains the run.
std::unique_ptr<ChildProcess> startFFmpegProcess(const QString &executable, const QStringList &arguments,
                                                 const QString &currentDirectory, int reportDescriptor = -1);

// Writes `input` to the started run, closes it and drains both outputs until it ends.
FFmpegProcessResult finishFFmpegProcess(ChildProcess &child, const QByteArray &input);

} // namespace quorvel
