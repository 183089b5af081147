// The sound of a timeline long enough to be rendered in stretches, encoded once beside them by
// export_to_video_impl: what the user gets against what the saved record's runs make with
// FFmpeg alone, and a stretch failing while the sound is being encoded.

#include "tests/Quorvel/editor/cli/export-runner/RunnerChild.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct StretchRun {
    int status = -1;
    QString log;
};

class StretchSoundTest : public ::testing::Test {
protected:
    ScratchDir scratch;

    QString path(const QString &name) const { return scratch.filePath(name); }

    // The runner on a draft, its private folders in the scratch folder, where the test sees
    // whether they were all removed.
    StretchRun runner(const QByteArray &yaml, const QStringList &options)
    {
        QFile file(path("draft.yml"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(yaml);
        file.close();
        const RunnerChild child =
            runRunnerChild(scratch, {QStringList{path("out.mp4"), "--yaml-config", path("draft.yml")} + options});
        StretchRun result;
        result.status = child.status;
        result.log = QString::fromUtf8(child.standardError) + child.log;
        return result;
    }

    // What the runs left in their private folders, the temporary root they share aside.
    QStringList leftBehind() const
    {
        QStringList left;
        for (QDirIterator it(path("tmp"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next();
        left.removeAll(path("tmp") + QStringLiteral("/quorvel-%1-tmp").arg(::geteuid()));
        return left;
    }

    // The decoded stream's MD5 as FFmpeg prints it.
    static QString decodedDigest(const QString &file, const QString &stream)
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-map", stream, "-f", "md5", "-"});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        return QString::fromUtf8(ffmpeg.readAllStandardOutput()).trimmed();
    }
};

// Cuts of 0.1 s from `clip`, `cuts` of them, each from its own place.
QByteArray cutsDraft(int cuts, const QString &clip, const std::function<QString(int)> &resource = {})
{
    QByteArray yaml = "draft: {width: 320, height: 180, fps: 30}\nassets:\n  clip: " + clip.toUtf8() + "\nsteps:\n";
    for (int cut = 0; cut < cuts; ++cut) {
        const double from = (cut * 37 % 200) / 30.0;
        yaml += QStringLiteral("  - add_video: {resource: %1, target_start: %2, start: %3, end: %4}\n")
                    .arg(resource ? resource(cut) : QStringLiteral("$assets.clip"))
                    .arg(cut * 0.1, 0, 'f', 1)
                    .arg(from, 0, 'f', 4)
                    .arg(from + 0.1, 0, 'f', 4)
                    .toUtf8();
    }
    return yaml;
}

// A test picture over a tone whose level rises every second, so that a tenth put in the wrong
// place of the sound changes its samples.
QString toneClip(const QString &folder, const QString &size = QStringLiteral("320x180"))
{
    const QString clip = folder + "/tone-" + size + ".mp4";
    EXPECT_EQ(runMediaTool("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=8", "-f", "lavfi",
                                      "-i", "sine=frequency=440:duration=8,volume='0.1+0.1*floor(t)':eval=frame", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip}),
              QString());
    return clip;
}

} // namespace

TEST_F(StretchSoundTest, TheExportIsWhatItsSavedRunsMakeWithFFmpegAlone)
{
    const QByteArray yaml = cutsDraft(40, toneClip(scratch.path()));
    const StretchRun exported = runner(yaml, {"--use-ffmpeg"});
    ASSERT_EQ(exported.status, 0) << exported.log.right(4000).toStdString();
    EXPECT_TRUE(exported.log.contains("The timeline is rendered in 3 stretches")) << exported.log.right(4000).toStdString();
    EXPECT_TRUE(exported.log.contains("Encoding the sound beside the stretches")) << exported.log.right(4000).toStdString();
    EXPECT_EQ(leftBehind(), QStringList());
    for (const QString &stream : QStringList{"v:0", "a:0"})
        EXPECT_NEAR(probeMedia(path("out.mp4"), "stream=duration", stream).toDouble(), 4.0, 1e-3) << stream.toStdString();

    // The record's runs, one after another as a user runs them, into a file of their own.
    ASSERT_EQ(runner(yaml, {"--save-ffmpeg-cmd", path("runs.txt")}).status, 0);
    QFile record(path("runs.txt"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(runs.size(), 5) << "three stretches, the sound and the join";
    for (const QString &run : runs) {
        QStringList words = run.split(u' ');
        ASSERT_EQ(words.takeFirst(), "ffmpeg");
        if (words.last() == path("out.mp4"))
            words.last() = path("saved.mp4");
        EXPECT_EQ(runMediaTool("ffmpeg", words), QString()) << run.toStdString();
    }
    // The saved runs draw at the runner's portrait size, not the draft's: the sound is the same,
    // the picture as long.
    EXPECT_EQ(decodedDigest(path("out.mp4"), "0:a:0"), decodedDigest(path("saved.mp4"), "0:a:0"));
    EXPECT_EQ(probeMedia(path("saved.mp4"), "stream=width,height", "v:0"), QStringLiteral("1080\n1920"));
    for (const QString &stream : QStringList{"v:0", "a:0"})
        EXPECT_NEAR(probeMedia(path("saved.mp4"), "stream=duration", stream).toDouble(), 4.0, 1e-3) << stream.toStdString();
}

// Each FFmpeg run of a timeline of 1080p clips opens at most eight of them, each with a decoder it
// keeps to the end: with the two runs encoded at once, a long timeline holds little more memory
// than a short one. The stretches still join into the whole timeline, picture and sound.
TEST_F(StretchSoundTest, ARunOfFullHDClipsOpensAtMostEightOfThem)
{
    const QString clip = toneClip(scratch.path(), QStringLiteral("1920x1080"));
    const QByteArray yaml = cutsDraft(20, clip);
    const StretchRun exported = runner(yaml, {"--use-ffmpeg"});
    ASSERT_EQ(exported.status, 0) << exported.log.right(4000).toStdString();
    EXPECT_TRUE(exported.log.contains("The timeline is rendered in 3 stretches")) << exported.log.right(4000).toStdString();
    for (const QString &stream : QStringList{"v:0", "a:0"})
        EXPECT_NEAR(probeMedia(path("out.mp4"), "stream=duration", stream).toDouble(), 2.0, 1e-3) << stream.toStdString();

    ASSERT_EQ(runner(yaml, {"--save-ffmpeg-cmd", path("runs.txt")}).status, 0);
    QFile record(path("runs.txt"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(runs.size(), 5) << "three stretches, the sound and the join";
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_LE(runs.at(i).split(u' ').count(clip), 8) << runs.at(i).toStdString();
}

// A stretch that fails while the sound is being encoded ends the encoding too: the export fails
// with the stretch's words, an earlier file of the output's name stays and nothing of the run is
// left, neither files nor a running FFmpeg.
TEST_F(StretchSoundTest, AStretchFailingWhileTheSoundIsEncodedEndsItAndLeavesNothing)
{
    const QString clip = toneClip(scratch.path());
    QFile broken(path("broken.mp4"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not really a video");
    broken.close();
    QFile earlier(path("out.mp4"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier export");
    earlier.close();
    // The broken cut is in the third of three stretches, which starts once the first has ended.
    const QByteArray yaml = cutsDraft(40, clip, [&](int cut) { return cut == 38 ? path("broken.mp4") : QStringLiteral("$assets.clip"); });
    const StretchRun result = runner(yaml, {"--use-ffmpeg"});
    EXPECT_EQ(result.status, 1) << result.log.right(4000).toStdString();
    EXPECT_TRUE(result.log.contains("Encoding the sound beside the stretches")) << result.log.right(4000).toStdString();
    EXPECT_TRUE(result.log.contains("broken.mp4")) << result.log.right(4000).toStdString();
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier export");
    EXPECT_EQ(QDir(scratch.path()).entryList({".out-*"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(leftBehind(), QStringList());
    // No FFmpeg of the run is left encoding into its (removed) folder.
    QStringList running;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile commandLine("/proc/" + pid + "/cmdline");
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(path("tmp").toUtf8()))
            running << pid;
    }
    EXPECT_EQ(running, QStringList());
}
