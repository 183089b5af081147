#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace quorvel::testing {

inline QString ffmpegProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// A sine of the frequency at the amplitude (1 = full scale), as an ffmpeg lavfi source.
inline QString sine(int frequency, double amplitude)
{
    return QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t):s=48000").arg(amplitude).arg(frequency);
}

// Writes a mono 48 kHz WAV made by an ffmpeg lavfi source (sine(...), "anullsrc", ...).
inline bool makeWav(const QString &path, const QString &source, double seconds, double volume = 1.0)
{
    return QProcess::execute(ffmpegProgram(),
                             {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                              QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-af"),
                              QStringLiteral("volume=") + QString::number(volume), QStringLiteral("-ar"),
                              QStringLiteral("48000"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-y"),
                              path})
           == 0;
}

// The duration ffprobe reads from a file's first audio stream, or -1.
inline double probedDuration(const QString &path)
{
    QProcess probe;
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                 QStringLiteral("-show_entries"), QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1:nk=1"), path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}


} // namespace quorvel::testing
