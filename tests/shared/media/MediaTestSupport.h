#pragma once

#include "shared/process/FFmpegService.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <QFile>
#include <QString>
#include <QStringList>


namespace quorvel::testing {

// Runs the real ffmpeg to make a test input ("-y" and "-hide_banner" first).
inline void makeMedia(const QStringList &arguments)
{
    MediaToolRunOptions options;
    options.timeout = 120;
    FFmpegService::run(QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                   QStringLiteral("error")} +
                           arguments,
                       options);
}

// A test-pattern clip of the given size, length and rate, H.264 in an mp4.
inline QString makeClip(const QString &path, int width, int height, double seconds, int rate = 10,
                        const QStringList &extra = {})
{
    makeMedia(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(rate).arg(seconds)} +
              extra + QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    return path;
}

// Extra makeClip() arguments that add a sine tone as the clip's audio.
inline QStringList toneTrack(double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=duration=%1").arg(seconds), QStringLiteral("-shortest")};
}

// A file holding exactly these bytes.
inline QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

} // namespace quorvel::testing
