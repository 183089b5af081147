#pragma once

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "tests/Quorvel/editor/cli/export-runner/RunnerChild.h"
#include "tests/shared/timeline-model/ColorTextCases.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <functional>
#include <numeric>

#include <unistd.h>

#include <gtest/gtest.h>

// The export runner run as a user runs it: scratch media made by ffmpeg, drafts written here, the
// videos it writes read back with ffprobe and by decoding frames.
namespace quorvel::exportrunnertest {

constexpr int frameWidth = 320;
constexpr int frameHeight = 180;

struct RunResult {
    int status = -1;
    QString log;
    QString standardError;
};

class ExportRunnerProgramTest : public ::testing::Test {
protected:
    quorvel::testing::ScratchDir scratch;

    QString path(const QString &name) const { return scratch.filePath(name); }

    // A clip from an FFmpeg test source, encoded so that every frame keeps its exact picture.
    QString makeClip(const QString &name, const QString &source, const QString &sound = QString())
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).path());
        QStringList arguments{"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", source};
        if (!sound.isEmpty())
            arguments << QStringList{"-f", "lavfi", "-i", sound};
        arguments << QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"};
        if (!sound.isEmpty())
            arguments << QStringList{"-c:a", "aac", "-b:a", "192k", "-shortest"};
        arguments << file;
        FFmpegService::run(arguments);
        return file;
    }

    QString solidClip(const QString &name, const QString &colour, double seconds)
    {
        return makeClip(name, QStringLiteral("color=c=%1:s=%2x%3:r=30:d=%4").arg(colour).arg(frameWidth).arg(frameHeight).arg(seconds));
    }

    // The program on a draft, from `folder` (the scratch folder without one), with `extra` laid
    // over its environment.
    RunResult run(const QByteArray &yaml, const QStringList &options = {}, const QString &folder = QString(),
                  const QMap<QString, QString> &extra = {})
    {
        const QString yamlPath = path("draft.yml");
        QFile file(yamlPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(yaml);
        file.close();
        // The run's private folders go below "tmp", where the test sees whether they were removed.
        const quorvel::testing::RunnerChild child = quorvel::testing::runRunnerChild(
            scratch, {QStringList{path("out.mp4"), "--yaml-config", yamlPath} + options, folder, extra, {"QT_QPA_PLATFORM"}});
        RunResult result;
        result.status = child.status;
        result.standardError = QString::fromUtf8(child.standardError);
        // Nothing of the run is left but the private temporary root the runs share.
        QStringList left;
        for (QDirIterator it(path("tmp"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next();
        left.removeAll(path("tmp") + QStringLiteral("/quorvel-%1-tmp").arg(::geteuid()));
        EXPECT_TRUE(left.isEmpty()) << "left: " << left.join(u' ').toStdString();
        result.log = child.log + result.standardError; // a program without a log file writes its lines there
        return result;
    }

    RunResult exportDraft(const QByteArray &yaml, const QStringList &options = {}, const QString &folder = QString())
    {
        return run(yaml, QStringList{"--use-ffmpeg"} + options, folder);
    }

    QString probe(const QStringList &selection) const
    {
        return FFprobeService::run(QStringList{"-v", "error"} + selection
                                   + QStringList{"-of", "default=nokey=1:noprint_wrappers=1", path("out.mp4")})
            .stdout.trimmed();
    }

    double duration() const { return probe({"-show_entries", "format=duration"}).toDouble(); }

    // Every frame of the output at 16 × 9 pixels, RGB.
    static constexpr qsizetype thumbnailBytes = 16 * 9 * 3;
    QByteArray thumbnails() const
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-i", path("out.mp4"), "-vf", "scale=16:9", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        return ffmpeg.readAllStandardOutput();
    }

    // The mean distance of two thumbnails' pixels, summed over the channels.
    static double thumbnailDistance(const QByteArray &a, int frameOfA, const QByteArray &b, int frameOfB)
    {
        double sum = 0;
        for (qsizetype i = 0; i < thumbnailBytes; ++i)
            sum += std::abs(int(quint8(a[frameOfA * thumbnailBytes + i])) - int(quint8(b[frameOfB * thumbnailBytes + i])));
        return sum / (16 * 9);
    }

    // The colour at the middle of a thumbnail.
    static QColor thumbnailColour(const QByteArray &frames, int frame)
    {
        const qsizetype at = frame * thumbnailBytes + (4 * 16 + 8) * 3;
        return QColor(quint8(frames[at]), quint8(frames[at + 1]), quint8(frames[at + 2]));
    }

    // The output's frame at `seconds`, decoded raw in `pixelFormat`.
    QByteArray decodedFrame(double seconds, const QString &pixelFormat) const
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", path("out.mp4"), "-frames:v", "1",
                                "-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
        ffmpeg.waitForFinished(60000);
        return ffmpeg.readAllStandardOutput();
    }

    // The luma plane of the output's frame at `seconds`.
    QByteArray lumaPlane(double seconds) const { return decodedFrame(seconds, "yuv420p").left(frameWidth * frameHeight); }

    // The colour at the middle of the output's frame at `seconds`.
    QColor middleColour(double seconds) const
    {
        const QByteArray rgb = decodedFrame(seconds, "rgb24");
        const qsizetype at = (qsizetype(frameHeight / 2) * frameWidth + frameWidth / 2) * 3;
        return rgb.size() >= at + 3 ? QColor(quint8(rgb[at]), quint8(rgb[at + 1]), quint8(rgb[at + 2])) : QColor();
    }

    // The commonest colour of the output's frame at `seconds` among those whose channels sum to
    // more than `floor` (the black around them left out).
    QRgb commonestColour(double seconds, int floor) const
    {
        const QByteArray rgb = decodedFrame(seconds, "rgb24");
        QHash<QRgb, int> counts;
        for (qsizetype at = 0; at + 2 < rgb.size(); at += 3) {
            const QRgb pixel = qRgb(quint8(rgb[at]), quint8(rgb[at + 1]), quint8(rgb[at + 2]));
            if (qRed(pixel) + qGreen(pixel) + qBlue(pixel) > floor)
                ++counts[pixel];
        }
        QRgb commonest = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(commonest))
                commonest = it.key();
        return commonest;
    }

    int lumaAt(double seconds, int x = frameWidth / 2, int y = frameHeight / 2) const
    {
        const QByteArray plane = lumaPlane(seconds);
        return plane.size() == frameWidth * frameHeight ? quint8(plane.at(y * frameWidth + x)) : -1;
    }

    // Pixels brighter than `threshold` in the frame at `seconds`.
    int brightPixels(double seconds, int threshold = 200) const
    {
        const QByteArray plane = lumaPlane(seconds);
        return int(std::count_if(plane.begin(), plane.end(), [&](char c) { return quint8(c) > threshold; }));
    }

    // The output's mean level over a stretch of its sound, in dB.
    double meanVolume(const QString &file, double start, double length) const
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-ss", QString::number(start), "-t", QString::number(length), "-i", file, "-vn", "-af",
                                "volumedetect", "-f", "null", "-"});
        ffmpeg.waitForFinished(60000);
        const auto match = QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(QString::fromUtf8(ffmpeg.readAllStandardError()));
        return match.hasMatch() ? match.captured(1).toDouble() : 0;
    }
};

QByteArray draftSize() { return QStringLiteral("draft: {width: %1, height: %2, fps: 30}\n").arg(frameWidth).arg(frameHeight).toUtf8(); }

} // namespace quorvel::exportrunnertest
