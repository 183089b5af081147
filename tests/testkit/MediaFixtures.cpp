#include "tests/testkit/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace quorvel::testing {

unsigned colourClipRgb(int second, bool reversed)
{
    const unsigned k = unsigned(reversed ? 9 - second : second);
    return ((20 + 22 * k) << 16) | ((230 - 22 * k) << 8) | (60 + 15 * k);
}

QString runMediaTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

QString probeMedia(const QString &file, const QString &entries, const QString &streams)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), streams,
                                              QStringLiteral("-show_entries"), entries, QStringLiteral("-of"),
                                              QStringLiteral("default=nw=1:nk=1"), file});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

namespace {

QString madeOrEmpty(const QString &path, const QString &failure)
{
    if (!failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        return {};
    }
    return path;
}

} // namespace

QString makeColourClip(const QString &folder, const QString &name, int width, int height, int seconds, int fps, bool reversed)
{
    QStringList parts;
    QString labels;
    for (int second = 0; second < seconds; ++second) {
        parts.append(QStringLiteral("color=c=0x%1:s=%2x%3:r=%4:d=1[c%5]")
                         .arg(colourClipRgb(second, reversed), 6, 16, QLatin1Char('0'))
                         .arg(width)
                         .arg(height)
                         .arg(fps)
                         .arg(second));
        labels += QStringLiteral("[c%1]").arg(second);
    }
    const QString graph = parts.join(QLatin1Char(';')) + QLatin1Char(';') + labels
        + QStringLiteral("concat=n=%1:v=1:a=0[out]").arg(seconds);
    const QString path = QDir(folder).filePath(name);
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                           QStringLiteral("-filter_complex"), graph, QStringLiteral("-map"), QStringLiteral("[out]"),
                                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path}));
}

QString makeCameraClip(const QString &folder, const QString &name, int width, int height, int seconds, int fps,
                       int keyFrameInterval)
{
    const QString path = QDir(folder).filePath(name);
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4").arg(width).arg(height).arg(fps).arg(seconds),
                                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                           QStringLiteral("veryfast"), QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-g"),
                                           QString::number(keyFrameInterval), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path}));
}

QList<QByteArray> decodeFramesWithFFmpeg(const QString &file, int width, int height, const QString &filters)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-map"), QStringLiteral("0:v:0")};
    if (!filters.isEmpty())
        arguments << QStringLiteral("-vf") << filters;
    arguments << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("rgba") << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return {};
    const QByteArray bytes = process.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(width) * height * 4;
    QList<QByteArray> frames;
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes)
        frames.append(bytes.mid(at, frameBytes));
    return frames;
}

QString makeRotatedClip(const QString &folder)
{
    const QString plain = QDir(folder).filePath(QStringLiteral("upright.mp4"));
    const QString path = QDir(folder).filePath(QStringLiteral("rotated.mov"));
    QString failure = runMediaTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                    QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=320x240:r=30:d=1"),
                                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                    QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), plain});
    if (failure.isEmpty())
        failure = runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                          QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                                                          QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), path});
    return madeOrEmpty(path, failure);
}

QString makeAlphaClip(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("alpha.mov"));
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("color=c=red@0.5:s=320x240:r=10:d=2,format=rgba"),
                                           QStringLiteral("-c:v"), QStringLiteral("png"), path}));
}

QString makeTone(const QString &folder, double seconds)
{
    const QString path = QDir(folder).filePath(QStringLiteral("tone.wav"));
    return madeOrEmpty(path, runMediaTool(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + QString::number(seconds),
                                           path}));
}

} // namespace quorvel::testing
