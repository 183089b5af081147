// export_to_video_impl at transitions: what each offered transition draws in both exports, frame
// for frame, and what the clips around it show.

#include "tests/Quorvel/editor/cli/export-runner/ExportRunnerProgramFixture.h"

using namespace quorvel;
using namespace quorvel::exportrunnertest;

TEST_F(ExportRunnerProgramTest, EveryTransitionNameIsDrawnAndTheLastClipStaysToItsEnd)
{
    const QString red = solidClip("red.mp4", "red", 1);
    const QString blue = solidClip("blue.mp4", "blue", 1);
    const int redLuma = 63, blueLuma = 32; // the colours' BT.709 luma in the limited range
    for (const char *name : {"Pull_in", "Pull_out", "Dissolve", "Black_Fade", "Fade", "pull in", "Pull-Out"}) {
        SCOPED_TRACE(name);
        const QByteArray yaml = draftSize() + "assets:\n  red: " + red.toUtf8() + "\n  blue: " + blue.toUtf8()
                                + "\nsteps:\n  - add_video: {resource: $assets.red, target_start: 0, start: 0, end: 1, transition: \""
                                + name + "\", transition_duration: 0.5}\n"
                                  "  - add_video: {resource: $assets.blue, target_start: 1, start: 0, end: 1}\n";
        const RunResult result = exportDraft(yaml);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_NEAR(duration(), 2.0, 0.1);
        EXPECT_NEAR(lumaAt(0.2), redLuma, 4);
        EXPECT_NEAR(lumaAt(1.9), blueLuma, 4); // not black
    }
}

TEST_F(ExportRunnerProgramTest, BothExportsDrawATransitionWindowAndWhatFollowsFrameForFrame)
{
    solidClip("red.mp4", "red", 1);
    solidClip("blue.mp4", "blue", 1);
    struct Case {
        const char *name;
        int fps;
        double length;
    };
    // At 30 frames a second a 0.6 s window opens at 0.7 s, which is no whole number of frames in
    // floating point, and a 0.5 s one (the inspector's own length) at 0.75 s, half a frame past
    // one; "Fade" is the drafts' other name of the black fade; the wipe is drawn by the frame
    // renderer in both.
    const Case cases[] = {{"Dissolve", 10, 0.6},   {"Dissolve", 30, 0.6}, {"Dissolve", 30, 0.5}, {"Black_Fade", 10, 0.6},
                          {"Black_Fade", 30, 0.6}, {"Black_Fade", 30, 0.5}, {"Fade", 10, 0.6},   {"Wipe_left", 10, 0.6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 of %2 s at %3 fps").arg(c.name).arg(c.length).arg(c.fps).toStdString());
        const QByteArray yaml = QStringLiteral("draft: {width: %1, height: %2, fps: %3}\n").arg(frameWidth).arg(frameHeight).arg(c.fps).toUtf8()
                                + "steps:\n  - add_video: {resource: red.mp4, target_start: 0, start: 0, end: 1, transition: \"" + c.name
                                + "\", transition_duration: " + QByteArray::number(c.length)
                                + "}\n  - add_video: {resource: blue.mp4, target_start: 1, start: 0, end: 1}\n";
        const RunResult graph = exportDraft(yaml);
        ASSERT_EQ(graph.status, 0) << graph.log.toStdString();
        const QByteArray graphFrames = thumbnails();
        const RunResult frames = run(yaml);
        ASSERT_EQ(frames.status, 0) << frames.log.toStdString();
        const QByteArray renderedFrames = thumbnails();
        const int count = 2 * c.fps;
        ASSERT_EQ(graphFrames.size(), count * thumbnailBytes);
        ASSERT_EQ(renderedFrames.size(), graphFrames.size());
        // The window is centred on the cut: [1 − length / 2, 1 + length / 2), its frames those whose time lies in it.
        const auto frameFrom = [&](double seconds) { return int(std::ceil(seconds * c.fps - 1e-6)); };
        const int first = frameFrom(1 - c.length / 2), last = frameFrom(1 + c.length / 2) - 1, middle = (first + last) / 2;
        EXPECT_GT(thumbnailDistance(graphFrames, middle, graphFrames, 0), 30) << "the middle of the window looks like the outgoing clip";
        EXPECT_GT(thumbnailDistance(graphFrames, middle, graphFrames, count - 1), 30) << "the middle of the window looks like the incoming clip";
        for (int frame = 0; frame < count; ++frame)
            EXPECT_LT(thumbnailDistance(graphFrames, frame, renderedFrames, frame), 12) << "frame " << frame;
        // The incoming clip plays from its start across the window, then the rest of its range over
        // its slot: both show it, blue, to the end.
        for (const QByteArray *exported : {&graphFrames, &renderedFrames}) {
            for (int frame = last + 1; frame < count; ++frame) {
                const QColor colour = thumbnailColour(*exported, frame);
                EXPECT_TRUE(colour.blue() > 230 && colour.red() < 20 && colour.green() < 20)
                    << (exported == &graphFrames ? "graph" : "frames") << " frame " << frame << ": " << colour.name().toStdString();
            }
        }
    }
}

TEST_F(ExportRunnerProgramTest, AClipBroughtInByATransitionPlaysTheRestOfItsRangeOverItsSlot)
{
    // Two red seconds dissolve over one second into a three-second clip whose every frame carries
    // its number in its red and green levels; twenty tenths of a small clip above it make more
    // segments than one run holds, yet the incoming clip is never cut: its slot plays as its
    // transition decides.
    solidClip("red.mp4", "red", 2);
    solidClip("white.mp4", "white", 1);
    makeClip("numbered.mp4", QStringLiteral("nullsrc=s=%1x%2:r=10:d=3,format=gbrp,geq=r='N*8':g='255-N*8':b=128")
                                 .arg(frameWidth)
                                 .arg(frameHeight));
    QByteArray yaml = QStringLiteral("draft: {width: %1, height: %2, fps: 10}\n").arg(frameWidth).arg(frameHeight).toUtf8()
                      + "steps:\n  - add_video: {resource: red.mp4, target_start: 0, start: 0, end: 2, transition: Dissolve, "
                        "transition_duration: 1}\n  - add_video: {resource: numbered.mp4, target_start: 2, start: 0, end: 3}\n";
    for (int tenth = 0; tenth < 20; ++tenth) {
        yaml += QStringLiteral("  - add_video: {resource: white.mp4, target_start: %1, start: 0, end: 0.1, track_name: above, "
                               "z_index: 1, scale_x: 0.2, scale_y: 0.2}\n")
                    .arg(3 + tenth * 0.1, 0, 'f', 1)
                    .toUtf8();
    }
    const RunResult result = exportDraft(yaml);
    ASSERT_EQ(result.status, 0) << result.log.right(4000).toStdString();

    // The top left corner of every frame, away from the clips above.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path("out.mp4"), "-vf", "crop=32:32:0:0,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray corners = ffmpeg.readAllStandardOutput();
    ASSERT_EQ(corners.size(), 50 * 3);
    // Past the window [1.5 s, 2.5 s) the clip plays on from the half second the window showed:
    // the 2.5 s left of its range over its 3 s slot, its frame k at 2 + (k - 5) * 0.12 s, never
    // stopped on its last frame.
    for (int frame = 25; frame < 50; ++frame) {
        const int due = 5 + int(std::floor((frame / 10.0 - 2) / 0.12 + 1e-6));
        const double shown = (quint8(corners[frame * 3]) + 255 - quint8(corners[frame * 3 + 1])) / 16.0;
        EXPECT_NEAR(shown, due, 1.0) << "frame " << frame;
    }
}

TEST_F(ExportRunnerProgramTest, AFadeThroughBlackNeedsNoCrossFadeOfFFmpegs)
{
    solidClip("red.mp4", "red", 1);
    solidClip("blue.mp4", "blue", 1);
    const QString real = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(real.isEmpty());
    // The real ffmpeg, but for the list of its cross-fades, which leaves "fadeblack" out.
    const QString older = path("older-ffmpeg");
    QFile script(older);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncase \"$*\" in *filter=xfade*) '" + real.toUtf8() + "' \"$@\" | grep -v fadeblack; exit 0;; esac\nexec '"
                 + real.toUtf8() + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray yaml = QStringLiteral("draft: {width: %1, height: %2, fps: 10}\n").arg(frameWidth).arg(frameHeight).toUtf8()
                            + "steps:\n  - add_video: {resource: red.mp4, target_start: 0, start: 0, end: 1, transition: Black_Fade,"
                              " transition_duration: 0.6}\n"
                              "  - add_video: {resource: blue.mp4, target_start: 1, start: 0, end: 1}\n";
    const RunResult result = run(yaml, {"--use-ffmpeg", "--save-ffmpeg-cmd", path("command.txt")}, QString(), {{"FFMPEG_PATH", older}});
    ASSERT_EQ(result.status, 0) << result.log.toStdString();
    QFile saved(path("command.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList command = QString::fromUtf8(saved.readAll()).trimmed().split(u' ');
    QFile graph(command.value(command.indexOf("-filter_complex_script") + 1));
    ASSERT_TRUE(graph.open(QIODevice::ReadOnly)) << command.join(u' ').toStdString();
    const QString filters = QString::fromUtf8(graph.readAll());
    EXPECT_TRUE(filters.contains("fade=t=out")) << filters.toStdString();
    EXPECT_FALSE(filters.contains("xfade")) << filters.toStdString();
}

TEST_F(ExportRunnerProgramTest, EveryOfferedTransitionIsDrawnAndAnUnknownOneRefused)
{
    solidClip("red.mp4", "red", 1);
    solidClip("blue.mp4", "blue", 1);
    // Ten frames a second: the draft's exports stay short.
    const auto draft = [](const QString &name) {
        return QStringLiteral("draft: {width: %1, height: %2, fps: 10}\n").arg(frameWidth).arg(frameHeight).toUtf8()
               + "steps:\n  - add_video: {resource: red.mp4, target_start: 0, start: 0, end: 1, transition: \""
               + name.toUtf8() + "\", transition_duration: 0.6}\n"
                                 "  - add_video: {resource: blue.mp4, target_start: 1, start: 0, end: 1}\n";
    };
    // The frame's mean colour, and how far two of them lie apart.
    const auto meanColour = [&](double t) {
        const QByteArray rgb = decodedFrame(t, "rgb24");
        std::array<double, 3> sum{};
        for (qsizetype i = 0; i + 2 < rgb.size(); i += 3)
            for (int c = 0; c < 3; ++c)
                sum[c] += quint8(rgb[i + c]);
        for (double &value : sum)
            value /= std::max<qsizetype>(1, rgb.size() / 3);
        return sum;
    };
    const auto distance = [](const std::array<double, 3> &a, const std::array<double, 3> &b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    const std::array<double, 3> red{252, 0, 0}, blue{0, 0, 252};
    // The names the inspector offers. Both exports centre a transition on the cut (here 0.7 s to
    // 1.3 s); the graph draws two of them itself.
    const QStringList graphDrawn{"Dissolve", "Black_Fade"};
    const QStringList offered = graphDrawn + QStringList{
        "Pull_in", "Pull_out", "Wipe_left", "Wipe_right", "Wipe_up", "Wipe_down", "Slide_left", "Slide_right", "Slide_up", "Slide_down", "Iris_open",
        "Iris_close", "Zoom_blur", "Glitch", "White_flash", "Push_left", "Push_right", "Push_up", "Push_down", "Blur_dissolve",
        "Pixelate", "Spin", "Swirl", "Clock_wipe", "Blinds", "Luma_fade", "Film_burn", "Diamond_wipe", "Bounce_zoom", "Disintegrate"};
    // How far the frame of the window that is most unlike both sides lies from the nearer side:
    // solid colours hide a zoom, so every transition is looked at across its window.
    const auto mostMixed = [&](const QList<double> &times) {
        double most = 0;
        for (double t : times) {
            const auto colour = meanColour(t);
            most = std::max(most, std::min(distance(colour, red), distance(colour, blue)));
        }
        return most;
    };
    // Which of them the graph draws itself is the engine's to say, name by name; the FFmpeg mode
    // exports the graph's two and one that it hands on, the road every other one takes.
    for (const QString &name : offered)
        EXPECT_EQ(VideoCompositionEngine::drawsTransition(name), graphDrawn.contains(name)) << name.toStdString();
    const QStringList exportedBothWays = graphDrawn + QStringList{"Pull_in"};
    const QList<double> framesWindow{0.8, 0.9, 1.0, 1.1, 1.2};
    // Frames at 10 a second: 6 is the last before the window, 10 its middle, 13 the first after it.
    constexpr int before = 6, halfway = 10, after = 13;
    for (const QString &name : offered) {
        SCOPED_TRACE(name.toStdString());
        const RunResult frames = run(draft(name));
        ASSERT_EQ(frames.status, 0) << frames.log.toStdString();
        EXPECT_GT(mostMixed(framesWindow), 30);
        const QByteArray framesThumbnails = thumbnails();
        ASSERT_EQ(framesThumbnails.size(), 20 * thumbnailBytes);
        // Bounce_zoom has blended in its incoming side by 30 % of the window and bounces it from
        // there: on a solid colour its halfway frame is that colour, a few edge pixels aside.
        // Disintegrate's noise, blurred to within a few hundredths of mid-grey, has all gone before
        // halfway: its halfway frame is the incoming side.
        if (name != "Bounce_zoom" && name != "Disintegrate") {
            EXPECT_GT(std::min(thumbnailDistance(framesThumbnails, halfway, framesThumbnails, before),
                               thumbnailDistance(framesThumbnails, halfway, framesThumbnails, after)),
                      30)
                << "halfway looks like one side";
        }
        if (!exportedBothWays.contains(name))
            continue;
        const RunResult graph = exportDraft(draft(name));
        ASSERT_EQ(graph.status, 0) << graph.log.toStdString();
        // The same window, drawn the same way: each side whole outside it, the same picture inside.
        EXPECT_LT(distance(meanColour(0.6), red), 12);
        EXPECT_LT(distance(meanColour(1.4), blue), 12);
        const QByteArray graphThumbnails = thumbnails();
        ASSERT_EQ(graphThumbnails.size(), framesThumbnails.size());
        for (int frame = before; frame <= after; ++frame)
            EXPECT_LT(thumbnailDistance(graphThumbnails, frame, framesThumbnails, frame), 12) << "frame " << frame;
        if (name == "Black_Fade") {
            const auto middle = meanColour(1.0); // through black, not through a mix of both
            EXPECT_LT(middle[0] + middle[1] + middle[2], 100);
        }
        // The graph draws its own; the rest the FFmpeg mode hands to the frame-rendered export.
        EXPECT_EQ(graph.log.contains("the draft is exported frame by frame"), !graphDrawn.contains(name));
    }
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        const RunResult refused = run(draft("Wobble"), mode);
        EXPECT_EQ(refused.status, 5);
        EXPECT_TRUE(refused.log.contains("[Export] Feature not yet supported: steps[0] (add_video) asks for the transition 'Wobble', which no export draws"))
            << refused.log.toStdString();
    }
}

namespace {

// The number each frame of the output shows in its squares.
QList<int> shownNumbers(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    const QByteArray planes = ffmpeg.readAllStandardOutput();
    QList<int> numbers;
    for (qsizetype at = 0; at + frameWidth * frameHeight <= planes.size(); at += frameWidth * frameHeight) {
        int number = 0;
        for (int bit = 0; bit < 10; ++bit)
            if (quint8(planes[at + (frameHeight / 8) * frameWidth + (2 * bit + 1) * frameWidth / 20]) > 128)
                number |= 1 << bit;
        numbers << number;
    }
    return numbers;
}

} // namespace

// Every output frame of a clip whose in-point lies between two of its file's frames shows the
// source frame on screen at its time, in both exports, as the player and the canvas show it: a
// 30p clip trimmed to 10.02 s, and a 25p clip after a dissolve, its range cut in stretches or not.
TEST_F(ExportRunnerProgramTest, EveryFrameShowsTheSourceFrameDueAtItsTime)
{
    // Clips whose every frame writes its number in ten squares across the top of the picture, a
    // bit a square (white for a one), which survive encoding.
    const auto numberedClip = [&](const QString &name, int fps, int seconds) {
        makeClip(name, QStringLiteral("nullsrc=s=%1x%2:r=%3:d=%4,format=gray,"
                                      "geq=lum='if(lt(Y\\,H/4)\\,255*mod(floor(N/pow(2\\,floor(X*10/W)))\\,2)\\,128)'")
                           .arg(frameWidth)
                           .arg(frameHeight)
                           .arg(fps)
                           .arg(seconds));
    };
    numberedClip("n30.mp4", 30, 14);
    numberedClip("n25.mp4", 25, 14);
    solidClip("white.mp4", "white", 1);
    struct Clip {
        double targetStart, sourceStart, sourceEnd;
        int fps;
    };
    struct Case {
        const char *name;
        QByteArray steps;
        QList<Clip> clips; // the clips whose frames are judged, outside any transition window
        double windowStart = 0, windowEnd = 0;
    };
    QByteArray smallClips;
    for (int tenth = 0; tenth < 20; ++tenth)
        smallClips += QStringLiteral("  - add_video: {resource: white.mp4, target_start: %1, start: 0, end: 0.1, track_name: above, "
                                     "z_index: 1, scale_x: 0.2, scale_y: 0.2, position_y: 0.8}\n")
                          .arg(3 + tenth * 0.1, 0, 'f', 1)
                          .toUtf8();
    const QByteArray dissolve = "  - add_video: {resource: n30.mp4, target_start: 0, start: 0, end: 2, transition: Dissolve, transition_duration: 1}\n"
                                "  - add_video: {resource: n25.mp4, target_start: 2, start: 3.3, end: 8.77}\n";
    // A clip cut in pieces that follow each other in its file (where a pause was taken out), its
    // pieces read on in one pass.
    const QByteArray pieces30 = "  - add_video: {resource: n30.mp4, target_start: 0, start: 2, end: 3}\n"
                                "  - add_video: {resource: n30.mp4, target_start: 1, start: 3, end: 4.5}\n"
                                "  - add_video: {resource: n30.mp4, target_start: 2.5, start: 4.7, end: 6}\n";
    const QByteArray pieces25 = "  - add_video: {resource: n25.mp4, target_start: 0, start: 1.02, end: 2.52}\n"
                                "  - add_video: {resource: n25.mp4, target_start: 1.5, start: 2.52, end: 3.32}\n"
                                "  - add_video: {resource: n25.mp4, target_start: 2.3, start: 3.62, end: 5}\n";
    const Case cases[] = {
        {"a 30p clip in pieces that follow in its file", pieces30, {{0, 2, 3, 30}, {1, 3, 4.5, 30}, {2.5, 4.7, 6, 30}}},
        {"a 25p clip in pieces that follow in its file", pieces25, {{0, 1.02, 2.52, 25}, {1.5, 2.52, 3.32, 25}, {2.3, 3.62, 5, 25}}},
        {"a 30p clip trimmed to 10.02 s", "  - add_video: {resource: n30.mp4, target_start: 0, start: 10.02, end: 14}\n", {{0, 10.02, 14, 30}}},
        {"a 25p clip after a dissolve", dissolve, {{0, 0, 2, 30}, {2, 3.3, 8.77, 25}}, 1.5, 2.5},
        {"a 25p clip after a dissolve, cut in stretches", dissolve + smallClips, {{0, 0, 2, 30}, {2, 3.3, 8.77, 25}}, 1.5, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
            SCOPED_TRACE(mode.join(u' ').toStdString());
            const RunResult result = run(QStringLiteral("draft: {width: %1, height: %2, fps: 30}\nsteps:\n").arg(frameWidth).arg(frameHeight).toUtf8()
                                             + c.steps,
                                         mode);
            ASSERT_EQ(result.status, 0) << result.log.right(4000).toStdString();
            const QList<int> shown = shownNumbers(path("out.mp4"));
            int judged = 0, wrong = 0;
            for (qsizetype k = 0; k < shown.size(); ++k) {
                const double t = double(k) / 30;
                if (t >= c.windowStart - 1e-9 && t < c.windowEnd - 1e-9)
                    continue;
                for (const Clip &clip : c.clips) {
                    const double end = clip.targetStart + (clip.sourceEnd - clip.sourceStart);
                    if (t < clip.targetStart - 1e-9 || t >= end - 1e-9)
                        continue;
                    const int due = int(std::floor((clip.sourceStart + t - clip.targetStart) * clip.fps + 1e-6));
                    ++judged;
                    if (shown[k] != due) {
                        ++wrong;
                        ADD_FAILURE() << "frame " << k << " shows " << shown[k] << ", due " << due;
                        if (wrong > 5)
                            break;
                    }
                }
                if (wrong > 5)
                    break;
            }
            EXPECT_GT(judged, 100);
        }
    }
}

// The pieces of a clip that follow each other closely in its file are decoded in one pass of it:
// the runs open the file once for them, where a piece far further on, or one that shows its file
// again from earlier, opens it anew.
TEST_F(ExportRunnerProgramTest, PiecesOfAClipThatFollowInItsFileAreReadInOnePass)
{
    solidClip("clip.mp4", "white", 12);
    const auto openings = [&](const QByteArray &steps) {
        const QByteArray yaml = QStringLiteral("draft: {width: %1, height: %2, fps: 30}\nsteps:\n").arg(frameWidth).arg(frameHeight).toUtf8() + steps;
        const RunResult result = run(yaml, {"--use-ffmpeg", "--save-ffmpeg-cmd", path("runs.txt")});
        EXPECT_EQ(result.status, 0) << result.log.right(2000).toStdString();
        QFile saved(path("runs.txt"));
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly));
        return QString::fromUtf8(saved.readAll()).count(QStringLiteral("-i ") + path("clip.mp4"));
    };
    const QByteArray following = "  - add_video: {resource: clip.mp4, target_start: 0, start: 2, end: 3}\n"
                                 "  - add_video: {resource: clip.mp4, target_start: 1, start: 3, end: 4}\n"
                                 "  - add_video: {resource: clip.mp4, target_start: 2, start: 4.3, end: 5}\n";
    EXPECT_EQ(openings(following), 1);
    EXPECT_EQ(openings(following + "  - add_video: {resource: clip.mp4, target_start: 2.7, start: 8, end: 9}\n"), 2);
    EXPECT_EQ(openings(following + "  - add_video: {resource: clip.mp4, target_start: 2.7, start: 2.5, end: 3.5}\n"), 2);
}
