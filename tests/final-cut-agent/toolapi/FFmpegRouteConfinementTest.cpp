#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"

#include "shared/local-api/LocalAPIFFmpegService.h"

#include <QFileInfo>

#include <thread>

#include <unistd.h>

namespace quorvel {
namespace {

using namespace ffmpegroute;

// Hard links to a file outside, planted where ffmpeg writes or reads by a name of its own
// choosing: a two-pass log, an HLS segment, an attachment. The route refuses or fails the
// command, and the outside file stays byte for byte as it was.
TEST_F(FFmpegSandboxRouteTest, HardLinksInTheWorkspaceNeverReachAFileOutside)
{
    const QString victim = outside.filePath("victim");
    for (const char *name : {"renders/p-0.log", "renders/seg0.ts", "renders/font.ttf", "renders/t.txt"})
        ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(workspace.filePath(name)).constData()), 0) << name;
    const struct {
        const char *name;
        QByteArray body;
        int status;
    } cases[] = {
        {"a two-pass log", R"({"command":"-i clips/a.mp4 -c:v mpeg4 -pass 1 -passlogfile renders/p -f null -"})", 200},
        {"an HLS segment", R"({"command":"-i clips/a.mp4 -hls_segment_filename renders/seg%d.ts renders/list.m3u8"})", 200},
        {"an attachment", R"({"command":"-i clips/a.mp4 -attach renders/font.ttf -metadata:s:t mimetype=font/ttf -y renders/a.mkv"})", 400},
        {"a filter's text file", R"({"command":"-i clips/a.mp4 -vf drawtext=textfile=renders/t.txt -frames:v 1 -y renders/t.png"})", 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(c.body, c.status);
        EXPECT_FALSE(answer.value("success", false)) << answer.dump();
        expectOutsideUnchanged();
    }
    EXPECT_EQ(bytesOf(workspace.filePath("renders/a.mkv")).indexOf("keep"), -1);
}

// A pass log the workspace holds as its own is read back by the second pass, and the first
// pass's log lands where the command named it.
TEST_F(FFmpegSandboxRouteTest, TwoPassLogsAreWrittenAndReadBackThroughThePrivateFolder)
{
    const auto first = run(R"({"command":"-i clips/a.mp4 -c:v mpeg4 -b:v 50k -pass 1 -passlogfile renders/two -f null -"})");
    EXPECT_EQ(first["success"], true) << first.dump();
    EXPECT_GT(QFileInfo(workspace.filePath("renders/two-0.log")).size(), 0);
    const auto second = run(R"({"command":"-i clips/a.mp4 -c:v mpeg4 -b:v 50k -pass 2 -passlogfile renders/two renders/two.mp4"})");
    EXPECT_EQ(second["success"], true) << second.dump();
    EXPECT_GT(QFileInfo(workspace.filePath("renders/two.mp4")).size(), 0);
}

// A hard link planted after the batch was judged, while its first command runs, is met when the
// second command is staged: refused, and nothing outside is written.
TEST_F(FFmpegSandboxRouteTest, AHardLinkPlantedAfterTheCheckLeadsNowhere)
{
    const QByteArray body = R"({"command":"-re -f lavfi -i testsrc=duration={input}:size=64x48:rate=10 -metadata title=late-{input} )"
                            R"(-c:v mpeg4 -pass 1 -passlogfile renders/late{input} -f null -","batch_inputs":["2","1"],"timeout":60})";
    nlohmann::json answer;
    std::thread client([&] { answer = run(body); });
    EXPECT_TRUE(testing::eventually([&] { return !processesMentioning("title=late-2", true).isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(::link(QFile::encodeName(outside.filePath("victim")).constData(),
                     QFile::encodeName(workspace.filePath("renders/late1-0.log")).constData()),
              0);
    client.join();
    EXPECT_EQ(answer["summary"], "1/2 commands succeeded") << answer.dump();
    EXPECT_TRUE(answer["results"][1]["error"].get<std::string>().starts_with("The tool would open a file with more than one link"))
        << answer.dump();
    expectOutsideUnchanged();
}

// An attachment is handed to ffmpeg as a private copy: the first command's lands in its output;
// the second's, a hard link planted while the first runs, is refused when it is copied.
TEST_F(FFmpegSandboxRouteTest, AttachmentsAreCopiedOnceAndOnlyAsTheWorkspacesOwn)
{
    writeBytes(workspace.filePath("renders/font2.ttf"), "the attached bytes");
    const QByteArray body = R"({"command":"-re -f lavfi -i testsrc=duration={input}:size=64x48:rate=10 -metadata title=attach-{input} )"
                            R"(-attach renders/font{input}.ttf -metadata:s:t mimetype=font/ttf renders/out{input}.mkv","batch_inputs":["2","1"],"timeout":60})";
    nlohmann::json answer;
    std::thread client([&] { answer = run(body); });
    EXPECT_TRUE(testing::eventually([&] { return !processesMentioning("title=attach-2", true).isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(::link(QFile::encodeName(outside.filePath("victim")).constData(),
                     QFile::encodeName(workspace.filePath("renders/font1.ttf")).constData()),
              0);
    client.join();
    EXPECT_EQ(answer["summary"], "1/2 commands succeeded") << answer.dump();
    EXPECT_TRUE(bytesOf(workspace.filePath("renders/out2.mkv")).contains("the attached bytes"));
    EXPECT_TRUE(answer["results"][1]["error"].get<std::string>().starts_with("The tool would open a file with more than one link"))
        << answer.dump();
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("renders/out1.mkv")));
    expectOutsideUnchanged();
}

TEST(FFmpegProtocolListTest, ProtocolListsAreJudgedAsProtocols)
{
    testing::ScratchDir workspace;
    const struct {
        const char *name;
        QString command;
        QString refusal;
    } cases[] = {
        {"local protocols", "-protocol_whitelist file,crypto,data -i in.m3u8 out.mp4", {}},
        {"a socket", "-protocol_whitelist file,unix -i in.m3u8 out.mp4",
         "Protocol list allows a protocol this route does not open (unix): -protocol_whitelist file,unix"},
        {"the network", "-protocol_whitelist tcp,http -i in.m3u8 out.mp4",
         "Protocol list allows a protocol this route does not open (tcp): -protocol_whitelist tcp,http"},
        {"a path", "-protocol_whitelist renders/a,file,unix -i in.m3u8 out.mp4",
         "Protocol list must be protocol names separated by commas: -protocol_whitelist renders/a,file,unix"},
        {"a blacklist", "-protocol_blacklist unix,tcp -i in.m3u8 out.mp4", {}},
        {"ffprobe's list", "-protocol_whitelist unix -i in.m3u8", "Protocol list allows a protocol this route does not open (unix): "
                                                                     "-protocol_whitelist unix"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool ffprobe = QString::fromLatin1(c.name).startsWith(u"ffprobe");
        const auto refusal = LocalAPIFFmpegService::outputRefusal({c.command, std::nullopt, 60, ffprobe}, workspace.path(), {});
        EXPECT_EQ(refusal.value_or(QString()).toStdString(), c.refusal.toStdString());
    }
}

// Without the kernel's confinement (the sandbox told the kernel has no Landlock), an input that
// can name further files is refused, by its format or by how it begins, before it runs.
TEST_F(FFmpegRouteTest, WithoutLandlockInputsThatNameFurtherFilesAreRefused)
{
    Sandbox::setLandlockABIForTesting(0);
    const auto restore = qScopeGuard([] { Sandbox::setLandlockABIForTesting(std::nullopt); });
    testing::ScratchDir outside;
    writeBytes(outside.filePath("secret.txt"), "the secret text");
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    writeBytes(workspace.filePath("renders/l.ffconcat"), ("ffconcat version 1.0\nfile '" + outside.filePath("secret.txt") + "'\n").toUtf8());
    writeBytes(workspace.filePath("renders/l.txt"), ("ffconcat version 1.0\nfile '" + outside.filePath("secret.txt") + "'\n").toUtf8());
    writeBytes(workspace.filePath("renders/p.m3u8"), ("#EXTM3U\n#EXTINF:1,\n" + outside.filePath("secret.txt") + "\n").toUtf8());
    for (const char *command : {"-f concat -safe 0 -i renders/l.ffconcat -map 0 -c copy -f data renders/got.bin",
                                "-safe 0 -i renders/l.txt -map 0 -c copy -f data renders/got.bin",
                                "-i renders/p.m3u8 -map 0 -c copy -f data renders/got.bin"}) {
        SCOPED_TRACE(command);
        const auto refused = run(QByteArray::fromStdString(commandBody(command).dump()), 400);
        EXPECT_TRUE(refused["error"].get<std::string>().starts_with("This input can name further files (a list or a playlist), which "
                                                                    "cannot be confined here: this machine's kernel has no Landlock"))
            << refused.dump();
        EXPECT_FALSE(QFileInfo::exists(workspace.filePath("renders/got.bin")));
    }
    EXPECT_EQ(run(R"({"command":"-i clips/a.mp4 -t 0.2 renders/plain.mp4"})")["success"], true);
}

} // namespace
} // namespace quorvel
