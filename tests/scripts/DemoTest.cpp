#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FakeNpmRegistry.h"
#include "tests/testkit/ProcessesWithHome.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Whether two colours are the same to within `tolerance` steps in every channel.
::testing::AssertionResult colourNear(const QColor &seen, const QColor &expected, int tolerance)
{
    const int worst = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                                std::abs(seen.blue() - expected.blue())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << seen.name().toStdString() << ", expected " << expected.name().toStdString();
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// The pixels of the middle half of a frame within a few steps of `colour`.
int pixelsNear(const QImage &frame, const QColor &colour)
{
    int count = 0;
    for (int y = frame.height() / 4; y < frame.height() * 3 / 4; ++y)
        for (int x = frame.width() / 4; x < frame.width() * 3 / 4; ++x)
            count += colourNear(frame.pixelColor(x, y), colour, 25) ? 1 : 0;
    return count;
}

QImage exportedFrame(const QString &video, double seconds)
{
    quorvel::testing::ScratchDir scratch;
    const QString png = scratch.filePath(QStringLiteral("frame.png"));
    EXPECT_EQ(quorvel::testing::runMediaTool(QStringLiteral("ffmpeg"),
                                             {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                              QStringLiteral("-ss"), QString::number(seconds), QStringLiteral("-i"), video,
                                              QStringLiteral("-frames:v"), QStringLiteral("1"), png}),
              QString());
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// How two pictures differ, counting the pixels that differ by more than a few steps in a channel
// (antialiasing may move an edge's shade that much): their share of the whole picture, and the most
// of them in one square of 16 x 16 pixels. Text drawn in another size, a corner of another radius,
// moves every edge of a glyph or corner, so the pixels it changes crowd in a few squares, where
// noise would stay scattered. Pictures of different sizes differ wholly.
struct PictureDifference {
    double share = 1;
    int mostInOneSquare = 16 * 16;
};

PictureDifference pictureDifference(const QImage &first, const QImage &second)
{
    constexpr int square = 16;
    if (first.isNull() || first.size() != second.size())
        return {};
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    const int columns = (a.width() + square - 1) / square;
    QList<int> perSquare(columns * ((a.height() + square - 1) / square), 0);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!colourNear(a.pixelColor(x, y), b.pixelColor(x, y), 24)) {
                ++differing;
                ++perSquare[(y / square) * columns + x / square];
            }
    return {double(differing) / (double(a.width()) * a.height()), *std::max_element(perSquare.cbegin(), perSquare.cend())};
}

// The editor's road as the demo printed it, its picture of the editor and its exported video.
void checkEditorRoad(const QString &output, const QDir &pictures)
{
    for (const char *line : {"The editor's road: project, editor screen, agent edit, export and FCPXML...",
                             "  track Titles: text \"50%\" 2-4 s", "  track Captions: caption 0-6 s",
                             "  track Music: audio 0-6 s", "  the editor written as editor.png: 1440 x 860",
                             // The scripted agent reads, rewrites, checks and applies the draft as one undoable step.
                             "  $ get_draft --output drafts/agent-edit.yaml --overwrite",
                             "  $ validate_draft --yaml_file drafts/agent-edit.yaml", "  $ edit_draft --yaml_file drafts/agent-edit.yaml",
                             "  the editor's last step: \"Agent Edit\"; the timeline lasts 5 s (6 s before)",
                             "  undo gives 6 s again, redo the agent's 5 s", "  the export notice: Export complete! \U0001F389",
                             "  validation (document type definition and profile rules): passed, 0 error(s)",
                             "  the import gives the project's 4 clips at the same times",
                             "Every process the editor's leg started has ended.",
                             "The editor wrote nothing outside the demo's scratch folder; editor.png and editor-export.mp4 are made."})
        EXPECT_TRUE(output.contains(QString::fromUtf8(line))) << line << "\n" << output.toStdString();
    const QRegularExpression played(QStringLiteral("  played ([0-9.]+) s through the software player on the null sink"));
    const QRegularExpressionMatch playedMatch = played.match(output);
    ASSERT_TRUE(playedMatch.hasMatch()) << output.toStdString();
    EXPECT_NEAR(playedMatch.captured(1).toDouble(), 2.0, 0.3);

    // The picture: the canvas showing the first clip's blue and every clip of the timeline in its
    // lane's colour where the layout put it.
    const QImage editor = QImage(pictures.filePath(QStringLiteral("editor.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(editor.size(), QSize(1440, 860));
    const QRegularExpression canvasLine(QStringLiteral("editor.png canvas at (\\d+),(\\d+) (\\d+)x(\\d+)"));
    const QRegularExpressionMatch canvas = canvasLine.match(output);
    ASSERT_TRUE(canvas.hasMatch()) << output.toStdString();
    const QRect canvasRect(canvas.captured(1).toInt(), canvas.captured(2).toInt(), canvas.captured(3).toInt(), canvas.captured(4).toInt());
    EXPECT_TRUE(colourNear(editor.pixelColor(canvasRect.left() + canvasRect.width() / 8, canvasRect.top() + canvasRect.height() / 8),
                           QColor(0x1f, 0x4f, 0xa8), 24))
        << "the first clip's colour on the canvas";
    const QRegularExpression clipLine(QStringLiteral("editor.png clip (\\S+) (\\S+) at (\\d+),(\\d+) (\\d+)x(\\d+)"));
    QStringList seenTypes;
    for (auto clips = clipLine.globalMatch(output); clips.hasNext();) {
        const QRegularExpressionMatch clip = clips.next();
        const QString type = clip.captured(2);
        SCOPED_TRACE((clip.captured(1) + u' ' + type).toStdString());
        const QRect rect(clip.captured(3).toInt(), clip.captured(4).toInt(), clip.captured(5).toInt(), clip.captured(6).toInt());
        ASSERT_TRUE(QRect(QPoint(0, 0), editor.size()).contains(rect)) << "inside the picture";
        EXPECT_GT(rect.top(), canvasRect.bottom()) << "the timeline lies under the canvas";
        const QColor seen = editor.pixelColor(rect.center().x(), rect.top() + 5);
        if (type == QLatin1String("text") || type == QLatin1String("caption"))
            EXPECT_TRUE(colourNear(seen, over(TimelineLaneStyle::segmentColor(type), TimelineLaneStyle::laneColor()), 6));
        else // a video clip's film strip, a sound's waveform
            EXPECT_FALSE(colourNear(seen, TimelineLaneStyle::laneColor(), 3));
        seenTypes << type;
    }
    seenTypes.sort();
    EXPECT_EQ(seenTypes, (QStringList{"audio", "caption", "text", "video", "video"}));

    // The exported video: the agent's 5 s at the draft's size with sound, the title at its time.
    const QString video = pictures.filePath(QStringLiteral("editor-export.mp4"));
    EXPECT_NEAR(quorvel::testing::probeMedia(video, QStringLiteral("format=duration")).toDouble(), 5.0, 0.15);
    EXPECT_EQ(quorvel::testing::probeMedia(video, QStringLiteral("stream=codec_type,width,height")), QStringLiteral("video\n640\n360"));
    EXPECT_EQ(quorvel::testing::probeMedia(video, QStringLiteral("stream=codec_type"), QStringLiteral("a:0")), QStringLiteral("audio"));
    EXPECT_GT(QFileInfo(video).size(), 20000);
    const QColor title(0xFF, 0xD2, 0x00);
    EXPECT_GT(pixelsNear(exportedFrame(video, 3.0), title), 400) << "the \"50%\" title at its time";
    EXPECT_EQ(pixelsNear(exportedFrame(video, 1.0), title), 0) << "and not before it";
}

TEST(Demo, RunsTheAgentWithoutTouchingTheCallersHome)
{
    const QString home = quorvel::testing::isolatedHome();
    // The test's own temporary folder (its fake registry packs there) is no part of the comparison.
    const QString ownTemporary = QDir::tempPath();
    const std::string before = quorvel::testing::folderListing(home, ownTemporary);

    // The demo's scratch folder goes beside the test's home, not inside it, so that anything the
    // demo leaves in the home shows (its sockets go in a short folder of their own whatever TMPDIR
    // is); so do its pictures and its npm cache. The companion it starts installs the OpenCode tool from a loopback registry.
    const QString beside = QFileInfo(home).path();
    const QDir pictures(beside + QStringLiteral("/quorvel-demo-snapshots-") + QString::number(QCoreApplication::applicationPid()));
    const QDir npmCache(beside + QStringLiteral("/quorvel-demo-npm-") + QString::number(QCoreApplication::applicationPid()));
    quorvel::testing::FakeNpmRegistry registry;
    registry.publish(QStringLiteral("opencode-ai"), QStringLiteral("1.18.33"), R"({"bin": {"opencode": "bin/opencode"}})",
                     {{QStringLiteral("bin/opencode"), {"#!/bin/sh\necho 1.18.33\n", true}}});
    // A folder of this run's own holds the demo's scratch folder, so that its processes are told
    // from those of another run.
    const QString scratchParent = beside + QStringLiteral("/qd") + QString::number(QCoreApplication::applicationPid());
    // The three folders go however the test ends, a failed assertion included.
    const auto removeFolders = [&] {
        QDir(scratchParent).removeRecursively();
        QDir(pictures.path()).removeRecursively();
        QDir(npmCache.path()).removeRecursively();
    };
    const auto removedOnExit = qScopeGuard(removeFolders);
    ASSERT_TRUE(QDir().mkpath(scratchParent));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratchParent);
    environment.insert(QStringLiteral("QUORVEL_DEMO_SNAPSHOTS"), pictures.path());
    environment.insert(QStringLiteral("QUORVEL_DEMO_NPM_CACHE"), npmCache.path());
    environment.insert(QStringLiteral("npm_config_registry"), registry.url());
    environment.insert(QStringLiteral("QUORVEL_CAPTURE_SECONDS"), QString::number(quorvel::testing::startupWait().count() * 2));
    const auto runDemo = [&] {
        auto demo = ChildProcess::spawn({.program = QStringLiteral("bash"),
                                         .arguments = {quorvel::testing::sourceDir() + QStringLiteral("/scripts/demo"),
                                                       quorvel::testing::binaryDir()},
                                         .environment = environment});
        const auto output = demo->communicate({}, ChildProcess::Clock::now() + quorvel::testing::startupWait() * 8);
        EXPECT_FALSE(output.timedOut);
        const ExitStatus status = demo->waitForExit();
        EXPECT_TRUE(status.succeeded()) << output.standardOutput.toStdString() << output.standardError.toStdString();
        return output;
    };
    const ChildProcess::Output output = runDemo();
    ASSERT_TRUE(QFileInfo::exists(pictures.filePath(QStringLiteral("editor-export.mp4"))));
    EXPECT_TRUE(output.standardOutput.contains(R"({"ok":true)")) << output.standardOutput.toStdString();
    // The chat message went over the socket through the preparation to the agent's turn, whose
    // tools proposed the edit and imported it into the library.
    for (const char *line : {"  status: Checking workspace shape…", "  status: Capturing turn snapshot…",
                             "  status: Running agent turn…", "  the turn finished.",
                             // The candidate is judged as it will be proposed, and the new project is as long as its clips.
                             "  $ validate_fcpxml --fcpxml_path fcp/proposals/demo-cut.fcpxml --project_name \"Demo Cut\"",
                             "      blocking: false",
                             "  $ propose_fcpxml_project --fcpxml_path fcp/proposals/demo-cut.fcpxml", "      imported: true",
                             "The library now names 2 project(s):", "The project Rough Cut lasts 6 s.", "The project Demo Cut lasts 4 s.",
                             // The companion, started as a new user starts it, and the panel on the demo library.
                             "  status Final Cut Pro: Found \u00B7 12.0", "  status Extension: Installed",
                             "  status Agent: Ready", "  status Permission: Granted", "  panel library: Demo Library",
                             // The panel finds the demo's chat in the workspace it binds.
                             "  panel chats: Demo"})
        EXPECT_TRUE(output.standardOutput.contains(line)) << line << "\n" << output.standardOutput.toStdString();
    // The demo's message went to the workspace's first chat: the panel lists no other, empty one.
    EXPECT_TRUE(output.standardOutput.contains("  panel chats: Demo\n")) << output.standardOutput.toStdString();
    // Every process the demo started has ended: none runs with the demo's home any more.
    EXPECT_EQ(quorvel::testing::processesWithHomeBelow(scratchParent + u'/').join(u' ').toStdString(), "");
    EXPECT_TRUE(QDir(scratchParent).isEmpty()) << "the demo removed its scratch folder";
    // The README's pictures are the demo's: a fresh run draws them as docs/images holds them.
    for (const char *picture : {"companion-status.png", "panel.png"}) {
        const QImage drawn(pictures.filePath(QLatin1String(picture)));
        EXPECT_FALSE(drawn.isNull()) << picture;
        const QImage inReadme(quorvel::testing::sourceDir() + QStringLiteral("/docs/images/") + QLatin1String(picture));
        const PictureDifference difference = pictureDifference(drawn, inReadme);
        EXPECT_TRUE(difference.share < 0.0005 && difference.mostInOneSquare <= 8)
            << picture << " differs from docs/images in " << difference.share * 100 << " % of its pixels, "
            << difference.mostInOneSquare << " in one square: run scripts/docs-images";
    }
    checkEditorRoad(QString::fromUtf8(output.standardOutput), pictures);
    // The demo's output is its steps, without the components' debug traces.
    EXPECT_FALSE(output.standardError.contains("[NOTIF-DEBUG]")) << output.standardError.toStdString();

    // A second run in the same clone finds the first one's files, writes its own afresh and asks
    // nothing (an export over the last one would wait for an answer for ever).
    const QDateTime firstExport = QFileInfo(pictures.filePath(QStringLiteral("editor-export.mp4"))).lastModified();
    const ChildProcess::Output again = runDemo();
    EXPECT_TRUE(again.standardOutput.contains("Every process the editor's leg started has ended.")) << again.standardOutput.toStdString();
    EXPECT_GT(QFileInfo(pictures.filePath(QStringLiteral("editor-export.mp4"))).lastModified(), firstExport);
    checkEditorRoad(QString::fromUtf8(again.standardOutput), pictures);
    EXPECT_TRUE(QDir(scratchParent).isEmpty()) << "the second run removed its scratch folder";
    removeFolders();

    EXPECT_EQ(quorvel::testing::folderListing(home, ownTemporary), before);
}

} // namespace
