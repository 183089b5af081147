// The colour of tagged footage through export_to_video_impl, both ways it exports: the FFmpeg
// filter graph and the frame-rendered one.

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TaggedColourClips.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace quorvel {
namespace exportcolour {

using namespace quorvel::testing;

// The middle pixel of the first frame of `file` as ffmpeg converts it to RGB, told `readAs` (the
// matrix) when its own reading loses it.
QByteArray middlePixel(const QString &file, const char *readAs = nullptr)
{
    QStringList filters{QStringLiteral("crop=2:2")};
    if (readAs)
        filters.prepend(QStringLiteral("scale=in_color_matrix=") + QLatin1String(readAs));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-frames:v", "1", "-vf", filters.join(u','), "-f", "rawvideo",
                                            "-pix_fmt", "rgb24", "-"});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput().left(3);
}

// Flat red footage tagged as phones and cameras tag it, exported by the filter graph and frame by
// frame: the export is BT.709 in limited range and says so, and shows the red ffmpeg converts the
// source to (a red of 251 is not shown as 230, nor a full-range picture with its contrast raised).
TEST(ExportColourTest, TaggedFootageKeepsItsColourAndTheExportSaysBT709)
{
    ScratchDir scratch;
    std::vector<TaggedColourClip> clips;
    for (const TaggedColourClip &clip : taggedColourClips()) {
        const QString name = QLatin1String(clip.name);
        if (name.startsWith(QLatin1String("h264-bt709-full")) || name.startsWith(QLatin1String("hevc-main10-bt709"))
            || name.startsWith(QLatin1String("h264-bt601")))
            clips.push_back(clip);
    }
    ASSERT_EQ(clips.size(), 5u);
    for (const TaggedColourClip &clip : clips) {
        SCOPED_TRACE(clip.name);
        const QString source =
            makeTaggedColourClip(scratch.path(), clip, QStringLiteral("color=c=0xFB1008:s=320x240:r=30:d=0.4"));
        ASSERT_FALSE(source.isEmpty());
        const QByteArray truth = middlePixel(source, clip.readAs);
        ASSERT_EQ(truth.size(), 3);
        const QString yaml = scratch.filePath(QStringLiteral("draft.yml"));
        QFile draft(yaml);
        ASSERT_TRUE(draft.open(QIODevice::WriteOnly | QIODevice::Truncate));
        draft.write(QStringLiteral("draft: {width: 320, height: 240, fps: 30}\nsteps:\n"
                                   "  - add_video: {resource: %1, target_start: 0, start: 0, end: 0.4}\n")
                        .arg(QLatin1String(clip.name))
                        .toUtf8());
        draft.close();
        for (const QStringList &mode : {QStringList{QStringLiteral("--use-ffmpeg")}, QStringList{}}) {
            SCOPED_TRACE(mode.join(u' ').toStdString());
            const QString output = scratch.filePath(QStringLiteral("out.mp4"));
            QFile::remove(output);
            QProcess runner;
            runner.setWorkingDirectory(scratch.path());
            runner.start(binaryDir() + QStringLiteral("/Quorvel.app/Contents/Resources/export_to_video_impl"),
                         QStringList{output, QStringLiteral("--yaml-config"), yaml, QStringLiteral("--working-dir"), scratch.path()} + mode);
            ASSERT_TRUE(runner.waitForFinished(120000));
            ASSERT_EQ(runner.exitCode(), 0) << runner.readAllStandardError().toStdString();
            EXPECT_EQ(probeMedia(output, QStringLiteral("stream=color_range,color_space,color_transfer,color_primaries")),
                      QStringLiteral("tv\nbt709\nbt709\nbt709"));
            const QByteArray shown = middlePixel(output);
            ASSERT_EQ(shown.size(), 3);
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(quint8(shown[channel]), quint8(truth[channel]), 3) << channel;
        }
    }
}

} // namespace exportcolour
} // namespace quorvel
