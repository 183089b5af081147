/*
 * Runs the import of FCPXML into project YAML and the writer of FCPXML bundles against real files,
 * and checks what ends up on disk, in the written text and in the reported findings. Each test
 * works in a scratch folder of its own. The import tests wrap their assets and clips with
 * documentWith, run the pipeline and read the project back, while the bundle tests pass XML bytes
 * straight to the writer. Where only names and placement matter the media are short texts; where
 * the kind of file matters, ffmpeg makes them.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLBundleWriter.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;
using namespace quorvel::fcpxml_pipeline_test;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

// Both arguments go in as raw XML, so callers must pass well-formed elements with escaped URLs.
// The parts are joined with + and not with arg(), so a percent escape in a URL is not taken for a
// placeholder.
QByteArray documentWith(const QString &assets, const QString &spine)
{
    return (QStringLiteral(R"(<?xml version="1.0"?><fcpxml version="1.11"><resources><format id="f" frameDuration="1/25s" width="1920" height="1080"/>)")
            + assets + QStringLiteral(R"(</resources><project name="P"><sequence format="f"><spine>)") + spine
            + QStringLiteral("</spine></sequence></project></fcpxml>"))
        .toUtf8();
}

// Media of kinds the editor does not list, made by ffmpeg in `folder` as recorders write them:
// each name with the ffmpeg arguments that make it (of `tone` or `picture`, two short sources).
struct MadeMedia {
    QString name;
    QStringList arguments;
};
const QString tone = QStringLiteral("sine=duration=0.2");
const QString picture = QStringLiteral("testsrc=duration=0.2:size=320x240:rate=25");

// The output path is added last, where ffmpeg expects it, to a copy of the arguments. The folder
// is made first because ffmpeg does not create it.
void makeMediaFiles(const QString &folder, const QList<MadeMedia> &files)
{
    QDir().mkpath(folder);
    for (const MadeMedia &file : files)
        quorvel::testing::makeMedia(QStringList(file.arguments) << folder + "/" + file.name);
}

// Two paths on one file system with the same inode number are the same file, which is how the
// tests tell a hard link from a copy with equal bytes. A path that cannot be read gives 0.
ino_t inode(const QString &path)
{
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST(FCPXMLConvertPipelineTest, ImportMaterialisesOnlyRegularMediaUnderSafeNames)
{
    quorvel::testing::ScratchDir scratch;
    const QString media = scratch.filePath("media");
    // Two different files share one name, so the second needs a new one in the workspace; the
    // contents tell them apart afterwards.
    writeFile(media + "/a/clip.mov", "first");
    writeFile(media + "/b/clip.mov", "second");
    writeFile(media + "/id_rsa.mov.key", "PRIVATE");
    QDir().mkpath(media + "/x");
    const QString workspace = scratch.filePath("ws");
    // This file already holds the name that the first clip will take in the workspace.
    writeFile(workspace + "/assets/video/clip.mov", "USER FILE");

    // The path of r3 leads through /x/.. back to the media folder, so it names a folder and no
    // file. The arguments go to a single arg() call, which fills all places in one pass; chained
    // calls could take a percent escape in an inserted URL for a placeholder.
    const QString assets = QStringLiteral(R"(<asset id="r1" hasVideo="1" duration="5s"><media-rep src="%1"/></asset>
        <asset id="r2" hasVideo="1" duration="5s"><media-rep src="%2"/></asset>
        <asset id="r3" hasVideo="1" duration="5s"><media-rep src="%3/x/.."/></asset>
        <asset id="r4" hasVideo="1" duration="5s"><media-rep src="%4"/></asset>
        <asset id="r5" hasAudio="1" duration="5s"><media-rep src="%5"/></asset>)")
                               .arg(fileURL(media + "/a/clip.mov"), fileURL(media + "/b/clip.mov"), fileURL(media),
                                    fileURL(media + "/id_rsa.mov.key"), fileURL(media + "/gone.wav"));
    const QString input = scratch.filePath("in.fcpxml");
    // Only r1, r2 and r5 are used by clips. The findings expected below include one for r3, so
    // assets that are merely declared are handled too.
    writeFile(input, documentWith(assets, R"(<asset-clip ref="r1" duration="5s"/><asset-clip ref="r2" duration="5s"/><asset-clip ref="r5" duration="5s"/>)"));

    // The first flag asks for hard links; the tests that expect copies pass false there. The
    // output is named project.txt on purpose, to see its extension replaced.
    const auto result = runFcpxmlToQrvyml({QUrl::fromLocalFile(input), QUrl::fromLocalFile(workspace + "/project.txt"), std::nullopt,
                                           QUrl::fromLocalFile(workspace), true, false});
    EXPECT_EQ(result.outputURL.toLocalFile(), workspace + "/project.qrvyml");
    EXPECT_EQ(inode(workspace + "/assets/video/clip.mov"), inode(media + "/a/clip.mov")) << "hard-linked over the file of that name";
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/assets/video/clip_2.mov"), "second");
    EXPECT_FALSE(QFileInfo::exists(workspace + "/assets/video/id_rsa.mov.key"));
    EXPECT_FALSE(QFileInfo::exists(workspace + "/assets/video/media")) << "the folder named by /x/.. is not copied";
    // QDir sorts by name, so the list can be compared directly. It shows that nothing else was
    // placed beside the two clips, whatever its name.
    const QStringList placed = QDir(workspace + "/assets/video").entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_EQ(placed, (QStringList{"clip.mov", "clip_2.mov"}));

    QStringList dropped;
    for (const auto &finding : result.report.findings) {
        if (finding.fcpxmlPath.startsWith("assets/"))
            dropped.append(finding.disposition);
    }
    // The folder follows the kind of the asset: gone.wav has only hasAudio and goes under
    // assets/audio. The project names a workspace path even though no file is there, so that
    // putting the file in place is enough to relink it.
    EXPECT_TRUE(dropped.contains("Source media missing; wrote the workspace-relative path assets/audio/gone.wav but no file was copied. "
                                 "Relink before rendering."));
    EXPECT_TRUE(dropped.contains("Source is not a regular media file; wrote the workspace-relative path assets/video/media but no file "
                                 "was copied. Relink before rendering."));

    const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(result.outputURL.toLocalFile()));
    EXPECT_TRUE(yaml.contains("assets/video/clip_2.mov")) << yaml.toStdString();
    EXPECT_FALSE(yaml.contains(media)) << "the project refers to workspace media only";

    // A second run finds the linked files in place and leaves them so.
    runFcpxmlToQrvyml({QUrl::fromLocalFile(input), QUrl::fromLocalFile(workspace + "/project.qrvyml"), std::nullopt,
                       QUrl::fromLocalFile(workspace), true, false});
    // The same inode as after the first run, and clip_2 again instead of a clip_3: the import
    // recognises its own links and does not count them as names already taken.
    EXPECT_EQ(inode(workspace + "/assets/video/clip.mov"), inode(media + "/a/clip.mov"));
    EXPECT_EQ(inode(workspace + "/assets/video/clip_2.mov"), inode(media + "/b/clip.mov"));
    // A workspace link and its source are one file, so writing into the link would change the
    // source. Its contents must survive both runs.
    EXPECT_EQ(quorvel::testing::fileBytes(media + "/a/clip.mov"), "first");
}

// Media Final Cut reads that the editor does not list by extension are copied all the same (a
// sound, a clip and one without an extension); importing again in copy mode puts the current
// files in the earlier copies' places.
TEST(FCPXMLConvertPipelineTest, ImportCopiesMediaOfEveryExtensionAndAgainReplacesTheCopies)
{
    quorvel::testing::ScratchDir scratch;
    // The container is forced with -f, because ffmpeg cannot derive one from a name without an
    // extension.
    const QList<MadeMedia> made{
        {"voice.aiff", {"-f", "lavfi", "-i", tone, "-f", "aiff"}},
        {"take.m4v", {"-f", "lavfi", "-i", picture, "-f", "mp4"}},
        {"card", {"-f", "lavfi", "-i", picture, "-f", "mpegts"}},
    };
    makeMediaFiles(scratch.filePath("media"), made);
    // Where the import put a file of that name, as "assets/<kind>/<name>".
    const auto placed = [&](const QString &name) {
        // Searches every kind folder, so the test does not fix which one a file belongs in. The
        // result is empty when the file was placed nowhere.
        for (const QString &kind : QDir(scratch.filePath("ws/assets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo(scratch.filePath("ws/assets/" + kind + "/" + name)).isFile())
                return "assets/" + kind + "/" + name;
        return QString();
    };
    QString assets;
    QString spine;
    for (const auto &file : made) {
        const bool sound = file.name.endsWith(".aiff");
        assets += QStringLiteral(R"(<asset id="%1" %2="1" duration="1s"><media-rep src="%3"/></asset>)")
                      .arg(file.name, sound ? "hasAudio" : "hasVideo", fileURL(scratch.filePath("media/" + file.name)));
        spine += QStringLiteral(R"(<asset-clip ref="%1" duration="1s"/>)").arg(file.name);
    }
    const QString input = scratch.filePath("in.fcpxml");
    writeFile(input, documentWith(assets, spine));
    const QString workspace = scratch.filePath("ws");
    // Both runs use the same input, project path and workspace, so the second meets everything the
    // first left behind. The first flag is false here, which makes the import copy.
    const auto import = [&] {
        return runFcpxmlToQrvyml({QUrl::fromLocalFile(input), QUrl::fromLocalFile(workspace + "/project.qrvyml"), std::nullopt,
                                  QUrl::fromLocalFile(workspace), false, false});
    };

    const auto result = import();
    const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(result.outputURL.toLocalFile()));
    for (const auto &file : made) {
        SCOPED_TRACE(file.name.toStdString());
        // Stops the test here, since an empty path would make the comparisons below read the
        // workspace folder itself.
        ASSERT_FALSE(placed(file.name).isEmpty());
        EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/" + placed(file.name)), quorvel::testing::fileBytes(scratch.filePath("media/" + file.name)));
        EXPECT_TRUE(yaml.contains(placed(file.name))) << yaml.toStdString();
    }
    for (const auto &finding : result.report.findings)
        EXPECT_NE(finding.severity, Severity::dropped) << finding.disposition.toStdString();

    // The sound was recorded again: the second import's copy holds the new take, under the same name.
    quorvel::testing::makeMedia({"-f", "lavfi", "-i", "sine=frequency=880:duration=0.3", "-f", "aiff", scratch.filePath("media/voice.aiff")});
    import();
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/" + placed("voice.aiff")), quorvel::testing::fileBytes(scratch.filePath("media/voice.aiff")));
    // Names are gathered over all kind folders and then sorted, because the order of the folders
    // would otherwise decide the order of the list. A leftover such as voice_2.aiff would show up
    // here.
    QStringList files;
    for (const QString &kind : QDir(workspace + "/assets").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        files += QDir(workspace + "/assets/" + kind).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{"card", "take.m4v", "voice.aiff"})) << "no second copies";
}

// Characters that mean something in an address ("#", "?", "%") are plain characters of a file name:
// the project names the placed file as it is on disk.
TEST(FCPXMLConvertPipelineTest, MaterialisedNamesKeepCharactersThatAnAddressWouldRead)
{
    quorvel::testing::ScratchDir scratch;
    const QString workspace = scratch.filePath("ws");
    // The passes share one workspace, and each overwrites the input and the project of the one
    // before, so the checks below concern the current name only.
    for (const QString &name : {QStringLiteral("take#1.mov"), QStringLiteral("why?.mov"), QStringLiteral("cut%20final.mov")}) {
        SCOPED_TRACE(name.toStdString());
        const QString source = scratch.filePath("m/" + name);
        writeFile(source, "x");
        QUrl url = QUrl::fromLocalFile(source);
        // Encoding turns "#" into %23, "?" into %3F and "%" into %25. The file cut%20final.mov is
        // thus written as cut%2520final.mov, and only a single decoding gives its name back; a
        // second one would make it "cut final.mov".
        const QString assets = QStringLiteral(R"(<asset id="r1" hasVideo="1" duration="5s"><media-rep src="%1"/></asset>)")
                                   .arg(QString::fromUtf8(url.toEncoded()));
        const QString input = scratch.filePath("in.fcpxml");
        writeFile(input, documentWith(assets, R"(<asset-clip ref="r1" duration="5s"/>)"));
        const auto result = runFcpxmlToQrvyml({QUrl::fromLocalFile(input), QUrl::fromLocalFile(workspace + "/project.qrvyml"),
                                               std::nullopt, QUrl::fromLocalFile(workspace), false, false});
        EXPECT_TRUE(QFileInfo::exists(workspace + "/assets/video/" + name));
        const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(result.outputURL.toLocalFile()));
        // The project holds a plain path, not a URL, so the name must appear without any escapes.
        EXPECT_TRUE(yaml.contains("assets/video/" + name)) << yaml.toStdString();
    }
}

TEST(FCPXMLConvertPipelineTest, ImportKeepsTimingThroughTheProjectYaml)
{
    quorvel::testing::ScratchDir scratch;
    writeFile(scratch.filePath("m/clip.mov"), "x");
    const QString assets = QStringLiteral(R"(<asset id="r1" hasVideo="1" duration="60s"><media-rep src="%1"/></asset>)")
                               .arg(fileURL(scratch.filePath("m/clip.mov")));
    // The connected clip's offset counts in the source time of its parent, which starts at 2 s: 3
    // - 2 = 1 s on the timeline. The gap fills 5 to 6 s, so the last clip starts at 6 s, and
    // without a start of its own it reads its source from 0.
    writeFile(scratch.filePath("in.fcpxml"),
              documentWith(assets, R"(<asset-clip ref="r1" offset="0s" start="2s" duration="5s"><asset-clip ref="r1" offset="3s" lane="1" start="10s" duration="1001/1000s"/></asset-clip><gap duration="1s"/><asset-clip ref="r1" duration="3s"/>)"));
    const auto result = runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("in.fcpxml")), QUrl::fromLocalFile(scratch.filePath("p.yml")),
                                           std::nullopt, std::nullopt, false, false});
    const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(result.outputURL.toLocalFile()));
    // The project is read back with the editor's own decoder, so the test covers what the editor
    // will place and not how the YAML is laid out.
    const DraftDocument document = YAMLImportLogic::decodeDraftDocument(yaml);
    const ProjectAssets media = projectAssets(document, yaml, 60);
    const auto steps = YAMLImportLogic::makeSteps(document, media.paths, media.assets);
    QList<std::tuple<double, double, double>> timing;
    for (const auto &segment : steps.segments)
        timing.append({segment.targetStart, segment.duration, segment.sourceStart});
    // Sorting the tuples orders them by target start, which keeps the order of the steps in the
    // project out of the comparison.
    std::sort(timing.begin(), timing.end());
    // The doubles are compared exactly, so 1001/1000s has to come through the YAML as 1.001
    // without being rounded to a frame.
    EXPECT_EQ(timing, (QList<std::tuple<double, double, double>>{{0, 5, 2}, {1, 1.001, 10}, {6, 3, 0}}));
}

TEST(FCPXMLConvertPipelineTest, LateFailuresBecomeAnOutputFindingAndLeaveNoStaleFile)
{
    quorvel::testing::ScratchDir scratch;
    writeFile(scratch.filePath("in.fcpxml"), documentWith("", ""));
    // A plain file stands where the output path needs a folder, so blocker/out cannot be created
    // and the system answers with "Not a directory".
    writeFile(scratch.filePath("blocker"), "a file where a folder must go");
    const auto result = runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("in.fcpxml")),
                                           QUrl::fromLocalFile(scratch.filePath("blocker/out/p.qrvyml")), std::nullopt, std::nullopt,
                                           false, false});
    // The run returns normally and reports the failed write as its last finding, so a caller has
    // to look at the report and cannot rely on an exception.
    ASSERT_FALSE(result.report.findings.isEmpty());
    EXPECT_EQ(result.report.findings.last().fcpxmlPath, "(output)");
    EXPECT_EQ(result.report.findings.last().construct, "qrvyml write");
    EXPECT_TRUE(result.report.findings.last().disposition.startsWith("Failed to write output " + scratch.filePath("blocker/out/p.qrvyml")));
    EXPECT_TRUE(result.report.findings.last().disposition.endsWith(": Not a directory"))
        << "the system's own reason: " << result.report.findings.last().disposition.toStdString();

    // An output from an earlier run is already there. It must be gone after a failed import, or it
    // would pass for the result of that import.
    writeFile(scratch.filePath("stale.qrvyml"), "old");
    writeFile(scratch.filePath("ws"), "a file where the workspace folder must go");
    // No clip uses this asset; declaring it is enough to start the placing of media, which fails
    // because the workspace path is a file.
    writeFile(scratch.filePath("one.fcpxml"), documentWith(R"(<asset id="r1" hasAudio="1"><media-rep src="file:///nowhere/a.wav"/></asset>)", ""));
    const auto stale = runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("one.fcpxml")), QUrl::fromLocalFile(scratch.filePath("stale.qrvyml")),
                                          std::nullopt, QUrl::fromLocalFile(scratch.filePath("ws")), false, false});
    ASSERT_FALSE(stale.report.findings.isEmpty());
    EXPECT_EQ(stale.report.findings.last().construct, "asset materialization");
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("stale.qrvyml")));

    // Input that cannot be read throws, unlike the later failures above, which end up in the
    // report.
    EXPECT_THROW(runFcpxmlToQrvyml({QUrl::fromLocalFile(scratch.filePath("none.fcpxml")), QUrl::fromLocalFile(scratch.filePath("o.qrvyml")),
                                    std::nullopt, std::nullopt, false, false}),
                 FCPXMLConvertError);
    // The extension is matched without regard to case and the path is kept as given; a name
    // without an extension gets .qrvyml.
    EXPECT_EQ(qrvymlOutputURL(QUrl::fromLocalFile("/p/project.YML")).toLocalFile(), "/p/project.YML");
    EXPECT_EQ(qrvymlOutputURL(QUrl::fromLocalFile("/p/project")).toLocalFile(), "/p/project.qrvyml");
}

TEST(FCPXMLBundleWriterTest, BuildsTheBundleBesideTheOldOne)
{
    quorvel::testing::ScratchDir scratch;
    writeFile(scratch.filePath("a/clip.mov"), "A");
    writeFile(scratch.filePath("b/clip.mov"), "B");
    writeFile(scratch.filePath("secret.key"), "PRIVATE");
    // Assets 1 and 2 name the same file and share one copy. Asset 3 has the same file name in
    // another folder and needs a new one. Asset 5 is missing and asset 6 is remote, so neither is
    // copied: that leaves three files, clip.mov, clip_2.mov and secret.key.
    const QByteArray bytes = QStringLiteral(R"(<fcpxml><resources>
        <asset id="1"><media-rep src="%1"/></asset><asset id="2"><media-rep src="%1"/></asset>
        <asset id="3"><media-rep src="%2"/></asset><asset id="4"><media-rep src="%3"/></asset>
        <asset id="5"><media-rep src="%4"/></asset><asset id="6"><media-rep src="https://example.com/x.mov"/></asset>
        </resources></fcpxml>)")
                                 .arg(fileURL(scratch.filePath("a/clip.mov")), fileURL(scratch.filePath("b/clip.mov")),
                                      fileURL(scratch.filePath("secret.key")), fileURL(scratch.filePath("gone.mov")))
                                 .toUtf8();
    // Leftover content of an older bundle. The new bundle must replace the folder as a whole and
    // not be merged into it.
    writeFile(scratch.filePath("movie.fcpxmld/old.txt"), "old");
    const auto result = FCPXMLBundleWriter::writeBundle(bytes, QUrl::fromLocalFile(scratch.filePath("movie.fcpxml")), false);
    EXPECT_EQ(result.bundleURL.toLocalFile(), scratch.filePath("movie.fcpxmld"));
    EXPECT_EQ(result.bundledMediaCount, 3);
    // Only the missing file is worth a warning. The remote address stays in the document as it is,
    // without one.
    EXPECT_EQ(result.warnings,
              (QStringList{"media file missing, left as an external reference (not bundled): " + scratch.filePath("gone.mov")}));
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("movie.fcpxmld/Media/clip_2.mov")), "B");
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("movie.fcpxmld/Media/secret.key")), "PRIVATE");
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("movie.fcpxmld/old.txt")));
    const QString info = QString::fromUtf8(quorvel::testing::fileBytes(scratch.filePath("movie.fcpxmld/Info.fcpxml")));
    // Both assets that name a/clip.mov must point to its one copy, through a path relative to the
    // bundle.
    EXPECT_EQ(info.count("src=\"./Media/clip.mov\""), 2);
    EXPECT_TRUE(info.contains("https://example.com/x.mov"));
    // Hidden entries are listed too, so a temporary folder whose name starts with a dot would also
    // be found.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a", "b", "movie.fcpxmld", "secret.key"}))
        << "no staging folder is left";

    // The name has no extension this time and still leads to movie.fcpxmld, so this run aims at
    // the bundle written above.
    EXPECT_THROW(FCPXMLBundleWriter::writeBundle("not xml", QUrl::fromLocalFile(scratch.filePath("movie")), false),
                 FCPXMLBundleWriter::BundleError);
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath("movie.fcpxmld/Info.fcpxml"))) << "a failed run keeps the old bundle";
}

// Final Cut reads kinds of media the editor does not: a file the document names is bundled
// whatever its extension or contents.
TEST(FCPXMLBundleWriterTest, NamedFilesOfEveryKindAreBundled)
{
    quorvel::testing::ScratchDir scratch;
    // Plain text under a .txt name: neither the extension nor the contents suggest media.
    writeFile(scratch.filePath("media/notes.txt"), "take 3 is the one");
    // The last without an extension at all.
    const QList<MadeMedia> made{
        {"voice.aif", {"-f", "lavfi", "-i", tone, "-f", "aiff"}},
        {"camera.MXF", {"-f", "lavfi", "-i", picture, "-c:v", "mpeg2video", "-f", "mxf"}},
        {"card.mts", {"-f", "lavfi", "-i", picture, "-f", "mpegts"}},
        {"take.m4v", {"-f", "lavfi", "-i", picture, "-f", "mp4"}},
        {"no-extension", {"-f", "lavfi", "-i", picture, "-f", "mpegts"}},
    };
    makeMediaFiles(scratch.filePath("media"), made);
    QStringList names{"notes.txt"};
    for (const auto &file : made)
        names.append(file.name);
    QString reps;
    for (const QString &name : names)
        reps += QStringLiteral(R"(<asset id="%1"><media-rep src="%2"/></asset>)").arg(name, fileURL(scratch.filePath("media/" + name)));
    const QByteArray bytes = (QStringLiteral("<fcpxml><resources>") + reps + QStringLiteral("</resources></fcpxml>")).toUtf8();

    const auto result = FCPXMLBundleWriter::writeBundle(bytes, QUrl::fromLocalFile(scratch.filePath("movie.fcpxml")), false);
    // One copy for each name, text file included. The names all differ, so none of them gets a
    // number added.
    EXPECT_EQ(result.bundledMediaCount, names.size());
    EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join('\n').toStdString();
    const QString info = QString::fromUtf8(quorvel::testing::fileBytes(scratch.filePath("movie.fcpxmld/Info.fcpxml")));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("movie.fcpxmld/Media/" + name)),
                  quorvel::testing::fileBytes(scratch.filePath("media/" + name)));
        EXPECT_TRUE(info.contains("src=\"./Media/" + name + "\""));
    }
}

// A folder, a link or a pipe is no file that can be copied whole: naming one fails the run as a
// file that could not be bundled, and the old bundle stays.
TEST(FCPXMLBundleWriterTest, WhatIsNoRegularFileFailsAsAFileThatCannotBeBundled)
{
    quorvel::testing::ScratchDir scratch;
    writeFile(scratch.filePath("clip.mov"), "A");
    QDir(scratch.path()).mkpath("folder.mov");
    // The link leads to a regular file that could be read, yet it must be refused because the
    // named entry itself is a link.
    ASSERT_TRUE(QFile::link(scratch.filePath("clip.mov"), scratch.filePath("link.mov")));
    // Opening a pipe for reading waits until someone writes to it. A writer that opened the file
    // before looking at its type would hang here and not fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(scratch.filePath("pipe.mov")).constData(), 0600), 0);
    writeFile(scratch.filePath("movie.fcpxmld/Info.fcpxml"), "old");
    // The three names run against the same old bundle, so each pass also relies on the one before
    // having left it alone.
    for (const QString name : {"folder.mov", "link.mov", "pipe.mov"}) {
        SCOPED_TRACE(name.toStdString());
        // A good file comes first, so the failure arises in a document that also has media fit to
        // be bundled. The old bundle must stay even then.
        const QByteArray bytes = QStringLiteral(R"(<fcpxml><resources><asset id="1"><media-rep src="%1"/></asset><asset id="2"><media-rep src="%2"/></asset></resources></fcpxml>)")
                                     .arg(fileURL(scratch.filePath("clip.mov")), fileURL(scratch.filePath(name)))
                                     .toUtf8();
        try {
            FCPXMLBundleWriter::writeBundle(bytes, QUrl::fromLocalFile(scratch.filePath("movie.fcpxml")), false);
            // Reached only when nothing was thrown; without it a run that bundled the entry would
            // pass the test unnoticed.
            ADD_FAILURE() << "bundled";
        } catch (const FCPXMLBundleWriter::BundleError &error) {
            EXPECT_EQ(error.kind(), FCPXMLBundleWriter::BundleError::Kind::ioFailed);
            // The message has to name the entry at fault. What follows the colon is left open, as
            // the reason may differ between a folder, a link and a pipe.
            EXPECT_TRUE(error.errorDescription().startsWith("Bundle I/O failed: could not bundle " + scratch.filePath(name) + ": "))
                << error.errorDescription().toStdString();
        }
        EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("movie.fcpxmld/Info.fcpxml")), "old");
    }
}
