/*
 * Checks how still frames are cut from a video at two levels: direct calls that parse a request,
 * place the frame times and pick the JPEG scale, and HTTP posts to a local server started for the
 * test. For the route tests, ffmpeg makes a ten-second clip once per suite, and the fixture copies
 * it into a fresh workspace before starting a server on that folder. The frames helper posts a
 * JSON body and hands back status and parsed answer, which the tests compare with the files on
 * disk. Later tests turn to what the route must refuse or leave alone: paths and links leading out
 * of the workspace, files already in the output folder, and manifest records. ffmpeg must be on
 * the path.
 */
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"
#include "shared/local-api/LocalAPIMultimodalSummarizerService.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace quorvel {
namespace {

using Service = LocalAPIMultimodalSummarizerService;

// parseFramesRequest gives either a Request or an error text, so a refusal is judged by its exact
// words. The bad bodies otherwise carry valid required fields, so the message can only come from
// the field under test.
TEST(FramesRequestTest, ChecksAndDefaults)
{
    struct Case {
        const char *name;
        QByteArray body;
        // Empty marks a body that must be accepted; the loop branches on this.
        QString error;
    };
    // The edge rows fix the number rules. Text is trimmed and read as decimal, so " 2.5 " counts
    // as 2.5 and an end_time of 2 is then too early, while "0x10" and "1e999", which overflows a
    // double, are not numbers. A whole number may be written 4.0, but 2.5 and "3" are refused for
    // num_frames. The camel-case startTime is read too, yet its error uses the snake-case name.
    const std::vector<Case> cases{
        {"array", "[]", "Request body must be a JSON object"},
        {"no asset", R"({"output_dir":"f"})", "asset_path is required"},
        {"blank asset", R"({"asset_path":" ","output_dir":"f"})", "asset_path is required"},
        {"output number", R"({"asset_path":"a","output_dir":1})", "output_dir must be a string"},
        {"frames 21", R"({"asset_path":"a","output_dir":"f","num_frames":21})", "num_frames must be between 0 and 20"},
        {"frames -1", R"({"asset_path":"a","output_dir":"f","num_frames":-1})", "num_frames must be between 0 and 20"},
        {"frames 2.5", R"({"asset_path":"a","output_dir":"f","num_frames":2.5})", "num_frames must be an integer"},
        {"frames text", R"({"asset_path":"a","output_dir":"f","num_frames":"3"})", "num_frames must be an integer"},
        {"quality 0", R"({"asset_path":"a","output_dir":"f","jpeg_quality":0})", "jpeg_quality must be between 1 and 100"},
        {"quality 101", R"({"asset_path":"a","output_dir":"f","jpeg_quality":101})", "jpeg_quality must be between 1 and 100"},
        {"max dim 0", R"({"asset_path":"a","output_dir":"f","max_dim":0})", "max_dim must be >= 1"},
        {"start text", R"({"asset_path":"a","output_dir":"f","start_time":"soon"})", "start_time must be a number"},
        {"start hexadecimal", R"({"asset_path":"a","output_dir":"f","start_time":"0x10"})", "start_time must be a number"},
        {"end unbounded", R"({"asset_path":"a","output_dir":"f","end_time":"1e999"})", "end_time must be a number"},
        {"camel start names snake", R"({"asset_path":"a","output_dir":"f","startTime":true})", "start_time must be a number"},
        {"end not after start", R"({"asset_path":"a","output_dir":"f","start_time":" 2.5 ","end_time":2})", "end_time must be greater than start_time"},
        {"accepted", R"({"asset_path":" a ","output_dir":"f","num_frames":4.0,"jpeg_quality":100,"max_dim":1,"start_time":"","endTime":3})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest request;
        request.body = c.body;
        const auto parsed = Service::parseFramesRequest(request);
        if (c.error.isEmpty()) {
            // Must be fatal: std::get on the wrong alternative throws, which would end the test
            // without showing which check failed.
            ASSERT_TRUE(std::holds_alternative<Service::Request>(parsed));
            const auto &value = std::get<Service::Request>(parsed);
            // The body sent " a ", so this also proves the path is trimmed.
            EXPECT_EQ(value.assetPath, "a");
            EXPECT_EQ(value.numFrames, 4);
            // The accepted body sends start_time as an empty string, which counts as no start
            // rather than as a bad number.
            EXPECT_FALSE(value.startTimeSeconds);
            EXPECT_EQ(value.endTimeSeconds, 3);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_EQ(std::get<QString>(parsed), c.error);
        }
    }
}

TEST(FramesRequestTest, OffsetsAndScales)
{
    // Four frames over 10 seconds stand 10/3 apart: 0, 3.33, 6.67 and 10. The last would fall on
    // the very end, where there is no picture left, so it is pulled back by one frame, 10 - 0.04 =
    // 9.96. The step still comes from the full length, or the second offset would be 3.32.
    const auto offsets = Service::frameOffsets(4, 10, 0.04);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_NEAR(offsets[1], 3.3333, 1e-3);
    EXPECT_NEAR(offsets[3], 9.96, 1e-9);
    // With no known frame length the last frame is held back 0.05 seconds instead.
    EXPECT_NEAR(Service::frameOffsets(4, 10, std::nullopt)[3], 9.95, 1e-9);
    // A single frame is taken from the middle, 9 / 2 = 4.5, not from the start.
    EXPECT_EQ(Service::frameOffsets(1, 9, 0.04), std::vector<double>({4.5}));
    // A window of no length must give zeros; pulling the last frame back must not make its offset
    // negative.
    EXPECT_EQ(Service::frameOffsets(3, 0, std::nullopt), std::vector<double>({0, 0, 0}));
    // ffmpeg's JPEG scale runs the other way from quality: 2 is the finest used here and 31 the
    // coarsest, so quality 100 maps to 2 and quality 1 to 31.
    for (auto [quality, scale] : std::vector<std::pair<int, int>>{{100, 2}, {90, 5}, {70, 11}, {50, 17}, {1, 31}})
        EXPECT_EQ(Service::jpegScale(quality), scale) << quality;
}

// Gives each route test its own workspace and running server, while the encoded clip is shared by
// the suite because making it is the slow part. Tests may write freely in workspace but should
// leave clipFolder as it is, since later tests copy from it.
class FramesRouteTest : public ::testing::Test {
protected:
    // Goes both to the server at creation and into the request header, so the two must stay the
    // same value.
    static constexpr auto secret = "AABBCCDDEEFF00112233445566778899";

    static void SetUpTestSuite()
    {
        clipFolder = new testing::ScratchDir;
        // The expected numbers below rest on these settings: ten seconds sets the window, 25
        // frames a second makes one frame 0.04 seconds, and 320x240 shrinks to 160x120 under a
        // max_dim of 160.
        makeClip({"-f", "lavfi", "-i", "testsrc=duration=10:size=320x240:rate=25"}, clipFolder->filePath("clip.mp4"));
    }
    // Returns void because the fatal gtest macros return from the function they stand in; a
    // failure here leaves this helper only, not the test that called it. No -y is passed, so the
    // path should not exist yet.
    static void makeClip(const QStringList &input, const QString &path)
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", QStringList{"-v", "error"} + input + QStringList{"-pix_fmt", "yuv420p", path});
        // False both when ffmpeg could not be started and when it ran past a minute, so a missing
        // ffmpeg shows up here.
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
    }
    static void TearDownTestSuite() { delete clipFolder; }

    void SetUp() override
    {
        // The copy comes before the server starts, so the asset is in place for the first request.
        ASSERT_TRUE(QFile::copy(clipFolder->filePath("clip.mp4"), workspace.filePath("clip.mp4")));
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 25876, .secret = QString::fromLatin1(secret),
                                                           .workspacePath = workspace.path()});
        server->serverCore().start();
    }

    // Posts the body to the frames route with the secret header and returns the status with the
    // parsed answer. The port is asked of the server rather than taken as the starting port.
    std::pair<int, nlohmann::json> frames(const QByteArray &body)
    {
        const auto answer = testing::request(server->serverCore().port(), "POST", "/multimodal_summarizer/frames",
                                             {QByteArray("X-Quorvel-Secret: ") + secret}, body);
        // With exceptions turned off, a body that is not JSON becomes a discarded value, so the
        // caller can still report the status.
        return {answer.status, nlohmann::json::parse(answer.body.toStdString(), nullptr, false)};
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. It is static
    // because gtest builds a new fixture object for each test.
    static inline testing::ScratchDir *clipFolder = nullptr;
    testing::ScratchDir workspace;
    // Declared after workspace, so the fixture lets go of the server before the folder object is
    // destroyed.
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

TEST_F(FramesRouteTest, FourFramesOfATenSecondClip)
{
    // num_frames is left out, so this also fixes the default of four. The slash that ends
    // output_dir must not be doubled in the returned paths.
    const auto [status, answer] = frames(R"({"asset_path":"clip.mp4","output_dir":"frames/","max_dim":160})");
    ASSERT_EQ(status, 200) << answer.dump();
    // Names join the frame's index with its offset rounded to two decimals, so 3.3333 becomes
    // 3.33s and 6.6667 becomes 6.67s.
    const std::vector<std::string> paths{"frames/frame_0_0.00s.jpg", "frames/frame_1_3.33s.jpg", "frames/frame_2_6.67s.jpg",
                                         "frames/frame_3_9.96s.jpg"};
    ASSERT_EQ(answer["frames"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answer["frames"][i]["path"], paths[i]);
        EXPECT_EQ(answer["frames"][i]["width"], 160);
        EXPECT_EQ(answer["frames"][i]["height"], 120);
        EXPECT_TRUE(QFileInfo::exists(workspace.filePath(QString::fromStdString(paths[i]))));
    }
    EXPECT_NEAR(answer["frames"][3]["timestamp_seconds"].get<double>(), 9.96, 1e-9);
}

// A window's frames carry offsets from its start, cut at the asset's times: the last frame is the
// one ffmpeg itself cuts at that seek. An end past the clip ends at the clip's end; an output_dir
// from "/" lies in the workspace and the paths repeat it as sent.
TEST_F(FramesRouteTest, AWindowIsCutAtTheAssetsTimesAndNamedByItsOwn)
{
    struct Case {
        const char *name;
        QByteArray body;
        std::vector<std::string> paths;
        // Counted from the window's start, while lastSeek is counted from the start of the clip: 4
        // + 3.96 = 7.96 in the first case. Mixing up the two would cut the wrong picture under a
        // right-looking name.
        double lastOffset;
        const char *lastSeek;
    };
    // The window from 4 to 8 gives offsets 0, 1.33, 2.67 and 4 - 0.04 = 3.96. In the second case
    // the end of 30 is cut to the clip's 10 seconds, so the last of two frames stands at 9.96.
    const Case cases[] = {
        {"four to eight", R"({"asset_path":"clip.mp4","output_dir":"w","max_dim":160,"start_time":4,"end_time":8})",
         {"w/frame_0_0.00s.jpg", "w/frame_1_1.33s.jpg", "w/frame_2_2.67s.jpg", "w/frame_3_3.96s.jpg"}, 3.96, "7.960"},
        {"end past the clip", R"({"asset_path":"clip.mp4","output_dir":"/abs/","max_dim":160,"num_frames":2,"end_time":30})",
         {"/abs/frame_0_0.00s.jpg", "/abs/frame_1_9.96s.jpg"}, 9.96, "9.960"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, answer] = frames(c.body);
        ASSERT_EQ(status, 200) << answer.dump();
        ASSERT_EQ(answer["frames"].size(), c.paths.size());
        for (size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(answer["frames"][i]["path"], c.paths[i]);
        EXPECT_NEAR(answer["frames"].back()["timestamp_seconds"].get<double>(), c.lastOffset, 1e-9);

        // Kept in the workspace root, outside the output folders. Both cases use this name, which
        // is why the command below passes -y.
        const QString reference = workspace.filePath("reference.jpg");
        QProcess ffmpeg;
        // The files are compared byte for byte, so seek, scale, pixel format and filter must match
        // what the route does. The request sends no jpeg_quality, and 11 is the scale that
        // jpegScale gives for 70. The filter only shrinks, never enlarges, and pads odd sizes to
        // even ones.
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", c.lastSeek, "-i", workspace.filePath("clip.mp4"),
                                "-frames:v", "1", "-q:v", "11", "-pix_fmt", "yuvj420p", "-vf",
                                "scale=w='min(160,iw)':h='min(160,ih)':force_original_aspect_ratio=decrease,"
                                "pad=w='ceil(iw/2)*2':h='ceil(ih/2)*2'",
                                reference});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
        // The second case's path begins with "/", which is taken off so that the file is looked up
        // under the workspace.
        QFile expected(reference), cut(workspace.filePath(QString::fromStdString(c.paths.back()).remove(QRegularExpression("^/"))));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        ASSERT_TRUE(cut.open(QIODevice::ReadOnly)) << cut.fileName().toStdString();
        EXPECT_EQ(cut.readAll(), expected.readAll()) << "cut at " << c.lastSeek;
    }
}

// Covers clips whose frame length cannot simply be read as 1/25. Both are two seconds long and cut
// by an end_time of 1, so the second of two frames should stand one frame length before 1.
TEST_F(FramesRouteTest, TheLastFrameStandsOneFrameBeforeTheWindowsEnd)
{
    struct Case {
        const char *name;
        QStringList input;
        QString file;
        double lastOffset;
        std::string lastPath;
    };
    // 3750/101 is about 37.13 frames a second, so one frame lasts 101/3750 = 0.0269 seconds and
    // the last offset is 0.9731, named 0.97s. For the NUT file it is 1 - 0.04 = 0.96.
    const Case cases[] = {
        // A second at 25 frames a second, then one at 50: the nominal rate is the average, 3750/101.
        {"variable rate", {"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=25", "-f", "lavfi", "-i",
                           "testsrc=duration=1:size=64x48:rate=50", "-filter_complex", "[0][1]concat=n=2:v=1[v]",
                           "-map", "[v]", "-fps_mode", "passthrough"},
         "vfr.mp4", 1 - 101.0 / 3750, "n/frame_1_0.97s.jpg"},
        // NUT keeps no average rate; the shortest frame its timestamps allow is 1/25 s.
        {"no nominal rate", {"-f", "lavfi", "-i", "testsrc=duration=2:size=64x48:rate=25"}, "clip.nut", 0.96,
         "n/frame_1_0.96s.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeClip(c.input, workspace.filePath(c.file));
        const auto [status, answer] = frames(QByteArray::fromStdString(
            nlohmann::json({{"asset_path", c.file.toStdString()}, {"output_dir", "n"}, {"num_frames", 2}, {"end_time", 1}}).dump()));
        ASSERT_EQ(status, 200) << answer.dump();
        ASSERT_EQ(answer["frames"].size(), 2u);
        EXPECT_NEAR(answer["frames"][1]["timestamp_seconds"].get<double>(), c.lastOffset, 1e-9);
        EXPECT_EQ(answer["frames"][1]["path"], c.lastPath);
    }
}

// Pairs each refusal with its status: 400 where the request itself is at fault, 500 where the file
// system fails while the output folder is being made.
TEST_F(FramesRouteTest, RefusalsAndEmptyRequests)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        std::string error;
        int cause = 0; // the failure whose words follow a 500's text
    };
    // A start equal to the duration is already too late. The missing asset asks for no frames and
    // is still refused, so the asset is checked before an empty request is answered. Three hundred
    // letters exceed the usual 255-byte limit for one name, and clip.mp4 is a file, so no folder
    // can be made beneath it.
    const std::vector<Case> cases{
        {"start at the end", R"({"asset_path":"clip.mp4","output_dir":"f","start_time":10})", 400,
         "start_time must be less than asset duration (10.00s)"},
        {"missing asset", R"({"asset_path":"gone.mp4","output_dir":"f","num_frames":0})", 400,
         "File not found at " + workspace.filePath("gone.mp4").toStdString()},
        {"asset outside", R"({"asset_path":"/etc/passwd","output_dir":"f"})", 400,
         "Absolute paths must name media inside the Final Cut workspace or the library's media files: /etc/passwd"},
        {"no frames", R"({"asset_path":"clip.mp4","output_dir":"none","num_frames":0})", 200, ""},
        {"folder not creatable", R"({"asset_path":"clip.mp4","output_dir":"f/)" + QByteArray(300, 'x') + R"("})", 500,
         "Failed to create output directory: ", ENAMETOOLONG},
        {"a file on the way", R"({"asset_path":"clip.mp4","output_dir":"clip.mp4/f"})", 500, "Failed to create output directory: ",
         ENOTDIR},
        {"a link on the way", R"({"asset_path":"clip.mp4","output_dir":"up/f"})", 400,
         "output_dir must stay inside the Final Cut workspace"},
    };
    // Needed by the last case: "up" lies in the workspace but leads to the system's temporary
    // folder, so the output path has to be judged by where it ends up, not by its text.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), workspace.filePath("up")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, answer] = frames(c.body);
        EXPECT_EQ(status, c.status);
        // The folder's full path varies from run to run, so only the start of the message and the
        // system's own wording for the error are compared.
        if (c.status == 500) { // the failure's own words follow, not just the folder's name
            const std::string error = answer.value("error", "");
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            EXPECT_NE(error.find(std::strerror(c.cause)), std::string::npos) << error;
        } else
            EXPECT_EQ(answer.value("error", ""), c.error);
    }
    // A request for no frames succeeds without creating its output folder.
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("none")));
}

// Puts a symbolic link to an outside file under the exact name the frame would get. The route must
// pick another name, leaving both the link and the file behind it unchanged.
TEST_F(FramesRouteTest, APlantedLinkIsNeverWrittenThrough)
{
    testing::ScratchDir outside;
    const QString victim = outside.filePath("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ASSERT_TRUE(QDir(workspace.path()).mkpath("frames"));
    // Where the one frame of a ten-second clip will be written.
    const QString link = workspace.filePath("frames/frame_0_5.00s.jpg");
    ASSERT_TRUE(QFile::link(victim, link));

    const auto [status, answer] = frames(R"({"asset_path":"clip.mp4","output_dir":"frames","num_frames":1,"max_dim":160})");
    ASSERT_EQ(status, 200) << answer.dump();
    // A taken name gets "-2" before the extension, and the answer must report the name really
    // used.
    EXPECT_EQ(answer["frames"][0]["path"], "frames/frame_0_5.00s-2.jpg");
    EXPECT_EQ(answer["frames"][0]["width"], 160);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    // Shows the link was not replaced by a new file either; the victim's unchanged content alone
    // would not prove that.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), victim);
    EXPECT_TRUE(QFileInfo(workspace.filePath("frames/frame_0_5.00s-2.jpg")).isFile());
}

// An asset that is a hard link to a clip outside the workspace, or a playlist that names one,
// gives no frame: the tools read what lies in the workspace, judged as they open it.
TEST_F(FramesRouteTest, AClipOutsideTheWorkspaceGivesNoFrame)
{
    testing::ScratchDir outside;
    const QString clip = outside.filePath("outside.mp4");
    ASSERT_TRUE(QFile::copy(clipFolder->filePath("clip.mp4"), clip));
    // A hard link has no target path to resolve, so it looks like an ordinary workspace file. It
    // can only be made within one file system, so both scratch folders must share one.
    ASSERT_EQ(::link(QFile::encodeName(clip).constData(), QFile::encodeName(workspace.filePath("linked.mp4")).constData()), 0);
    QFile playlist(workspace.filePath("list.mp4"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    // The playlist names linked.mp4, made just above, and has an .mp4 name itself, so only its
    // content shows that it points to another file.
    playlist.write("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nlinked.mp4\n#EXT-X-ENDLIST\n");
    playlist.close();
    for (const char *asset : {"linked.mp4", "list.mp4"}) {
        SCOPED_TRACE(asset);
        const auto [status, answer] = frames(QByteArray(R"({"asset_path":")") + asset + R"(","output_dir":"frames","num_frames":2})");
        EXPECT_NE(status, 200) << answer.dump();
        // A folder that does not exist also lists as empty, so this holds whether or not the route
        // created it before failing.
        EXPECT_EQ(QDir(workspace.filePath("frames")).entryList(QDir::Files), QStringList());
    }
}

// A second extraction into the same folder keeps the frames already there, whoever made them,
// and lists its own under free names.
TEST_F(FramesRouteTest, ExtractingAgainIntoTheSameFolderKeepsWhatIsThere)
{
    const QByteArray body = R"({"asset_path":"clip.mp4","output_dir":"frames","num_frames":2,"max_dim":160})";
    const auto [firstStatus, first] = frames(body);
    ASSERT_EQ(firstStatus, 200) << first.dump();
    const QString kept = workspace.filePath("frames/frame_0_0.00s.jpg");
    QFile keptFile(kept);
    // The first frame is overwritten with plain text so that the check after the second run can
    // tell an untouched file from a frame written again.
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keptFile.write("the editor's own still");
    keptFile.close();

    const auto [status, again] = frames(body);
    ASSERT_EQ(status, 200) << again.dump();
    EXPECT_EQ(again["frames"][0]["path"], "frames/frame_0_0.00s-2.jpg");
    EXPECT_EQ(again["frames"][1]["path"], "frames/frame_1_9.96s-2.jpg");
    EXPECT_EQ(again["frames"][1]["width"], 160);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), "the editor's own still");
    EXPECT_TRUE(QFileInfo(workspace.filePath("frames/frame_1_9.96s.jpg")).isFile());
    // Two frames from each run: the second run added files and replaced none.
    EXPECT_EQ(QDir(workspace.filePath("frames")).entryList(QDir::Files).size(), 4);
}

// The manifest lies in the workspace, where the agent can write, so a record in it must not open a
// path outside. Only what is registered in the process through FCPWorkspaceMediaRoots does that,
// as the last part shows.
TEST_F(FramesRouteTest, AManifestTheAgentWroteWidensNothing)
{
    // A ready record of a file in /etc with its reference, as an agent could write it.
    ASSERT_TRUE(QDir(workspace.path()).mkpath(".quorvel"));
    const nlohmann::json record = {{"id", "abcdef0123456789"}, {"short_id", "abcdef01"}, {"reference", "[FCP::Event::Asset::E/hosts#abcdef01]"},
                                   {"source_path", "/etc/hosts"}, {"resolved_path", "/etc/hosts"}, {"status", "ready"}};
    {
        QFile manifest(workspace.filePath(".quorvel/fcp_media_manifest.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QByteArray::fromStdString(nlohmann::json({{"records", {record}}}).dump()));
    }
    struct Case {
        const char *name;
        std::string assetPath;
        std::string error;
    };
    // The same file is asked for by path and by reference. Each is refused with its own message,
    // the second showing that the record was found and its path then judged.
    const Case cases[] = {
        {"absolute path", "/etc/hosts",
         "Absolute paths must name media inside the Final Cut workspace or the library's media files: /etc/hosts"},
        {"reference", "[FCP::Event::Asset::E/hosts#abcdef01]",
         "FCP media reference names a file outside the Final Cut workspace and the library's media files: [FCP::Event::Asset::E/hosts#abcdef01]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, answer] =
            frames(QByteArray::fromStdString(nlohmann::json({{"asset_path", c.assetPath}, {"output_dir", "f"}}).dump()));
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer.value("error", ""), c.error);
    }
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("f")));

    // A file the agent's own discovery found is accepted.
    QuorvelFCPDiscoveredMedia media;
    // The suite's clip lies outside this test's workspace, so its absolute path is accepted only
    // because of the record call below.
    media.sourcePath = media.resolvedPath = clipFolder->filePath("clip.mp4");
    FCPWorkspaceMediaRoots::record(workspace.path(), {media});
    // Asking for no frames tests whether the path is accepted without cutting anything.
    const auto [status, answer] = frames(QByteArray::fromStdString(
        nlohmann::json({{"asset_path", media.sourcePath.toStdString()}, {"output_dir", "f"}, {"num_frames", 0}}).dump()));
    EXPECT_EQ(status, 200) << answer.dump();
    // The record is held outside the fixture, so it has to be cleared or later tests would inherit
    // it. The check above is non-fatal, so this line is still reached when it fails.
    FCPWorkspaceMediaRoots::clear();
}

TEST_F(FramesRouteTest, MediaReferenceFailuresUseTheRoutesOwnMessages)
{
    // Writes a manifest with a single record whose source_path is empty, so the resolved path is
    // the only one the route can use.
    const auto writeManifest = [&](const QString &status, const QString &path) {
        ASSERT_TRUE(QDir(workspace.path()).mkpath(".quorvel"));
        const nlohmann::json record = {{"id", "abcdef0123456789"}, {"short_id", "abcdef01"}, {"reference", "[FCP::Event::Asset::E/A#abcdef01]"},
                                       {"source_path", ""}, {"resolved_path", path.toStdString()}, {"status", status.toStdString()}};
        QFile manifest(workspace.filePath(".quorvel/fcp_media_manifest.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(QByteArray::fromStdString(nlohmann::json({{"records", {record}}}).dump()));
    };
    ASSERT_TRUE(QDir(workspace.path()).mkpath("media/folder"));
    const std::string reference = "[FCP::Event::Asset::E/A#abcdef01]";
    struct Case {
        const char *name;
        QString status;  // empty: no manifest at all
        QString path;
        std::string assetPath;
        std::string error;
    };
    const QString gone = workspace.filePath("media/gone.mov");
    // The cases follow the steps of a lookup: the reference's form, the manifest, the matching
    // record, its status, its path, the file. "xyz" is malformed because it is not hexadecimal,
    // while "ffff" is well formed but matches no record. Paths are trimmed: two spaces count as
    // none, and the message for the missing file lacks the trailing space put in the record.
    const Case cases[] = {
        {"malformed", "ready", gone, "[FCP::Event::Asset::E/A#xyz]", "Invalid FCP media reference"},
        {"no manifest", "", gone, reference, "FCP media manifest not found"},
        {"no match", "ready", gone, "[FCP::Event::Asset::E/A#ffff]", "FCP media reference not found in manifest"},
        {"not ready", "missing", gone, reference, "FCP media is not ready"},
        {"no path", "ready", "  ", reference, "FCP media manifest record is missing a source path"},
        {"missing file", "ready", gone + " ", reference, "FCP media file not found at " + gone.toStdString()},
        {"a folder", "ready", workspace.filePath("media/folder"), reference, "FCP media reference resolved to a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the manifest from the malformed case would still be there for the next one,
        // which expects none.
        QFile::remove(workspace.filePath(".quorvel/fcp_media_manifest.json"));
        if (!c.status.isEmpty())
            writeManifest(c.status, c.path);
        const auto [status, answer] =
            frames(QByteArray::fromStdString(nlohmann::json({{"asset_path", c.assetPath}, {"output_dir", "f"}}).dump()));
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer.value("error", ""), c.error);
    }
}

} // namespace
} // namespace quorvel
