// export_to_video_impl run as a user runs it, on drafts written here, its videos read back with
// ffprobe and by decoding frames.

#include "tests/Quorvel/editor/cli/export-runner/ExportRunnerProgramFixture.h"

using namespace quorvel;
using namespace quorvel::exportrunnertest;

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

TEST_F(ExportRunnerProgramTest, RelativeAssetPathsExport)
{
    solidClip("clip.mp4", "white", 1);
    solidClip("assets/video/x.mp4", "white", 1);
    const QString elsewhere = path("elsewhere");
    QDir().mkpath(elsewhere);
    struct Case {
        const char *name;
        QByteArray assets;
        QString folder;
        QStringList options;
    };
    const Case cases[] = {
        {"relative", "  clip: clip.mp4\n", QString(), {}},
        {"dot slash", "  clip: ./assets/video/x.mp4\n", QString(), {}},
        {"working folder", "  clip: clip.mp4\n", elsewhere, {"--working-dir", scratch.path()}},
        {"pipeline output", "  source: clip.mp4\npipeline:\n  clip: ffmpeg -y -i clip.mp4 -t 0.5 out/cut.mp4\n", elsewhere,
         {"--working-dir", scratch.path()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = exportDraft(draftSize() + "assets:\n" + c.assets
                                                 + "steps:\n  - add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 0.5}\n",
                                             c.options, c.folder);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_NEAR(duration(), 0.5, 0.1);
        EXPECT_GT(lumaAt(0.25), 200);
    }
}

TEST_F(ExportRunnerProgramTest, FourHundredShortCutsFromOneClipOverOneSound)
{
    // Frame N of the clip has luma 16 + N, so every output frame tells which source frame it shows.
    const QString clip = makeClip("ramp.mp4", QStringLiteral("color=c=black:s=%1x%2:r=30:d=8,format=yuv420p,geq=lum='16+N':cb=128:cr=128")
                                                  .arg(frameWidth)
                                                  .arg(frameHeight));
    // A tone under the whole timeline, its level rising by a step every ten seconds.
    const QString music = path("music.m4a");
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=40,volume='0.1+0.2*floor(t/10)':eval=frame",
                        "-ac", "2", "-c:a", "aac", "-b:a", "192k", music});
    // 231 distinct ranges, each starting on a frame of the clip.
    const auto sourceStart = [](int cut) { return (cut * 37 % 231) / 30.0; };
    QByteArray yaml = draftSize() + "assets:\n  ramp: " + clip.toUtf8() + "\n  music: " + music.toUtf8() + "\nsteps:\n"
                      + "  - add_audio: {resource: $assets.music, target_start: 0, start: 0, end: 40}\n";
    for (int cut = 0; cut < 400; ++cut) {
        yaml += QStringLiteral("  - add_video: {resource: $assets.ramp, target_start: %1, start: %2, end: %3}\n")
                    .arg(cut * 0.1, 0, 'f', 1)
                    .arg(sourceStart(cut), 0, 'f', 4)
                    .arg(sourceStart(cut) + 0.1, 0, 'f', 4)
                    .toUtf8();
    }
    const RunResult result = exportDraft(yaml);
    ASSERT_EQ(result.status, 0) << result.log.right(4000).toStdString();
    EXPECT_NEAR(duration(), 40.0, 0.1);
    EXPECT_EQ(probe({"-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets"}), QStringLiteral("1200"));
    EXPECT_NEAR(probe({"-select_streams", "a:0", "-show_entries", "stream=duration"}).toDouble(), 40.0, 0.1);
    for (int cut : {0, 1, 137, 250, 399}) {
        SCOPED_TRACE(cut);
        // The cut's second frame: the source frame after its start.
        EXPECT_NEAR(lumaAt(cut * 0.1 + 0.04), 16 + std::lround(sourceStart(cut) * 30) + 1, 3);
    }
    // The sound keeps its own time and level across the whole export.
    for (double t : {1.0, 14.0, 27.0, 38.0}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(meanVolume(path("out.mp4"), t, 1.5), meanVolume(music, t, 1.5), 0.5);
    }
}

// Stretches are encoded side by side: one that fails while another is still encoding ends the
// export with the failing run's words, keeps an earlier file of the output's name and leaves
// nothing of the run behind once every stretch has ended (the fixture looks).
TEST_F(ExportRunnerProgramTest, AStretchThatFailsBesideAnotherEndsTheExportAndLeavesNothing)
{
    const QString clip = solidClip("red.mp4", "red", 2);
    const QString broken = path("broken.mp4");
    QFile brokenFile(broken);
    ASSERT_TRUE(brokenFile.open(QIODevice::WriteOnly));
    brokenFile.write("not really a video");
    brokenFile.close();
    QFile earlier(path("out.mp4"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier export");
    earlier.close();
    // Forty cuts make three stretches; the one in the second stretch cannot be read.
    QByteArray yaml = draftSize() + "assets:\n  red: " + clip.toUtf8() + "\n  broken: " + broken.toUtf8() + "\nsteps:\n";
    for (int cut = 0; cut < 40; ++cut) {
        yaml += QStringLiteral("  - add_video: {resource: $assets.%1, target_start: %2, start: 0, end: 0.1}\n")
                    .arg(cut == 20 ? QStringLiteral("broken") : QStringLiteral("red"))
                    .arg(cut * 0.1, 0, 'f', 1)
                    .toUtf8();
    }
    const RunResult result = exportDraft(yaml);
    EXPECT_EQ(result.status, 1) << result.log.right(4000).toStdString();
    EXPECT_TRUE(result.log.contains("The timeline is rendered in 3 stretches")) << result.log.right(4000).toStdString();
    EXPECT_TRUE(result.standardError.contains("FFmpeg ended with status 1:")) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains("broken.mp4")) << result.standardError.toStdString();
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier export");
    EXPECT_EQ(QDir(scratch.path()).entryList({".out-*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ExportRunnerProgramTest, EveryFrameOfACutSequenceShowsItsOwnClip)
{
    // 48 cuts of three frames each cycling through four colours, rendered in several stretches;
    // a clip on a track above covers two of them, and one on the main layer, starting later, is
    // drawn over the cut under it and then under the cuts that start after it.
    const QStringList colours{"red", "lime", "blue", "white"};
    QByteArray yaml = draftSize() + "assets:\n";
    for (const QString &colour : colours)
        yaml += "  " + colour.toUtf8() + ": " + solidClip(colour + ".mp4", colour, 2).toUtf8() + "\n";
    yaml += "  yellow: " + solidClip("yellow.mp4", "yellow", 1).toUtf8() + "\n  cyan: " + solidClip("cyan.mp4", "cyan", 1).toUtf8()
            + "\nsteps:\n";
    for (int cut = 0; cut < 48; ++cut) {
        yaml += QStringLiteral("  - add_video: {resource: $assets.%1, target_start: %2, start: %3, end: %4}\n")
                    .arg(colours.at(cut % 4))
                    .arg(cut * 0.1, 0, 'f', 1)
                    .arg(cut / 4 * 0.1, 0, 'f', 1)
                    .arg(cut / 4 * 0.1 + 0.1, 0, 'f', 1)
                    .toUtf8();
    }
    yaml += "  - add_video: {resource: $assets.yellow, target_start: 2.0, start: 0, end: 0.2, track_name: above, z_index: 1}\n"
            "  - add_video: {resource: $assets.cyan, target_start: 3.0, start: 0, end: 0.5, track_name: beside}\n";
    const RunResult result = exportDraft(yaml);
    ASSERT_EQ(result.status, 0) << result.log.right(4000).toStdString();
    EXPECT_EQ(probe({"-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets"}), QStringLiteral("144"));

    // Every frame, decoded at a few pixels, by its colour.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path("out.mp4"), "-vf", "scale=4:4", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray frames = ffmpeg.readAllStandardOutput();
    ASSERT_EQ(frames.size(), 144 * 4 * 4 * 3);
    const QHash<QString, QColor> expected{{"red", Qt::red},   {"lime", Qt::green},     {"blue", Qt::blue},
                                          {"white", Qt::white}, {"yellow", Qt::yellow}, {"cyan", Qt::cyan}};
    for (int frame = 0; frame < 144; ++frame) {
        const int cut = frame / 3;
        QString shown = colours.at(cut % 4);
        if (cut == 20 || cut == 21)
            shown = "yellow";
        if (cut == 30)
            shown = "cyan";
        const qsizetype at = (qsizetype(frame) * 16 + 5) * 3; // the pixel at (1, 1)
        const QColor colour(quint8(frames[at]), quint8(frames[at + 1]), quint8(frames[at + 2]));
        const QColor want = expected.value(shown);
        EXPECT_LT(std::abs(colour.red() - want.red()) + std::abs(colour.green() - want.green()) + std::abs(colour.blue() - want.blue()), 60)
            << "frame " << frame << " shows " << colour.name().toStdString() << ", not " << shown.toStdString();
    }
}

TEST_F(ExportRunnerProgramTest, TwoSoundTracksKeepTheirLevels)
{
    const QString music = path("music.m4a");
    const QString voice = path("voice.m4a");
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "2", "-c:a", "aac", "-b:a", "192k", music});
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "1", "-c:a", "aac", voice});
    const QByteArray yaml = draftSize() + "assets:\n  music: " + music.toUtf8() + "\n  voice: " + voice.toUtf8()
                            + "\nsteps:\n"
                              "  - add_audio: {resource: $assets.music, track_name: music, target_start: 0, start: 0, end: 2}\n"
                              "  - add_audio: {resource: $assets.voice, track_name: voice, target_start: 0, start: 0, end: 1}\n";
    const RunResult result = exportDraft(yaml);
    ASSERT_EQ(result.status, 0) << result.log.toStdString();
    const double own = meanVolume(music, 0.2, 0.6);
    EXPECT_NEAR(meanVolume(path("out.mp4"), 0.2, 0.6), own, 0.5); // while both play
    EXPECT_NEAR(meanVolume(path("out.mp4"), 1.2, 0.6), own, 0.5); // after the voice ended
}

TEST_F(ExportRunnerProgramTest, AbuttingTitlesAreDrawnOnceAtTheirJoint)
{
    const QByteArray title = "{text: \"Joint\", font_size: 40, background_color: \"#FFFFFF\", background_alpha: 0.5";
    const QByteArray yaml = draftSize() + "steps:\n  - add_text: " + title + ", start: 0, duration: 1}\n  - add_text: " + title
                            + ", start: 1, duration: 1}\n";
    const RunResult result = exportDraft(yaml);
    ASSERT_EQ(result.status, 0) << result.log.toStdString();
    const auto total = [&](double t) {
        const QByteArray plane = lumaPlane(t);
        return std::accumulate(plane.begin(), plane.end(), 0.0, [](double sum, char c) { return sum + quint8(c); });
    };
    EXPECT_NEAR(total(1.0), total(0.5), total(0.5) * 0.01);
}

TEST_F(ExportRunnerProgramTest, DraftsThatCannotBeExportedAreRefusedWithTheirReason)
{
    const QString clip = solidClip("clip.mp4", "white", 1);
    // Pixels that are not 4:2:0 in the file are still 4:2:0 where the overlay takes them.
    const QString rgb = path("rgb.mp4");
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", "color=c=white:s=320x180:r=30:d=1", "-c:v", "libx264rgb", "-qp", "0", rgb});
    const QByteArray assets = "assets:\n  clip: " + clip.toUtf8() + "\n  rgb: " + rgb.toUtf8() + "\nsteps:\n";
    struct Case {
        const char *name;
        QByteArray steps;
        QStringList options;
        int status;
        QString line;
    };
    const Case cases[] = {
        {"negative start", "  - add_text: {text: a, start: -1, duration: 1}\n", {"--use-ffmpeg"}, 5,
         "[Export] Feature not yet supported: steps[0] (add_text) (track text_main) has a negative start -1"},
        {"negative start, drawn frame by frame", "  - add_text: {text: a, start: -1, duration: 1}\n", {}, 5,
         "[Export] Feature not yet supported: steps[0] (add_text) (track text_main) has a negative start -1"},
        {"zero duration", "  - add_text: {text: a, start: 1, duration: 0}\n", {"--use-ffmpeg"}, 5, "has a duration that is not positive: 0"},
        {"speed zero", "  - add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 1, speed: 0}\n", {"--use-ffmpeg"}, 5,
         "that is not positive: 0"},
        {"filled below a pixel", "  - add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 1, scale_x: 0.001}\n",
         {"--use-ffmpeg"}, 5, "has a size too small to fit or fill: "},
        {"fitted one pixel high", "  - add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 1, scale_y: 0.006, fit_mode: fit}\n",
         {"--use-ffmpeg"}, 5, "has a size too small to fit or fill: "},
        {"RGB clip filled below a pixel", "  - add_video: {resource: $assets.rgb, target_start: 0, start: 0, end: 1, scale_x: 0.001}\n",
         {"--use-ffmpeg"}, 5, "has a size too small to fit or fill: "},
        {"not a number", "  - add_text: {text: a, start: 0, duration: .nan}\n", {"--use-ffmpeg"}, 2,
         "at steps[0].add_text.duration is not a finite number."},
        {"a time slice ending at infinity", "  - add_text: {text: a, start: 0, duration: 1}\n", {"--time-slice", "0-inf"}, 7,
         "Time slice end time (infs) is beyond draft duration (1.0s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(draftSize() + assets + c.steps, c.options);
        EXPECT_EQ(result.status, c.status) << result.log.toStdString();
        EXPECT_TRUE(result.log.contains(c.line)) << result.log.toStdString();
        EXPECT_FALSE(QFile::exists(path("out.mp4")));
    }
}

// Stretched or at its own size, a picture placed under a pixel wide is drawn one pixel wide; so
// is one fitted or filled to a pixel where ffmpeg crops or pads it in RGBA (a still image, a clip
// at partial opacity): only 4:2:0 pixels cannot be cut to one.
TEST_F(ExportRunnerProgramTest, APictureSizedBelowAPixelIsDrawnOnePixelWide)
{
    const QString clip = solidClip("clip.mp4", "white", 1);
    const QString image = path("white.png");
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", "color=c=white:s=200x100,format=rgba", "-frames:v", "1", image});
    const QByteArray assets = "assets:\n  clip: " + clip.toUtf8() + "\n  image: " + image.toUtf8() + "\nsteps:\n";
    struct Case {
        const char *name;
        QByteArray step;
    };
    const Case cases[] = {
        {"clip stretched", "add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 1, scale_x: 0.003, fit_mode: stretch}"},
        {"clip at its own size", "add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 1, scale_x: 0.003, fit_mode: native}"},
        {"clip at half opacity filled", "add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 1, scale_x: 0.001, alpha: 0.5}"},
        {"RGBA image filled", "add_image: {resource: $assets.image, target_start: 0, duration: 1, scale_x: 0.001}"},
        {"RGBA image fitted", "add_image: {resource: $assets.image, target_start: 0, duration: 1, scale_y: 0.006, fit_mode: fit}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(draftSize() + assets + "  - " + c.step + "\n", {"--use-ffmpeg"});
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        const int lit = brightPixels(0.5, 60);
        EXPECT_GT(lit, 0) << "the line is drawn";
        EXPECT_LT(lit, frameWidth * 4) << "a line, not the frame";
        QFile::remove(path("out.mp4"));
    }
}

TEST_F(ExportRunnerProgramTest, ClipsThatShareAFileNameKeepTheirOwnPictures)
{
    solidClip("x/clip.mp4", "red", 1);
    solidClip("y/clip.mp4", "blue", 1);
    const QByteArray yaml = draftSize() + "assets:\n  first: x/clip.mp4\nsteps:\n"
                                          "  - add_video: {resource: $assets.first, target_start: 0, start: 0, end: 1}\n"
                                          "  - add_video: {resource: y/clip.mp4, target_start: 1, start: 0, end: 1}\n";
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        const QColor first = middleColour(0.5);
        const QColor second = middleColour(1.5);
        EXPECT_GT(first.red(), 200);
        EXPECT_LT(first.blue(), 50);
        EXPECT_GT(second.blue(), 200);
        EXPECT_LT(second.red(), 50);
    }
}

TEST_F(ExportRunnerProgramTest, MissingMediaAndRangesPastTheirEndAreRefusedNamingTheStep)
{
    solidClip("clip.mp4", "white", 2);
    solidClip("y/clip.mp4", "blue", 2);
    const QString elsewhere = path("elsewhere");
    QDir().mkpath(elsewhere);
    struct Case {
        const char *name;
        QByteArray steps;
        QString folder;
        int status;
        QString line;
    };
    const Case cases[] = {
        {"missing file", "  - add_video: {resource: clip.mp4, target_start: 0, start: 0, end: 1}\n"
                         "  - add_video: {resource: gone/clip2.mp4, target_start: 1, start: 0, end: 1}\n",
         QString(), 9, "[Export] Missing asset file: steps[1] (add_video) names " + path("gone/clip2.mp4") + ", which does not exist"},
        // Camera cards name every clip alike: another clip of the same name is never taken for it.
        {"missing clip beside another of its name", "  - add_video: {resource: y/clip.mp4, target_start: 0, start: 0, end: 1}\n"
                                                    "  - add_video: {resource: gone/clip.mp4, target_start: 1, start: 0, end: 1}\n",
         QString(), 9, "[Export] Missing asset file: steps[1] (add_video) names " + path("gone/clip.mp4") + ", which does not exist"},
        {"relative path from another folder", "  - add_video: {resource: clip.mp4, target_start: 0, start: 0, end: 1}\n", elsewhere, 9,
         "[Export] Missing asset file: steps[0] (add_video) names " + elsewhere + "/clip.mp4, which does not exist"},
        {"undeclared asset", "  - add_audio: {resource: $assets.music, target_start: 0, start: 0, end: 1}\n", QString(), 9,
         "[Export] Missing asset file: steps[0] (add_audio) names $assets.music, which does not exist"},
        {"range past the end", "  - add_video: {resource: clip.mp4, target_start: 0, start: 1.5, end: 3}\n", QString(), 5,
         "[Export] Feature not yet supported: steps[0] (add_video) reads 1.5s to 3.0s of " + path("clip.mp4") + ", which lasts 2.0s"},
        {"start past the end", "  - add_video: {resource: clip.mp4, target_start: 0, start: 2.5, end: 3}\n", QString(), 5,
         "[Export] Feature not yet supported: steps[0] (add_video) reads 2.5s to 3.0s of " + path("clip.mp4") + ", which lasts 2.0s"},
    };
    for (const Case &c : cases) {
        for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}, QStringList{"--parallel", "2"}}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode.join(u' ').toStdString());
            const RunResult result = run(draftSize() + "steps:\n" + c.steps, mode, c.folder);
            EXPECT_EQ(result.status, c.status) << result.log.toStdString();
            EXPECT_TRUE(result.log.contains(c.line)) << result.log.toStdString();
            EXPECT_FALSE(QFile::exists(path("out.mp4")));
        }
        if (c.status == 5) { // semantic validation finds what the exports refuse
            SCOPED_TRACE(std::string(c.name) + " --validate-semantic");
            const RunResult checked = run(draftSize() + "steps:\n" + c.steps, {"--validate-semantic"}, c.folder);
            EXPECT_NE(checked.status, 0);
            // The report is JSON, which writes "/" as "\/".
            const QString finding = c.line.mid(QStringLiteral("[Export] Feature not yet supported: ").size()).replace(u'/', QStringLiteral("\\/"));
            EXPECT_TRUE(checked.log.contains(finding)) << checked.log.toStdString();
        }
    }
}

TEST_F(ExportRunnerProgramTest, AHalfTransparentTitleIsDrawnAtHalfItsLevel)
{
    // A white box at half alpha over black is luma 16 + 219 / 2 in the limited range, as
    // ffmpeg's own drawtext draws it; "red@0.5" is red at half alpha in both exports, half of
    // red's BT.709 luma of 63 above 16.
    const QByteArray yaml = draftSize() + "steps:\n"
                                          "  - add_text: {text: \"MMMM\", start: 0, duration: 1, font_size: 60, font_color: \"#FFFFFF\","
                                          " background_color: \"#FFFFFF\", background_alpha: 0.5}\n"
                                          "  - add_text: {text: \"MMMM\", start: 1, duration: 1, font_size: 60, font_color: \"red@0.5\"}\n";
    const auto commonestLevel = [&](double t) {
        QHash<int, int> counts;
        for (char c : lumaPlane(t))
            if (quint8(c) > 20)
                ++counts[quint8(c)];
        int level = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (level < 0 || it.value() > counts.value(level))
                level = it.key();
        return level;
    };
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_NEAR(commonestLevel(0.5), 126, 3);
        EXPECT_NEAR(commonestLevel(1.5), 39, 3);
    }
}

// Each colour text of the table is one colour in both exports: a box of it over the black frame,
// its letters clear, decoded, is that colour laid over black with its opacity. A text that is no
// colour draws letters of it white, as the canvas and the player draw them, in both exports.
TEST_F(ExportRunnerProgramTest, EachColourTextIsTheColourTheTableNamesInBothExports)
{
    const QList<quorvel::testing::ColorTextCase> coloured(std::begin(quorvel::testing::colorTextCases),
                                                          std::end(quorvel::testing::colorTextCases));
    QByteArray yaml = draftSize() + "steps:\n";
    for (qsizetype k = 0; k < coloured.size(); ++k) {
        const QByteArray text = coloured[k].text.toUtf8().replace("\n", "\\n");
        yaml += (coloured[k].colour ? QStringLiteral("  - add_text: {text: MMMM, start: %1, duration: 0.2, font_size: 40, font_color: "
                                                     "\"#00000000\", background_color: \"%2\", background_alpha: 1}\n")
                                    : QStringLiteral("  - add_text: {text: MMMM, start: %1, duration: 0.2, font_size: 80, font_color: \"%2\"}\n"))
                    .arg(0.2 * double(k), 0, 'f', 1)
                    .arg(QString::fromUtf8(text))
                    .toUtf8();
    }
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        for (qsizetype k = 0; k < coloured.size(); ++k) {
            SCOPED_TRACE(coloured[k].name);
            const QColor named = coloured[k].colour.value_or(QColor(Qt::white));
            const double a = named.alphaF();
            const QRgb seen = commonestColour(0.2 * double(k) + 0.1, 12);
            EXPECT_NEAR(qRed(seen), named.red() * a, 6) << std::hex << seen;
            EXPECT_NEAR(qGreen(seen), named.green() * a, 6) << std::hex << seen;
            EXPECT_NEAR(qBlue(seen), named.blue() * a, 6) << std::hex << seen;
        }
    }
}

// What a user's media and drafts give in every mode, read back from the file and compared with
// ffmpeg's own rendering of the same input.
TEST_F(ExportRunnerProgramTest, EveryModeWritesEveryFrameSoundLevelSizeAndColourOfTheDraft)
{
    const auto media = [&](const QString &name, const QStringList &arguments) {
        FFmpegService::run(QStringList{"-y", "-v", "error"} + arguments + QStringList{path(name)});
    };
    const QString gray = QStringLiteral("color=c=gray:s=%1x%2:r=30:d=4").arg(frameWidth).arg(frameHeight);
    media("tone.mp4", {"-f", "lavfi", "-i", gray, "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264", "-preset",
                       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    // 5.1 with other tones on the front, centre and surround channels, each peaking near -3 dBFS.
    media("surround.m4a", {"-f", "lavfi", "-i", "sine=f=440:d=3,volume=5.5", "-f", "lavfi", "-i", "sine=f=660:d=3,volume=5.5", "-f",
                           "lavfi", "-i", "sine=f=880:d=3,volume=5.5", "-filter_complex",
                           "[0]asplit=2[a][b];[1]asplit=2[c][d];[2]asplit=2[e][f];[a][c][b][e][d][f]join=inputs=6:channel_layout=5.1",
                           "-c:a", "aac", "-b:a", "256k"});
    media("voice.m4a", {"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-ac", "2", "-c:a", "aac"});
    media("recording.mp4", {"-f", "lavfi", "-i", "sine=frequency=500:duration=1", "-ac", "2", "-c:a", "aac"});
    // HDV-like anamorphic footage: stored 240 × 180 at 4:3 pixels, shown 320 × 180, with bands at
    // its top, bottom and left edge that a crop or a squeeze would lose.
    media("anamorphic.mp4", {"-f", "lavfi", "-i",
                             "color=c=gray:s=240x180:r=30:d=1,drawbox=y=0:w=iw:h=20:c=white:t=fill,"
                             "drawbox=y=160:w=iw:h=20:c=black:t=fill,drawbox=x=0:y=0:w=30:h=ih:c=white:t=fill,setsar=4/3",
                             "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
    media("hd709.mp4", {"-f", "lavfi", "-i", "color=c=0xC03030:s=1280x720:r=30:d=1", "-vf",
                        "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
    const auto rawFrame = [](const QString &file, const QString &filters) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-ss", "0.5", "-i", file, "-frames:v", "1", "-vf", filters, "-f", "rawvideo", "-"});
        ffmpeg.waitForFinished(60000);
        return ffmpeg.readAllStandardOutput();
    };
    const auto astats = [](const QString &file, double start, double length) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-ss", QString::number(start), "-t", QString::number(length), "-i", file, "-vn", "-af",
                                "aresample=rematrix_maxval=1:ochl=stereo,volumedetect", "-f", "null", "-"});
        ffmpeg.waitForFinished(60000);
        return QString::fromUtf8(ffmpeg.readAllStandardError());
    };
    const auto level = [](const QString &text, const char *key) {
        const auto match = QRegularExpression(QStringLiteral("%1: (-?[0-9.]+) dB").arg(QLatin1String(key))).match(text);
        return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    };
    const auto frames = [&] { return probe({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames"}).toInt(); };
    const auto streamLength = [&](const char *stream) {
        return probe({"-select_streams", stream, "-show_entries", "stream=duration"}).toDouble();
    };
    const QByteArray truth = rawFrame(path("anamorphic.mp4"), QStringLiteral("scale=%1:%2,setsar=1,format=gray").arg(frameWidth).arg(frameHeight));
    // ffmpeg's normalised fold-down of the 5.1 source over the stretch measured.
    const double surroundLevel = level(astats(path("surround.m4a"), 1.0, 1.5), "mean_volume");

    struct Case {
        const char *name;
        QByteArray steps;
        std::function<void()> check;
    };
    const Case cases[] = {
        // 1.8 s + (3.5 - 3.3) s is 2.0000000000000004 s: still 60 frames at 30 fps.
        {"frames on the grid",
         "  - add_video: {resource: tone.mp4, target_start: 0, start: 0, end: 1.8}\n"
         "  - add_video: {resource: tone.mp4, target_start: 1.8, start: 3.3, end: 3.5}\n",
         [&] {
             EXPECT_EQ(frames(), 60);
             EXPECT_NEAR(streamLength("a:0"), 2.0, 0.03);
         }},
        // The frame and FFmpeg exports end the sound with its last sound; the parallel export's
        // sound is bounced whole, as long as the draft. Neither leaves a gap or runs past the picture.
        {"a picture that outlasts its sound",
         "  - add_video: {resource: tone.mp4, target_start: 0, start: 0, end: 2.5}\n"
         "  - add_text: {text: end, start: 2.5, duration: 0.5, font_size: 30}\n",
         [&] {
             EXPECT_EQ(frames(), 90);
             EXPECT_GE(streamLength("a:0"), 2.47);
             EXPECT_LE(streamLength("a:0"), 3.03);
         }},
        {"5.1 folded down as the player plays it",
         "  - add_audio: {resource: surround.m4a, target_start: 0, start: 0, end: 3}\n"
         "  - add_audio: {resource: voice.m4a, target_start: 0, start: 0, end: 0.5, track_name: voice}\n"
         "  - add_text: {text: sound, start: 0, duration: 3, font_size: 30}\n",
         [&] {
             const QString stats = astats(path("out.mp4"), 1.0, 1.5);
             EXPECT_NEAR(level(stats, "mean_volume"), surroundLevel, 1.0);
             EXPECT_LT(level(stats, "max_volume"), -0.5);
         }},
        {"anamorphic footage at its display aspect",
         "  - add_video: {resource: anamorphic.mp4, target_start: 0, start: 0, end: 1}\n",
         [&] {
             const QByteArray shown = rawFrame(path("out.mp4"), "format=gray");
             ASSERT_EQ(shown.size(), truth.size());
             double distance = 0;
             for (qsizetype i = 0; i < shown.size(); ++i)
                 distance += std::abs(int(quint8(shown[i])) - int(quint8(truth[i])));
             EXPECT_LT(distance / double(shown.size()), 3);
         }},
        {"BT.709 kept and said",
         "  - add_video: {resource: hd709.mp4, target_start: 0, start: 0, end: 1}\n",
         [&] {
             EXPECT_EQ(probe({"-select_streams", "v:0", "-show_entries", "stream=color_space,color_primaries,color_transfer,color_range"}),
                       "tv\nbt709\nbt709\nbt709");
             const QByteArray source = rawFrame(path("hd709.mp4"), QStringLiteral("scale=%1:%2,format=rgb24").arg(frameWidth).arg(frameHeight));
             const QByteArray shown = rawFrame(path("out.mp4"), "format=rgb24");
             const qsizetype middle = (qsizetype(frameHeight / 2) * frameWidth + frameWidth / 2) * 3;
             ASSERT_GT(shown.size(), middle + 2);
             for (int channel = 0; channel < 3; ++channel)
                 EXPECT_NEAR(quint8(shown[middle + channel]), quint8(source[middle + channel]), 3) << channel;
         }},
        {"a clip of sound alone plays as sound over the background",
         "  - add_video: {resource: recording.mp4, target_start: 0, start: 0, end: 1}\n",
         [&] {
             EXPECT_EQ(frames(), 30);
             EXPECT_NEAR(streamLength("a:0"), 1.0, 0.03);
             EXPECT_NEAR(meanVolume(path("out.mp4"), 0.2, 0.6), meanVolume(path("recording.mp4"), 0.2, 0.6), 0.5);
             EXPECT_LE(lumaAt(0.5), 20);
         }},
        {"font alpha",
         "  - add_text: {text: MMMM, start: 0, duration: 1, font_size: 60, font_color: \"#FF0000\", font_alpha: 0.5}\n",
         [&] {
             const QByteArray rgb = rawFrame(path("out.mp4"), "format=rgb24");
             int reddest = 0;
             for (qsizetype i = 0; i + 2 < rgb.size(); i += 3)
                 reddest = std::max(reddest, int(quint8(rgb[i])));
             EXPECT_NEAR(reddest, 128, 12);
         }},
    };
    for (const Case &c : cases) {
        for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}, QStringList{"--parallel", "2"}}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode.join(u' ').toStdString());
            const RunResult result = run(draftSize() + "steps:\n" + c.steps, mode);
            ASSERT_EQ(result.status, 0) << result.log.toStdString();
            c.check();
        }
    }
}

// One title in one font, size, weight and place in both exports.
TEST_F(ExportRunnerProgramTest, BothExportsDrawOneTitleAlike)
{
    for (const int size : {40, 90}) {
        const QByteArray yaml = draftSize() + QStringLiteral("steps:\n  - add_text: {text: \"Quorvel Title\", start: 0, duration: 1, "
                                                             "font_size: %1}\n").arg(size).toUtf8();
        QList<QByteArray> planes;
        for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
            const RunResult result = run(yaml, mode);
            ASSERT_EQ(result.status, 0) << result.log.toStdString();
            planes << lumaPlane(0.5);
        }
        ASSERT_EQ(planes.at(0).size(), planes.at(1).size());
        int lit[2] = {0, 0}, different = 0;
        for (qsizetype i = 0; i < planes.at(0).size(); ++i) {
            const bool a = quint8(planes.at(0)[i]) > 128, b = quint8(planes.at(1)[i]) > 128;
            lit[0] += a;
            lit[1] += b;
            different += a != b;
        }
        SCOPED_TRACE(size);
        EXPECT_GT(lit[0], 200);
        EXPECT_NEAR(lit[1], lit[0], lit[0] * 0.05);
        EXPECT_LT(different, lit[0] * 0.1);
    }
}

TEST_F(ExportRunnerProgramTest, AMonoSourceKeepsItsLevelInEveryMode)
{
    const QString clip = path("mono.mp4");
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=%1x%2:r=30:d=2").arg(frameWidth).arg(frameHeight),
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                        "aac", "-shortest", clip});
    const double own = meanVolume(clip, 0.2, 1.5);
    const QByteArray yaml = draftSize() + "steps:\n  - add_video: {resource: mono.mp4, target_start: 0, start: 0, end: 2}\n";
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}, QStringList{"--parallel", "2"}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_NEAR(meanVolume(path("out.mp4"), 0.2, 1.5), own, 0.5);
    }
}

// A single run of either export ends its sound with the last sound, however long a title
// holds the picture after it.
TEST_F(ExportRunnerProgramTest, ASingleRunsSoundEndsWithItsLastSound)
{
    FFmpegService::run({"-y", "-v", "error", "-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=%1x%2:r=30:d=3").arg(frameWidth).arg(frameHeight),
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-shortest", path("tone.mp4")});
    const QByteArray yaml = draftSize() + "steps:\n  - add_video: {resource: tone.mp4, target_start: 0, start: 0, end: 2.5}\n"
                                          "  - add_text: {text: end, start: 2.5, duration: 1.5, font_size: 30}\n";
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_EQ(probe({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames"}).toInt(), 120);
        EXPECT_NEAR(probe({"-select_streams", "a:0", "-show_entries", "stream=duration"}).toDouble(), 2.5, 0.03);
    }
}

// The saved command is the runner's portrait 1080 x 1920 at 30 fps: the draft's own size and rate
// are not read in this mode.
TEST_F(ExportRunnerProgramTest, TheSavedCommandRendersThePortraitSizeAndRateWhateverTheDraftDeclares)
{
    solidClip("clip.mp4", "white", 1);
    const QByteArray yaml = "draft: {width: 256, height: 144, fps: 25}\nsteps:\n"
                            "  - add_video: {resource: clip.mp4, target_start: 0, start: 0, end: 1}\n"
                            "  - add_text: {text: Hello, start: 0, duration: 1, font_size: 30}\n";
    const RunResult result = run(yaml, {"--save-ffmpeg-cmd", path("command.txt")});
    ASSERT_EQ(result.status, 0) << result.log.toStdString();
    QFile saved(path("command.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QStringList command = QString::fromUtf8(saved.readAll()).trimmed().split(u' ');
    ASSERT_EQ(command.value(0), QStringLiteral("ffmpeg"));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", command.mid(1));
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    EXPECT_EQ(probe({"-select_streams", "v:0", "-show_entries", "stream=width,height,r_frame_rate"}), QStringLiteral("1080\n1920\n30/1"));
    EXPECT_NEAR(duration(), 1.0, 0.1);
}

// 4:2:0 pictures are whole pixel pairs: an odd draft is encoded a pixel smaller on that side in
// every mode, and its clip still fills the frame.
TEST_F(ExportRunnerProgramTest, AnOddSizedDraftIsEncodedAPixelSmallerInEveryMode)
{
    solidClip("clip.mp4", "red", 1);
    const QByteArray yaml = QStringLiteral("draft: {width: %1, height: %2, fps: 30}\nsteps:\n"
                                           "  - add_video: {resource: clip.mp4, target_start: 0, start: 0, end: 1}\n")
                                .arg(frameWidth + 1)
                                .arg(frameHeight + 1)
                                .toUtf8();
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}, QStringList{"--parallel", "2"}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_EQ(probe({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=width,height,nb_read_frames"}),
                  QStringLiteral("%1\n%2\n30").arg(frameWidth).arg(frameHeight));
        const QColor middle = middleColour(0.5);
        EXPECT_GT(middle.red(), 200);
        EXPECT_LT(middle.green(), 40);
    }
}

// A high-speed camera's rate is the draft's rate in every mode, however high.
TEST_F(ExportRunnerProgramTest, ADraftAtTwoThousandFramesASecondIsExportedAtThatRate)
{
    const QByteArray yaml = "draft: {width: 64, height: 36, fps: 2000, duration: 0.1}\nsteps:\n"
                            "  - add_text: {text: a, start: 0, duration: 0.1}\n";
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        EXPECT_EQ(probe({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate,nb_read_frames"}),
                  QStringLiteral("2000/1\n200"));
    }
}

// A fade through black is drawn with fades of its own: an FFmpeg whose cross-fades lack
// "fadeblack" (as those before 4.3) still gets its command.

// A caption's highlight colour is read as every colour text is: a white word sweeping to "Red",
// "red@0.9", "#FF000080" or "#0A0" over black is, near the word's end, that colour with its
// opacity where captions are drawn, in the frame export by the canvas's own caption layer.
TEST_F(ExportRunnerProgramTest, ACaptionsHighlightIsTheColourItsTextNames)
{
    struct Form {
        const char *text;
        QColor colour;
    };
    const Form forms[] = {{"Red", QColor(255, 0, 0)}, {"red@0.9", QColor(255, 0, 0, 230)}, {"#FF000080", QColor(255, 0, 0, 128)},
                          {"#0A0", QColor(0, 0xAA, 0)}};
    QByteArray yaml = draftSize() + "steps:\n";
    for (qsizetype k = 0; k < qsizetype(std::size(forms)); ++k)
        yaml += QStringLiteral("  - add_caption: {text: MMMM, target_start: %1, duration: 2, font_size: 60, font_color: \"#FFFFFF\", "
                               "words: [{text: MMMM, start: 0, end: 2}], "
                               "effects: [{preset: karaoke_highlight, on_change_color: \"%2\"}]}\n")
                    .arg(2 * k)
                    .arg(QString::fromLatin1(forms[k].text))
                    .toUtf8();
    const RunResult result = run(yaml);
    ASSERT_EQ(result.status, 0) << result.log.toStdString();
    EXPECT_FALSE(result.log.contains(QStringLiteral("FATAL"))) << result.log.toStdString();
    for (qsizetype k = 0; k < qsizetype(std::size(forms)); ++k) {
        SCOPED_TRACE(forms[k].text);
        // 95 % of the way from opaque white, each channel and the opacity.
        const QColor named = forms[k].colour;
        const auto swept = [](double from, double to) { return from + (to - from) * 0.95; };
        const double a = swept(1, named.alphaF());
        const QRgb seen = commonestColour(2.0 * double(k) + 1.9, 30);
        EXPECT_NEAR(qRed(seen), swept(255, named.red()) * a, 8) << std::hex << seen;
        EXPECT_NEAR(qGreen(seen), swept(255, named.green()) * a, 8) << std::hex << seen;
        EXPECT_NEAR(qBlue(seen), swept(255, named.blue()) * a, 8) << std::hex << seen;
    }
}

// The bars beside a 4:3 clip fitted into a 16:9 draft are the draft's empty picture, black in both
// exports as on the canvas and in the player.
TEST_F(ExportRunnerProgramTest, TheBarsBesideAFittedClipAreBlackInBothExports)
{
    makeClip("narrow.mp4", QStringLiteral("color=c=0x20E040:s=240x180:r=30:d=1"));
    const QByteArray yaml = draftSize() + "steps:\n  - add_video: {resource: narrow.mp4, target_start: 0, start: 0, end: 1, fit_mode: fit}\n";
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        const QByteArray rgb = decodedFrame(0.5, "rgb24");
        ASSERT_EQ(rgb.size(), frameWidth * frameHeight * 3);
        const auto at = [&](int x) {
            const qsizetype i = (qsizetype(frameHeight / 2) * frameWidth + x) * 3;
            return QColor(quint8(rgb[i]), quint8(rgb[i + 1]), quint8(rgb[i + 2]));
        };
        for (const int x : {8, frameWidth - 8}) {
            const QColor bar = at(x);
            EXPECT_LE(std::max({bar.red(), bar.green(), bar.blue()}), 2) << x << " " << bar.name().toStdString();
        }
        EXPECT_GT(at(frameWidth / 2).green(), 200);
    }
}

// A clip's and a title's opacity fades in and out are drawn alike in both exports, each frame at
// the level the fades give it at its time: a white clip fading in over 2 s and out over 2 s
// (linear), then a white title fading in over 2 s eased and out over 1 s.
TEST_F(ExportRunnerProgramTest, OpacityFadesAreDrawnAtTheirLevelInBothExports)
{
    solidClip("white.mp4", "white", 6);
    const QByteArray yaml = draftSize() + "steps:\n"
                                          "  - add_video: {resource: white.mp4, target_start: 0, start: 0, end: 6, opacity_fade_in: 2, opacity_fade_out: 2}\n"
                                          "  - add_text: {text: MMMM, start: 6, duration: 6, font_size: 90, opacity_fade_in: 2, opacity_fade_out: 1, "
                                          "opacity_fade_curve: easeInOut}\n";
    const auto clipLevel = [](double t) { return std::min(t / 2, 1.0) * std::min((6 - t) / 2, 1.0); };
    const auto titleLevel = [](double t) {
        const auto eased = [](double p) { return p * p * (3 - 2 * p); };
        return eased(std::min((t - 6) / 2, 1.0)) * eased(std::min(12 - t, 1.0));
    };
    // The commonest luma of the frame but black's, in the full range: white at the level drawn
    // (the letters' inside, the edges of a smoothed picture aside).
    const auto brightest = [&](double t) {
        QHash<int, int> counts;
        for (const char level : decodedFrame(t, "gray"))
            if (quint8(level) > 1)
                ++counts[quint8(level)];
        int commonest = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(commonest))
                commonest = it.key();
        return commonest;
    };
    for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
        SCOPED_TRACE(mode.join(u' ').toStdString());
        const RunResult result = run(yaml, mode);
        ASSERT_EQ(result.status, 0) << result.log.toStdString();
        // Frame times, so that ffmpeg's seek lands on the frame judged.
        for (const int frame : {3, 30, 90, 150, 177}) {
            const double t = frame / 30.0;
            EXPECT_NEAR(brightest(t), 255 * clipLevel(t), 4) << "clip at " << t;
        }
        for (const int frame : {183, 210, 270, 330, 357}) {
            const double t = frame / 30.0;
            EXPECT_NEAR(brightest(t), 255 * titleLevel(t), 4) << "title at " << t;
        }
    }
    // Twenty tenths of a small clip over the fading one make more segments than one run holds:
    // the stretches are cut around the faded clip, which fades as a whole.
    QByteArray small;
    for (int tenth = 0; tenth < 20; ++tenth)
        small += QStringLiteral("  - add_video: {resource: white.mp4, target_start: %1, start: 0, end: 0.1, track_name: above, "
                                "z_index: 1, scale_x: 0.1, scale_y: 0.1, position_x: 0.9, position_y: 0.9}\n")
                     .arg(1 + tenth * 0.2, 0, 'f', 1)
                     .toUtf8();
    const RunResult stretched = exportDraft(yaml + small);
    ASSERT_EQ(stretched.status, 0) << stretched.log.toStdString();
    for (const int frame : {3, 30, 90, 150, 177}) {
        const double t = frame / 30.0;
        EXPECT_NEAR(brightest(t), 255 * clipLevel(t), 4) << "clip under small ones at " << t;
    }
    // A clip that fades across a transition is drawn frame by frame, which draws both.
    solidClip("black.mp4", "black", 2);
    const RunResult crossing = exportDraft(draftSize() + "steps:\n"
                                                         "  - add_video: {resource: black.mp4, target_start: 0, start: 0, end: 2, transition: Dissolve, "
                                                         "transition_duration: 1}\n"
                                                         "  - add_video: {resource: white.mp4, target_start: 2, start: 0, end: 4, opacity_fade_out: 2}\n");
    ASSERT_EQ(crossing.status, 0) << crossing.log.toStdString();
    EXPECT_TRUE(crossing.log.contains("steps[1] (add_video) fades its opacity across a transition, which the frame-rendered export draws"))
        << crossing.log.toStdString();
    EXPECT_NEAR(brightest(5.0), 255 * 0.5, 4);
}

// A sticker's animation loops over the sticker's whole time alike in both exports, at the times
// its file gives its pictures, each output frame showing the picture due at its time: a GIF at its
// own delays (red, green, blue and yellow for a tenth of a second each, so that a picture starts
// at every third frame) and a movie (the same colours for a quarter second each).
TEST_F(ExportRunnerProgramTest, AStickersAnimationLoopsAlikeInBothExports)
{
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "color=c=red:s=64x64:r=10:d=0.4,drawbox=c=lime:t=fill:enable='between(t,0.1,0.15)',"
                        "drawbox=c=blue:t=fill:enable='between(t,0.2,0.25)',drawbox=c=yellow:t=fill:enable='gte(t,0.3)'",
                        "-loop", "0", path("spin.gif")});
    makeClip("spin.mp4", QStringLiteral("color=c=red:s=64x64:r=30:d=1,drawbox=c=lime:t=fill:enable='between(t,0.25,0.49)',"
                                        "drawbox=c=blue:t=fill:enable='between(t,0.5,0.74)',"
                                        "drawbox=c=yellow:t=fill:enable='gte(t,0.75)'"));
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);
    struct Case {
        const char *name;
        const char *file;
        std::vector<std::pair<int, QColor>> frames;
    };
    const Case cases[] = {
        {"gif", "spin.gif", {{1, red}, {3, green}, {6, blue}, {9, yellow}, {12, red}, {21, yellow}, {33, yellow}, {50, red}}},
        {"movie", "spin.mp4", {{3, red}, {10, green}, {18, blue}, {25, yellow}, {33, red}, {48, blue}, {70, green}}},
    };
    for (const Case &c : cases) {
        const QByteArray yaml = draftSize() + "steps:\n  - add_sticker: {resource: " + c.file + ", target_start: 0, duration: 2.5}\n";
        for (const QStringList &mode : {QStringList{"--use-ffmpeg"}, QStringList{}}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode.join(u' ').toStdString());
            const RunResult result = run(yaml, mode);
            EXPECT_EQ(result.status, 0) << result.log.toStdString();
            if (result.status != 0)
                continue;
            for (const auto &[frame, colour] : c.frames) {
                // A quarter frame before it: ffmpeg's seek lands on the first frame from there on.
                const QColor seen = middleColour(std::max(frame - 0.25, 0.0) / 30);
                const int distance =
                    std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) + std::abs(seen.blue() - colour.blue());
                EXPECT_LE(distance, 60) << "at frame " << frame << ": " << seen.name().toStdString();
            }
        }
    }
}
