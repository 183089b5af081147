#pragma once

#include "shared/process/MediaToolRun.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// What an ffmpeg run is about to touch: the "-i" inputs, the output file (a last argument that
// is not an option) and the working directory, looked at on the file system and narrated
// through `trace`. Never changes a run's outcome; its two warnings (category "FFmpeg") are
// written whether or not the trace is on.
class FFmpegRunInspection {
public:
    explicit FFmpegRunInspection(const MediaToolTrace &trace) : m_trace(trace) {}

    void inspectArguments(const QStringList &arguments, const std::optional<QString> &workingDirectory) const;
    void inspectFile(const QString &path, const QString &label, const std::optional<QString> &workingDirectory) const;
    void inspectWorkingDirectory(const std::optional<QString> &workingDirectory) const;

    // A relative path joined to the working directory and cleaned; absolute or without a
    // working directory, the path as given.
    static QString resolvedPath(const QString &path, const std::optional<QString> &workingDirectory);

private:
    const MediaToolTrace &m_trace;
};

} // namespace quorvel
