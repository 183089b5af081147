// export_to_video_impl run as a user runs it, on drafts written here, its videos read back with
// ffprobe and by decoding frames.

#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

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

    // The program on a draft, from `folder` (the scratch folder without one).
    RunResult run(const QByteArray &yaml, const QStringList &options = {}, const QString &folder = QString())
    {
        const QString yamlPath = path("draft.yml");
        QFile file(yamlPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(yaml);
        file.close();
        const QString data = path("data");
        QDir(data).removeRecursively();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", data);
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.isEmpty() ? scratch.path() : folder);
        process.start(quorvel::testing::binaryDir() + "/Quorvel.app/Contents/Resources/export_to_video_impl",
                      QStringList{path("out.mp4"), "--yaml-config", yamlPath} + options);
        EXPECT_TRUE(process.waitForFinished(600000));
        RunResult result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardError = QString::fromUtf8(process.readAllStandardError());
        QFile log(data + "/quorvel/logs/quorvel.log");
        if (log.open(QIODevice::ReadOnly))
            result.log = QString::fromUtf8(log.readAll());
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

    // The luma plane of the output's frame at `seconds`.
    QByteArray lumaPlane(double seconds) const
    {
        const auto decoded = QProcess::execute("true"); // keeps QProcess's child reaper warm
        Q_UNUSED(decoded);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", path("out.mp4"), "-frames:v", "1",
                                "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        ffmpeg.waitForFinished(60000);
        return ffmpeg.readAllStandardOutput().left(frameWidth * frameHeight);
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

} // namespace

TEST_F(ExportRunnerProgramTest, TitlesAreDrawnAsTyped)
{
    const QByteArray yaml = draftSize() + "steps:\n"
                                          "  - add_text: {text: \"Save 50% now\", start: 0, duration: 1, font_size: 40}\n"
                                          "  - add_text: {text: \"C:\\\\clips\", start: 1, duration: 1, font_size: 40}\n"
                                          "  - add_text: {text: \"%{pts}\", start: 2, duration: 1, font_size: 40}\n"
                                          "  - add_text: {text: \"100%\", start: 3, duration: 1, font_size: 40, font_color: \"#FFFFFF\","
                                          " background_color: \"#FFFFFF\", background_alpha: 0.5}\n";
    const RunResult result = exportDraft(yaml);
    ASSERT_EQ(result.status, 0) << result.log.toStdString();
    EXPECT_NEAR(duration(), 4.0, 0.1);
    for (double t : {0.5, 1.5, 2.5, 3.5}) {
        SCOPED_TRACE(t);
        EXPECT_GT(brightPixels(t), 50); // the white text is on the black canvas
    }
}
