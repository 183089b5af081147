#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "shared/local-api/LocalAPIFFmpegService.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"

#include "platform/foundation/Paths.h"
#include "platform/sandbox/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its heap holds live (GCC ships no header naming it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using namespace ffmpegroute;

// A table of commands and the refusal each gets (empty: accepted).
struct RefusalCase {
    const char *name;
    QString command;
    bool ffprobe;
    QString refusal;
};

void expectRefusals(const std::vector<RefusalCase> &cases, const QString &workspace, const QStringList &mediaRoots)
{
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        const CLIToolRequest request{c.command, std::nullopt, 60, c.ffprobe};
        const auto refusal = LocalAPIFFmpegService::outputRefusal(request, workspace, mediaRoots);
        if (c.refusal.isEmpty())
            EXPECT_EQ(refusal, std::nullopt) << refusal->toStdString();
        else
            EXPECT_EQ(refusal.value_or("<accepted>").toStdString(), c.refusal.toStdString());
    }
}

TEST(LocalAPIFFmpegServiceTest, RequestsAreCheckedInOrder)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> body;
        QString error;
    };
    const std::vector<Case> cases{
        {"no body", std::nullopt, "Request body must be valid JSON"},
        {"bare string", QByteArray(R"("x")"), "Request body must be valid JSON"},
        {"not json", QByteArray("{"), "Request body must be valid JSON"},
        {"array", QByteArray("[]"), "Request body must be a JSON object"},
        {"no command", QByteArray("{}"), "command is required"},
        {"command number", QByteArray(R"({"command":1})"), "command must be a string"},
        {"blank command", QByteArray(R"({"command":" \n"})"), "command must be non-empty"},
        {"inputs object", QByteArray(R"({"command":"-i {input}","batch_inputs":{}})"), "batch_inputs must be an array"},
        {"inputs empty", QByteArray(R"({"command":"-i {input}","batch_inputs":[]})"), "batch_inputs cannot be an empty array"},
        {"input number", QByteArray(R"({"command":"-i {input}","batch_inputs":["a",2]})"), "batch_inputs[1] must be a string"},
        {"input blank", QByteArray(R"({"command":"-i {input}","batch_inputs":[" "]})"), "batch_inputs[0] must be non-empty"},
        {"no placeholder", QByteArray(R"({"command":"-i a.mov","batch_inputs":["a"]})"),
         "When using batch_inputs, command must include at least one placeholder: {input}, {stem}, or {ext}"},
        {"timeout text", QByteArray(R"({"command":"-i a","timeout":"5"})"), "timeout must be a number"},
        {"timeout zero", QByteArray(R"({"command":"-i a","timeout":0})"), "timeout must be > 0"},
        {"timeout negative", QByteArray(R"({"command":"-i a","timeout":-1})"), "timeout must be > 0"},
        {"timeout large", QByteArray(R"({"command":"-i a","timeout":600.5})"), "timeout cannot exceed 600 seconds"},
        {"accepted", QByteArray(R"({"command":" -i {input} ","timeout":600,"use_ffprobe":1})"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = LocalAPIFFmpegService::parseRequest(c.body);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<CLIToolRequest>(parsed));
            EXPECT_EQ(std::get<CLIToolRequest>(parsed).command, "-i {input}");
            EXPECT_EQ(std::get<CLIToolRequest>(parsed).timeout, 600);
            EXPECT_FALSE(std::get<CLIToolRequest>(parsed).useFFprobe);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_EQ(std::get<QString>(parsed), c.error);
        }
    }
}

TEST(LocalAPIFFmpegServiceTest, PlaceholdersBecomeOneArgumentEach)
{
    const QString command = "-i {input} {stem}_small{ext}";
    struct Case {
        const char *name;
        QString input;
        QString text;
        QStringList arguments;
    };
    const std::vector<Case> cases{
        {"space", "clips/My Clip.mov", "-i 'clips/My Clip.mov' 'My Clip'_small.mov", {"-i", "clips/My Clip.mov", "My Clip_small.mov"}},
        {"plain", "b.mp4", "-i b.mp4 b_small.mp4", {"-i", "b.mp4", "b_small.mp4"}},
        {"single quote", "it's.mov", "-i 'it'\\''s.mov' 'it'\\''s'_small.mov", {"-i", "it's.mov", "it's_small.mov"}},
        {"no extension", "raw", "-i raw raw_small", {"-i", "raw", "raw_small"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = LocalAPIFFmpegService::expandPlaceholders(command, c.input);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(LocalAPIFFmpegService::toolArguments(text), c.arguments);
    }
    EXPECT_EQ(LocalAPIFFmpegService::toolArguments("/opt/bin/FFmpeg -i a.mov b.mp4"), QStringList({"-i", "a.mov", "b.mp4"}));
    // Nothing is replaced unless the command itself says so.
    EXPECT_EQ(LocalAPIFFmpegService::withNoOverwriteFlag({"-i", "a"}), QStringList({"-n", "-i", "a"}));
    EXPECT_EQ(LocalAPIFFmpegService::withNoOverwriteFlag({"-n", "-i", "a"}), QStringList({"-n", "-i", "a"}));
    EXPECT_EQ(LocalAPIFFmpegService::withNoOverwriteFlag({"-i", "a", "-y", "b"}), QStringList({"-i", "a", "-y", "b"}));
}

TEST(LocalAPIFFmpegServiceTest, OutputsOutsideTheWorkspaceAndInputsOutsideItAndItsMediaAreRefused)
{
    testing::ScratchDir scratch;
    const QString workspace = scratch.filePath("ws"), media = scratch.filePath("media"), outside = scratch.filePath("outside");
    for (const QString &folder : {workspace, media, outside})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(outside + "/victim.mp4", workspace + "/planted.mp4"));
    const QString escaped = "Output path is outside the Final Cut workspace: ";
    const QString inputOutside = "Input path is outside the Final Cut workspace and the library's media files: ";
    const QString filterRead = "A filter reads a file outside the Final Cut workspace, the library's media files and the system's fonts: ";
    const QString toolWrites = "The tool writes this file itself, so it must lie in one of the workspace's folders (renders/, "
                               "generated/, ...), not at its top level: ";
    const std::vector<RefusalCase> cases{
        {"output in the workspace", "-i in.mp4 -vf scale=2:2 out.mp4", false, {}},
        {"an input outside", "-i " + outside + "/in.mp4 out.mp4", false, inputOutside + outside + "/in.mp4"},
        {"the library's media file", "-i " + media + "/in.mp4 out.mp4", false, {}},
        {"another file beside it", "-i " + media + "/notes.txt out.mp4", false, inputOutside + media + "/notes.txt"},
        {"an attachment outside", "-i in.mp4 -attach " + outside + "/s.txt out.mkv", false, inputOutside + outside + "/s.txt"},
        {"a text file outside", "-i in.mp4 -vf drawtext=textfile=" + outside + "/s.txt out.mp4", false, filterRead + outside + "/s.txt"},
        {"subtitles outside", "-i in.mp4 -vf subtitles=" + outside + "/s.srt out.mp4", false, filterRead + outside + "/s.srt"},
        {"a system font", "-i in.mp4 -vf drawtext=fontfile=/usr/share/fonts/a.ttf:text=a out.mp4", false, {}},
        {"a filter script outside", "-i in.mp4 -filter_complex_script " + outside + "/secret.txt out.mp4", false,
         "Filter script must be a file in the workspace or the library's media files: " + outside + "/secret.txt"},
        {"a preset by a path", "-i in.mp4 -vpre ../../x out.mp4", false, "A preset is named, not given by a path: -vpre ../../x"},
        {"a NUL", "-i in.mp4 -passlogfile " + outside + "/p" + QChar(0) + "/../../ws/renders/p out.mp4", false,
         "An argument holds a NUL character, at which the tool would cut it short: refused."},
        {"a two-pass log at the top", "-i in.mp4 -passlogfile two out.mp4", false, toolWrites + "two"},
        {"a two-pass log in a folder", "-i in.mp4 -passlogfile renders/two out.mp4", false, {}},
        {"after -y", "-i in.mp4 -y " + outside + "/x.mp4", false, escaped + outside + "/x.mp4"},
        {"last argument leaving by ..", "-y -i in.mp4 ../x.mp4", false, escaped + "../x.mp4"},
        {"a second output", "-i in.mp4 a.mp4 -map 0 " + outside + "/b.mkv", false, escaped + outside + "/b.mkv"},
        {"image2 pattern inside", "-i in.mp4 -f image2 frames/%03d.png", false, {}},
        {"image2 pattern outside", "-i in.mp4 -f image2 " + outside + "/%03d.png", false, escaped + outside + "/%03d.png"},
        {"file protocol", "-i in.mp4 file:" + outside + "/x.mp4", false, escaped + "file:" + outside + "/x.mp4"},
        {"file protocol inside", "-i in.mp4 file:clips/x.mp4", false, {}},
        {"a file in an option's value", "-i in.mp4 -passlogfile " + outside + "/log out.mp4", false, escaped + outside + "/log"},
        {"a planted link", "-i in.mp4 planted.mp4", false, escaped + "planted.mp4"},
        {"over the library's media file", "-i in.mp4 -y " + media + "/in.mp4", false, escaped + media + "/in.mp4"},
        {"beside it", "-i in.mp4 " + media + "/graded.mp4", false, escaped + media + "/graded.mp4"},
        {"standard output", "-i in.mp4 -f null -", false, {}},
        {"an input's format", "-f lavfi -i testsrc=duration=1 -ss 00:00:00.5 -map 0:v -f mp4 out.mp4", false, {}},
        {"a colon behind a folder", "-i in.mp4 ./clip:1.mp4", false, {}},
        {"ffprobe reads outside", "-i " + outside + "/in.mp4 -show_format", true, inputOutside + outside + "/in.mp4"},
        {"ffprobe output file", "-show_format -o " + outside + "/p.json in.mp4", true, escaped + outside + "/p.json"},
    };
    expectRefusals(cases, workspace, {media + "/in.mp4"});
    // Batch inputs are judged as filled in.
    const CLIToolRequest batch{"-i {input} {input}.png", QStringList{"a.mp4", "../b.mp4"}, 60, false};
    EXPECT_EQ(LocalAPIFFmpegService::outputRefusal(batch, workspace, {}), inputOutside + "../b.mp4");
}

// Protocols and muxers that name further outputs or a URL: only plain files and single-file
// muxers are written.
TEST(LocalAPIFFmpegServiceTest, OutputsThatNameSeveralFilesOrAURLAreRefused)
{
    testing::ScratchDir workspace;
    const QString notPlain = "Output must be a plain file path, not a protocol, URL or list of outputs: ";
    const QString format = "Output format is not one this route writes: -f ";
    const std::vector<RefusalCase> cases{
        {"tee protocol", "-i in.mp4 tee:ok.ts|/elsewhere/x.ts", false, notPlain + "tee:ok.ts|/elsewhere/x.ts"},
        {"tee protocol inside", "-i in.mp4 tee:a.ts|b.ts", false, notPlain + "tee:a.ts|b.ts"},
        {"tee muxer", "-i in.mp4 -map 0 -f tee ok.mp4|[f=nut]/elsewhere/b.nut", false, format + "tee"},
        {"segment muxer", "-i in.mp4 -f segment -segment_time 1 part%03d.ts", false, format + "segment"},
        {"hls muxer", "-i in.mp4 -f hls -hls_segment_filename s%d.ts x.m3u8", false, format + "hls"},
        {"a stream specifier on -f", "-i in.mp4 -map 0 -f:x tee [f=mpegts]/elsewhere/x.ts", false, format + "tee"},
        {"pipe", "-i in.mp4 -f mp4 pipe:1", false, notPlain + "pipe:1"},
        {"bare pipe", "-i in.mp4 -f mp4 pipe:", false, notPlain + "pipe:"},
        {"file with a bar", "-i in.mp4 file:a.mp4|/elsewhere/b.mp4", false, notPlain + "file:a.mp4|/elsewhere/b.mp4"},
        {"concat", "-i in.mp4 concat:a.ts|b.ts", false, notPlain + "concat:a.ts|b.ts"},
        {"subfile", "-i in.mp4 subfile,,start,0,end,0,,:x.mp4", false, notPlain + "subfile,,start,0,end,0,,:x.mp4"},
        {"crypto", "-i in.mp4 crypto:/elsewhere/x", false, notPlain + "crypto:/elsewhere/x"},
        {"udp", "-i in.mp4 -f mpegts udp://127.0.0.1:9", false, notPlain + "udp://127.0.0.1:9"},
        {"http", "-i in.mp4 -f mp4 http://example.com/up", false, notPlain + "http://example.com/up"},
        {"rtmp", "-i in.mp4 -f flv rtmp://example.com/live", false, notPlain + "rtmp://example.com/live"},
        {"progress to a URL", "-i in.mp4 -progress tcp://127.0.0.1:9 out.mp4", false, notPlain + "tcp://127.0.0.1:9"},
        {"ffprobe to a pipe", "-show_format -o pipe:1 in.mp4", true, notPlain + "pipe:1"},
    };
    expectRefusals(cases, workspace.path(), {});
}

// Filters and encoders that write files of their own, and the spellings that hide them.
TEST(LocalAPIFFmpegServiceTest, FilterGraphsHoldOnlyFiltersThatWriteNothing)
{
    testing::ScratchDir workspace;
    QFile script(workspace.filePath("graph.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("[0:v]scale=2:2,\n metadata=mode=print:file=/elsewhere/x[out]");
    script.close();
    const QString filter = "Filter is not one this route runs (it may write or load files): ";
    const std::vector<RefusalCase> cases{
        {"a plain chain", "-i in.mp4 -vf scale=64:-2,fps=10,format=yuv420p out.mp4", false, {}},
        {"a complex graph", "-i a.mp4 -i b.mp4 -filter_complex '[0:v][1:v]hstack=inputs=2[v];[0:a]volume=0.5[a]' -map [v] -map [a] out.mp4",
         false, {}},
        {"escaped text", "-i in.mp4 -vf \"drawtext=text='a\\,b;c':x=1,scale=2:2\" out.mp4", false, {}},
        {"an instance name", "-i in.mp4 -vf scale@small=2:2 out.mp4", false, {}},
        {"quotes in a name", "-i in.mp4 -vf \"sc'ale'=2:2\" out.mp4", false, {}},
        {"metadata file", "-i in.mp4 -vf metadata=mode=print:file=/elsewhere/x out.mp4", false, filter + "metadata"},
        {"behind a stream specifier", "-i in.mp4 -filter:v:0 metadata=file=/elsewhere/x out.mp4", false, filter + "metadata"},
        {"quoted name", "-i in.mp4 -af \"'ametadata'=file=/elsewhere/x\" out.mp4", false, filter + "ametadata"},
        {"after a label", "-i in.mp4 -lavfi '[0:v]null,vidstabdetect=result=/elsewhere/x' out.mp4", false, filter + "vidstabdetect"},
        {"a lavfi input", "-f lavfi -i testsrc,metadata=mode=print:file=/elsewhere/x out.mp4", false, filter + "metadata"},
        {"a lavfi input's graph option", "-f lavfi -graph 'movie=in.mp4' -i dummy out.mp4", false, filter + "movie"},
        {"an ffprobe lavfi input", "-f lavfi movie=in.mp4,metadata=mode=print:file=/elsewhere/x", true, filter + "movie"},
        {"an ffprobe lavfi -i", "-show_streams -f lavfi -i sine,ametadata=mode=print:file=/elsewhere/x", true, filter + "ametadata"},
        {"a filter script", "-i in.mp4 -filter_complex_script graph.txt out.mp4", false,
         "Filter script holds a graph this route does not run (a filter that may write or load files, or text ffmpeg would not "
         "read as a graph): graph.txt"},
        {"a missing filter script", "-i in.mp4 -filter_script:v none.txt out.mp4", false,
         "Filter script could not be read (a regular file of at most 1 MiB): none.txt"},
        {"commands from a file", "-i in.mp4 -vf sendcmd=f=cmds.txt,scale=2:2 out.mp4", false, filter + "sendcmd"},
        {"a plug-in", "-i in.mp4 -af ladspa=file=/elsewhere/x.so out.mp4", false, filter + "ladspa"},
        {"curves' plot", "-i in.mp4 -vf curves=preset=vintage:plot=/elsewhere/x out.mp4", false,
         "Filter option writes a file, which this route does not allow: curves plot"},
        {"paletteuse without its debug file", "-i in.mp4 -i p.png -lavfi paletteuse=dither=bayer out.gif", false, {}},
        {"a broken graph", "-i in.mp4 -vf 'scale=2:2]' out.mp4", false, "Filter graph could not be read: scale=2:2]"},
        {"x264 stats", "-i in.mp4 -pass 1 -x264-params stats=/elsewhere/x:ref=2 out.mp4", false,
         "Encoder parameter writes a file, which this route does not allow: stats"},
        {"x265 csv", "-i in.mp4 -x265-params log-level=error:csv=/elsewhere/x out.mp4", false,
         "Encoder parameter writes a file, which this route does not allow: csv"},
    };
    expectRefusals(cases, workspace.path(), {});
}

// The workspace's own records are never an output, and an existing file only with "-y".
TEST(LocalAPIFFmpegServiceTest, TheWorkspacesRecordsAndExistingFilesAreKept)
{
    testing::ScratchDir workspace;
    for (const char *name : {"workspace.json", "existing.mp4"}) {
        QFile file(workspace.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(workspace.filePath("workspace.json"), workspace.filePath("alias.json")));
    const auto kept = [](const QString &argument) {
        return "Refusing to write " + argument + ": the workspace keeps it for itself. Choose a path under renders/, generated/ or assets/.";
    };
    const std::vector<RefusalCase> cases{
        {"the workspace record", "-y -i in.mp4 -f mp4 workspace.json", false, kept("workspace.json")},
        {"the instruction file", "-y -i in.mp4 -f mp4 CLAUDE.md", false, kept("CLAUDE.md")},
        {"another letter case", "-y -i in.mp4 -f mp4 agents.MD", false, kept("agents.MD")},
        {"the library export", "-y -i in.mp4 -f mp4 fcp/current_library.fcpxml", false, kept("fcp/current_library.fcpxml")},
        {"the chat threads", "-i in.mp4 fcp/threads/t/x.mp4", false, kept("fcp/threads/t/x.mp4")},
        {"the system's folder", "-i in.mp4 .quorvel/x.mp4", false, kept(".quorvel/x.mp4")},
        {"git, any case", "-i in.mp4 ./.GIT/x.mp4", false, kept("./.GIT/x.mp4")},
        {"a link to a record", "-y -i in.mp4 -f mp4 alias.json", false, kept("alias.json")},
        {"the workspace itself", "-y -i in.mp4 -f mp4 .", false, kept(".")},
        {"a value taken as an output", "-progress -i workspace.json out.mp4", false, kept("workspace.json")},
        {"after --", "-i in.mp4 -- -x.mp4", false, {}},
        {"an existing file", "-i in.mp4 existing.mp4", false, "existing.mp4 already exists; add -y to the command to replace it, or choose another output."},
        {"an existing file with -y", "-i in.mp4 -y existing.mp4", false, {}},
        {"-y and -n", "-i in.mp4 -y -n existing.mp4", false, "existing.mp4 already exists; add -y to the command to replace it, or choose another output."},
        {"a new file", "-i in.mp4 renders/new.mp4", false, {}},
    };
    expectRefusals(cases, workspace.path(), {});
}

TEST_F(FFmpegRouteTest, BatchRunsEveryCommandAndListsNewFiles)
{
    const auto one = run(R"({"command":"ffmpeg -i {input} -vf scale=32:24 clips/{stem}_small{ext}","batch_inputs":["clips/a.mp4"]})");
    EXPECT_EQ(one["summary"], "1/1 commands succeeded");
    EXPECT_EQ(one["new_files"], nlohmann::json({"clips/a_small.mp4"}));
    EXPECT_EQ(one["results"][0]["command"], "ffmpeg -i clips/a.mp4 -vf scale=32:24 clips/a_small.mp4");

    const auto three = run(R"({"command":"-i {input} -frames:v 1 {stem}.png","batch_inputs":["clips/a.mp4","clips/missing.mp4","clips/a_small.mp4"]})");
    EXPECT_EQ(three["success"], false);
    EXPECT_EQ(three["summary"], "2/3 commands succeeded");
    EXPECT_EQ(three["succeeded_count"], 2);
    EXPECT_EQ(three["failed_count"], 1);
    EXPECT_EQ(three["results"][1]["exit_code"], -1);
    EXPECT_TRUE(three["results"][1]["error"].get<std::string>().starts_with("FFmpeg exited with code ")) << three.dump();
    EXPECT_EQ(three["new_files"], nlohmann::json({"a.png", "a_small.png"}));

    // A later command naming the file an earlier one made, without -y, is not run: nothing it
    // would make is thrown away, and the count is what the workspace holds.
    const auto again = run(R"({"command":"-i {input} -frames:v 1 {stem}_first{ext}","batch_inputs":["clips/a.mp4","clips/missing.mp4","clips/a.mp4"]})");
    EXPECT_EQ(again["summary"], "1/3 commands succeeded");
    EXPECT_EQ(again["results"][2]["exit_code"], -1) << again.dump();
    EXPECT_EQ(again["results"][2]["error"], "a_first.mp4 already exists; add -y to the command to replace it, or choose another output.");
    EXPECT_EQ(again["new_files"], nlohmann::json({"a_first.mp4"}));

    const auto probe = run(R"({"command":"ffprobe -v error -show_entries format=duration -of csv=p=0 clips/a.mp4","use_ffprobe":true})");
    EXPECT_EQ(probe["success"], true);
    EXPECT_EQ(probe["results"][0]["stdout"].get<std::string>().substr(0, 3), "1.0");
}

TEST_F(FFmpegRouteTest, RefusalsAnswerAtOnce)
{
    EXPECT_EQ(run(R"({"command":5})", 400)["error"], "command must be a string");
    testing::ScratchDir outside;
    const QString target = outside.filePath("written.mp4");
    const auto refused = run(QByteArray::fromStdString(
                                 nlohmann::json({{"command", ("-i clips/a.mp4 -y " + target).toStdString()}}).dump()),
                             400);
    EXPECT_EQ(refused["error"], ("Output path is outside the Final Cut workspace: " + target).toStdString());
    EXPECT_FALSE(QFile::exists(target));
    // The tee protocol writes each output it lists: one of them outside.
    const QString teed = outside.filePath("teed.ts");
    const auto tee = run(QByteArray::fromStdString(
                             nlohmann::json({{"command", ("-i clips/a.mp4 -f mpegts tee:clips/ok.ts|" + teed).toStdString()}}).dump()),
                         400);
    EXPECT_EQ(tee["error"],
              ("Output must be a plain file path, not a protocol, URL or list of outputs: tee:clips/ok.ts|" + teed).toStdString());
    EXPECT_FALSE(QFile::exists(teed));
    EXPECT_FALSE(QFile::exists(workspace.filePath("clips/ok.ts")));
    const auto slow = run(R"({"command":"-re -f lavfi -i testsrc=duration=30 -f null -","timeout":0.5})");
    EXPECT_EQ(slow["results"][0]["error"], "FFmpeg timed out after 0 seconds");
    EXPECT_EQ(slow["results"][0]["exit_code"], -1);
}

// The spellings that wrote outside through the route's earlier checks, run against real ffmpeg:
// each is refused and nothing appears outside.
TEST_F(FFmpegRouteTest, SpellingsThatWriteOutsideAreRefusedAndWriteNothing)
{
    testing::ScratchDir outside;
    const QString out = outside.path();
    struct Case {
        const char *name;
        QString command;
        bool ffprobe;
    };
    const std::vector<Case> cases{
        {"a stream specifier on -f", "-i clips/a.mp4 -map 0 -f:x tee '[f=mpegts]" + out + "/x.ts'", false},
        {"a metadata filter", "-i clips/a.mp4 -vf metadata=mode=print:file=" + out + "/m -f null -", false},
        {"a lavfi input", "-f lavfi -i testsrc=duration=1,metadata=mode=print:file=" + out + "/l -f null -", false},
        {"an ffprobe lavfi input", "-f lavfi testsrc=duration=1,metadata=mode=print:file=" + out + "/p", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = run(QByteArray::fromStdString(commandBody(c.command, c.ffprobe).dump()), 400);
        EXPECT_TRUE(refused.contains("error")) << refused.dump();
    }
    EXPECT_TRUE(QDir(out).isEmpty()) << QDir(out).entryList().join(u' ').toStdString();
}

TEST_F(FFmpegRouteTest, TheWorkspacesRecordsAndExistingFilesAreNeverOverwritten)
{
    QFile record(workspace.filePath("workspace.json"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(R"({"kind": "fcp"})");
    record.close();
    for (const char *command : {"-i clips/a.mp4 -f mp4 workspace.json", "-y -i clips/a.mp4 -f mp4 .quorvel/x.mp4",
                                "-y -i clips/a.mp4 -f mp4 CLAUDE.md"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(run(QByteArray::fromStdString(commandBody(command).dump()), 400)["error"].get<std::string>().starts_with("Refusing to write"));
    }
    QFile kept(workspace.filePath("workspace.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), R"({"kind": "fcp"})");
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath(".quorvel/x.mp4")));
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("CLAUDE.md")));

    EXPECT_EQ(run(R"({"command":"-i clips/a.mp4 -t 0.5 clips/short.mp4"})")["success"], true);
    const qint64 shortSize = QFileInfo(workspace.filePath("clips/short.mp4")).size();
    EXPECT_EQ(run(R"({"command":"-i clips/a.mp4 clips/short.mp4"})", 400)["error"],
              "clips/short.mp4 already exists; add -y to the command to replace it, or choose another output.");
    EXPECT_EQ(QFileInfo(workspace.filePath("clips/short.mp4")).size(), shortSize);
    EXPECT_EQ(run(R"({"command":"-i clips/a.mp4 -y clips/short.mp4"})")["success"], true);
    EXPECT_GT(QFileInfo(workspace.filePath("clips/short.mp4")).size(), shortSize) << "replaced when the command says -y";
}

// A batch is checked whole before its first command runs. While that command runs, the agent
// plants a dangling link where the second writes and swaps the third's folder for a link to a
// folder outside: neither link is followed, nothing appears outside, and each is answered.
TEST_F(FFmpegRouteTest, LinksPlantedAfterTheCheckAreNeverFollowed)
{
    testing::ScratchDir outside;
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders/sub")));
    // The first command lasts three seconds (-re): time enough to plant the links.
    const QByteArray body = R"({"command":"-re -f lavfi -i testsrc=duration=3:size=64x48:rate=10 -metadata title={input} )"
                            R"(-pix_fmt yuv420p renders/{input}.mp4","batch_inputs":["first","second","sub/third"],"timeout":120})";
    nlohmann::json answer;
    std::thread client([&] { answer = run(body); });
    const bool firstRuns = testing::eventually([&] { return !processesMentioning("title=first", true).isEmpty(); }, std::chrono::seconds(30));
    EXPECT_TRUE(firstRuns);
    if (firstRuns) {
        EXPECT_TRUE(QFile::link(outside.filePath("second.mp4"), workspace.filePath("renders/second.mp4")));
        EXPECT_TRUE(QDir().rename(workspace.filePath("renders/sub"), workspace.filePath("renders/sub-kept")));
        EXPECT_TRUE(QFile::link(outside.path(), workspace.filePath("renders/sub")));
    }
    client.join();

    EXPECT_TRUE(QDir(outside.path()).isEmpty()) << QDir(outside.path()).entryList().join(u' ').toStdString();
    EXPECT_EQ(answer["summary"], "1/3 commands succeeded") << answer.dump();
    EXPECT_EQ(answer["results"][1]["error"],
              "renders/second.mp4 already exists; add -y to the command to replace it, or choose another output.");
    EXPECT_EQ(answer["results"][2]["error"],
              "Output path goes through a link, which this route never follows: renders/sub/third.mp4");
    EXPECT_TRUE(QFileInfo(workspace.filePath("renders/second.mp4")).isSymLink()) << "the planted link is left as it was";
    EXPECT_TRUE(QDir(workspace.filePath("renders/sub-kept")).isEmpty());
    // The first output is the movie asked for, and ffmpeg's messages name it as the command did.
    EXPECT_TRUE(answer["results"][0]["stderr"].get<std::string>().find("renders/first.mp4") != std::string::npos)
        << answer["results"][0]["stderr"];
    const auto probe = run(R"({"command":"-v error -show_entries format=duration -of csv=p=0 renders/first.mp4","use_ffprobe":true})");
    EXPECT_EQ(probe["results"][0]["stdout"].get<std::string>().substr(0, 3), "3.0") << probe.dump();
}

// Outputs written in the private folder first still land where the command named them: every
// frame of an image sequence, a progress file beside a movie, ffprobe's -o; and a two-pass log
// the second pass reads stays where the first wrote it.
TEST_F(FFmpegRouteTest, EveryKindOfOutputLandsWhereTheCommandNamedIt)
{
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("frames")));
    const struct {
        const char *name;
        QByteArray body;
        QStringList files;
    } cases[] = {
        {"an image sequence", R"({"command":"-i clips/a.mp4 -vf fps=2 frames/f_%02d.png"})",
         {"frames/f_01.png", "frames/f_02.png"}},
        {"a movie and its progress file", R"({"command":"-i clips/a.mp4 -progress frames/progress.txt -t 0.5 frames/short.mp4"})",
         {"frames/progress.txt", "frames/short.mp4"}},
        {"ffprobe's -o", R"({"command":"-v error -show_format -o frames/probe.txt clips/a.mp4","use_ffprobe":true})",
         {"frames/probe.txt"}},
        {"a first pass", R"({"command":"-i clips/a.mp4 -c:v libx264 -b:v 100k -pass 1 -passlogfile frames/two -f null -"})",
         {"frames/two-0.log"}},
        {"the second pass", R"({"command":"-i clips/a.mp4 -c:v libx264 -b:v 100k -pass 2 -passlogfile frames/two frames/two.mp4"})",
         {"frames/two.mp4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(c.body);
        EXPECT_EQ(answer["success"], true) << answer.dump();
        for (const QString &file : c.files)
            EXPECT_GT(QFileInfo(workspace.filePath(file)).size(), 0) << file.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("frames/f_03.png")));
}

// An encoder's or a scaler's own settings reach ffmpeg as they were given, words and numbers
// alike, and the movie lands where the command named it; none of them is taken for a file.
TEST_F(FFmpegRouteTest, EncoderSettingsReachFFmpegAsGiven)
{
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    const struct {
        const char *name;
        QByteArray body;
        const char *file;
    } cases[] = {
        {"VP9's deadline and speed", R"({"command":"-i clips/a.mp4 -t 0.5 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 renders/a.webm"})",
         "renders/a.webm"},
        {"quantiser bounds", R"({"command":"-i clips/a.mp4 -t 0.5 -c:v mpeg4 -qmin 2 -qmax 31 -qcomp 0.6 renders/q.mp4"})", "renders/q.mp4"},
        {"the scaler's flags", R"({"command":"-i clips/a.mp4 -t 0.5 -vf scale=32:24 -sws_flags lanczos renders/s.mp4"})", "renders/s.mp4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(c.body);
        EXPECT_EQ(answer["success"], true) << answer.dump();
        EXPECT_EQ(answer["new_files"], nlohmann::json({c.file})) << answer.dump();
        EXPECT_GT(QFileInfo(workspace.filePath(c.file)).size(), 0);
    }
}

// The process's peak resident memory in bytes since the last reset.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// How far the process's memory rose above what it held while `work` ran: its peak resident size.
// Under AddressSanitizer, which keeps freed memory back for hundreds of MiB before reusing it, the
// resident size counts every buffer ever freed; there it is the peak of the live heap instead,
// sampled every few milliseconds while the work goes on.
template <typename Work>
qint64 memoryGrowthDuring(Work &&work)
{
#if defined(__SANITIZE_ADDRESS__)
    const qint64 before = qint64(__sanitizer_get_current_allocated_bytes());
    std::atomic<qint64> peak = before;
    std::atomic<bool> done = false;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max<qint64>(peak, qint64(__sanitizer_get_current_allocated_bytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak - before;
#else
    resetPeakResident();
    const qint64 before = peakResidentBytes();
    work();
    return before > 0 ? peakResidentBytes() - before : -1;
#endif
}

// 30 s of raw 720p on standard output is 1.2 GB: the route keeps at most 64 MiB of it, ends the
// run and answers 413, and the server's memory stays bounded.
TEST_F(FFmpegRouteTest, StandardOutputIsCappedAndTheServersMemoryStaysBounded)
{
    testing::LoopbackHTTPAnswer answer;
    const qint64 growth = memoryGrowthDuring([&] {
        answer = testing::request(server->serverCore().port(), "POST", "/ffmpeg/execute", {QByteArray("X-Quorvel-Secret: ") + secret},
                                  R"({"command":"-f lavfi -i testsrc=duration=30:size=1280x720:rate=30 -pix_fmt yuv420p -f rawvideo -","timeout":300})");
    });
    EXPECT_EQ(answer.status, 413);
    EXPECT_TRUE(answer.body.contains("more than 64 MiB")) << answer.body.toStdString();
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, qint64(256) << 20) << "peak grew by " << (growth >> 20) << " MiB";
    EXPECT_TRUE(processesMentioning("testsrc=duration=30:size=1280x720").isEmpty());
    // Output under the cap is still answered whole.
    const auto small = run(R"({"command":"-v error -show_entries format=duration -of csv=p=0 clips/a.mp4","use_ffprobe":true})");
    EXPECT_EQ(small["results"][0]["stdout"].get<std::string>().substr(0, 3), "1.0");
}

// 12 MiB of 0x01 bytes is under the print cap but six times that once escaped: answered 413, not
// with an answer of 72 MiB. Output that is not text is said to be so, the command still succeeding.
TEST_F(FFmpegRouteTest, TheCapHoldsForTheEscapedAnswerAndBinaryOutputIsNamed)
{
    const auto escaped = testing::request(server->serverCore().port(), "POST", "/ffmpeg/execute",
                                          {QByteArray("X-Quorvel-Secret: ") + secret},
                                          R"({"command":"-f lavfi -i color=c=0x010101:size=1024x1024 -frames:v 12 -pix_fmt gray -f rawvideo -"})");
    EXPECT_EQ(escaped.status, 413);
    EXPECT_TRUE(escaped.body.contains("more than 64 MiB")) << escaped.body.left(300).toStdString();
    const auto binary = run(R"({"command":"-f lavfi -i color=c=0xFFFFFF:size=16x16 -frames:v 1 -pix_fmt gray -f rawvideo -"})");
    EXPECT_EQ(binary["success"], true);
    EXPECT_EQ(binary["results"][0]["stdout"], "[256 bytes that are not UTF-8 text, not shown: write binary output to a file]");
}

// An answer read from the socket and thrown away as it comes: its head, its size, its last bytes.
struct DiscardedAnswer {
    QByteArray head;
    qint64 bytes = 0;
    QByteArray tail;
};

DiscardedAnswer discardingRequest(quint16 port, const QByteArray &body)
{
    DiscardedAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    const QByteArray message = "POST /ffmpeg/execute HTTP/1.1\r\nX-Quorvel-Secret: 00112233445566778899AABBCCDDEEFF\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    [[maybe_unused]] const ssize_t sent = ::write(fd, message.constData(), size_t(message.size()));
    char buffer[65536];
    for (ssize_t n = ::read(fd, buffer, sizeof buffer); n > 0; n = ::read(fd, buffer, sizeof buffer)) {
        if (answer.head.size() < 256)
            answer.head.append(buffer, std::min<ssize_t>(n, 256));
        answer.bytes += n;
        answer.tail = (answer.tail + QByteArray(buffer, n)).right(256);
    }
    ::close(fd);
    return answer;
}

// 54 MiB on standard output, under the cap: answered whole, streamed from disk, and the
// server's memory grows by a small part of it, not by many times it.
TEST_F(FFmpegRouteTest, OutputUnderTheCapIsStreamedAndTheServersMemoryStaysBounded)
{
    DiscardedAnswer answer;
    const qint64 growth = memoryGrowthDuring([&] {
        answer = discardingRequest(
            server->serverCore().port(),
            R"({"command":"-f lavfi -i color=c=0x414141:size=1024x1024:rate=1 -frames:v 18 -pix_fmt rgb24 -f rawvideo -","timeout":300})");
    });
    EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 200")) << answer.head.toStdString();
    EXPECT_GT(answer.bytes, qint64(54) << 20);
    EXPECT_TRUE(answer.tail.contains(R"("succeeded_count":1)")) << answer.tail.toStdString();
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, qint64(16) << 20) << "peak grew by " << (growth >> 20) << " MiB";
}

// An agent that stops waiting (its shell tool's own time-out) still gets what it asked for: the
// command runs to its end and its output lands whole in the workspace.
TEST_F(FFmpegRouteTest, AClientThatHangsUpLeavesItsCommandToFinish)
{
    const QByteArray output = "hangup-" + QByteArray::number(::getpid()) + ".mkv";
    const QByteArray body = R"({"command":"-re -f lavfi -i testsrc=duration=3:size=64x48:rate=10 -pix_fmt yuv420p )" + output + R"(","timeout":120})";
    {
        testing::LoopbackConnection client(server->serverCore().port());
        ASSERT_TRUE(client.send("POST /ffmpeg/execute HTTP/1.1\r\nX-Quorvel-Secret: " + QByteArray(secret)
                                + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body));
        ASSERT_TRUE(testing::eventually([&] { return !processesMentioning(output).isEmpty(); }, std::chrono::seconds(60)));
    } // hangs up while ffmpeg still has most of its input to go
    const QString written = workspace.filePath(QString::fromLatin1(output));
    ASSERT_TRUE(testing::eventually([&] { return QFileInfo::exists(written) && processesMentioning(output).isEmpty(); },
                                    std::chrono::seconds(120)));
    const auto probed = run(QByteArray::fromStdString(
        commandBody("-v error -show_entries format=duration -of csv=p=0 " + QString::fromLatin1(output), true).dump()));
    ASSERT_EQ(probed["success"], true) << probed.dump();
    EXPECT_NEAR(QByteArray::fromStdString(probed["results"][0]["stdout"].get<std::string>()).trimmed().toDouble(), 3.0, 0.2) << probed.dump();
    // Its answer, which no one was left to take, is not kept.
    EXPECT_TRUE(testing::eventually([] {
        return QDir(Paths::privateTemporaryRoot()).entryList({QStringLiteral("quorvel-ffmpeg-answer-*")}, QDir::Files).isEmpty();
    }));
}

TEST_F(FFmpegSandboxRouteTest, WritesOutsideAreRefusedAndTheKernelRefusesThemToo)
{
    const QString out = outside.path();
    writeBytes(workspace.filePath("renders/evil.ffpreset"), ("stats=" + out + "/x\n").toUtf8());
    const QString pass = QStringLiteral("-i clips/a.mp4 -c:v libx264 -pass 1 -passlogfile renders/pl ");
    const QString nul = QStringLiteral("-i clips/a.mp4 -c:v mpeg4 -pass 1 -passlogfile ") + out + "/p" + QChar(0)
        + "/../../" + QFileInfo(workspace.path()).fileName() + "/renders/p -f null -";
    const struct {
        const char *name;
        QString command;
        const char *refusal;
        const char *kernelRefusal;
    } cases[] = {
        {"a preset file naming a stats file", pass + "-fpre renders/evil.ffpreset -f null -", "Preset sets an option that writes a file",
         "can't open stats file"},
        {"a preset name reaching the workspace", pass + "-vpre ../../../../../../../.." + workspace.path() + "/renders/evil -f null -",
         "A preset is named, not given by a path", "can't open stats file"},
        // Let through, it is written in the private folder and moved to where the route read it.
        {"a two-pass log cut short by a NUL", nul, "An argument holds a NUL character", nullptr},
        {"an output outside", "-i clips/a.mp4 -f mp4 -y " + out + "/victim", "Output path is outside", "Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = run(QByteArray::fromStdString(commandBody(c.command).dump()), 400);
        EXPECT_TRUE(refused["error"].get<std::string>().starts_with(c.refusal)) << refused.dump();
        SandboxReporting reporting;
        const auto ran = run(QByteArray::fromStdString(commandBody(c.command).dump()));
        if (c.kernelRefusal) {
            EXPECT_EQ(ran["success"], false) << ran.dump();
            EXPECT_TRUE(ran["results"][0]["error"].get<std::string>().find(c.kernelRefusal) != std::string::npos) << ran.dump();
        } else {
            EXPECT_EQ(ran["new_files"], nlohmann::json({"renders/p-0.log"})) << ran.dump();
        }
        expectOutsideUnchanged();
    }
}

// The logs ffmpeg and ffprobe name themselves in their working folder (two-pass, -report,
// -vstats) go to the command's private folder: links planted for them in the workspace are
// never written through.
TEST_F(FFmpegSandboxRouteTest, TheToolsOwnLogsGoToThePrivateFolder)
{
    for (const char *name : {"ffmpeg2pass-0.log", "ffmpeg2pass-0.log.mbtree"})
        ASSERT_TRUE(QFile::link(outside.filePath("victim"), workspace.filePath(name)));
    const struct {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"a first pass", R"({"command":"-i clips/a.mp4 -c:v libx264 -b:v 100k -pass 1 -f null -"})"},
        {"a report", R"({"command":"-report -i clips/a.mp4 -f null -"})"},
        {"video statistics", R"({"command":"-vstats -i clips/a.mp4 -f null -"})"},
        {"ffprobe's report", R"({"command":"-report -show_format clips/a.mp4","use_ffprobe":true})"},
    };
    const QStringList before = QDir(workspace.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(c.body);
        EXPECT_EQ(answer["success"], true) << answer.dump();
        EXPECT_EQ(QDir(workspace.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        expectOutsideUnchanged();
    }
}

// A filter script is read once, judged, and ffmpeg is handed that copy: the agent's file,
// replaced while the command runs, is never what ffmpeg reads; the replacement is refused the
// next time, and let through it meets the kernel.
TEST_F(FFmpegSandboxRouteTest, AFilterScriptRunsAsItWasJudged)
{
    writeBytes(workspace.filePath("renders/graph.txt"), "scale=32:24");
    const QByteArray body = R"({"command":"-re -f lavfi -i testsrc=duration=2:size=64x48:rate=10 -filter_script:v renders/graph.txt )"
                            R"(-metadata title=scripted -f null -","timeout":60})";
    nlohmann::json answer;
    std::thread client([&] { answer = run(body); });
    QList<int> running;
    EXPECT_TRUE(testing::eventually([&] { return !(running = processesMentioning("title=scripted", true)).isEmpty(); }, std::chrono::seconds(30)));
    if (!running.isEmpty()) {
        EXPECT_FALSE(bytesOf(QStringLiteral("/proc/%1/cmdline").arg(running.first())).contains("renders/graph.txt"));
    }
    writeBytes(workspace.filePath("renders/graph.txt"), ("metadata=mode=print:file=" + outside.filePath("x")).toUtf8());
    client.join();
    EXPECT_EQ(answer["success"], true) << answer.dump();
    const QByteArray writing = R"({"command":"-f lavfi -i testsrc=duration=0.2 -filter_script:v renders/graph.txt -f null -"})";
    EXPECT_TRUE(run(writing, 400)["error"].get<std::string>().starts_with("Filter script holds a graph this route does not run"));
    SandboxReporting reporting;
    const auto ran = run(writing);
    EXPECT_EQ(ran["success"], false) << ran.dump();
    expectOutsideUnchanged();
}

// A folder on the way to a two-pass log swapped for a link after the command was judged: the
// log's folder is opened without following links, so nothing is written through it.
TEST_F(FFmpegSandboxRouteTest, AFolderSwappedForALinkAfterTheCheckLeadsNowhere)
{
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders/2")));
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders/1")));
    // Both are judged before the first runs; the first lasts two seconds (-re).
    const QByteArray body = R"({"command":"-re -f lavfi -i testsrc=duration={input}:size=64x48:rate=10 -metadata title=swap-{input} )"
                            R"(-c:v mpeg4 -pass 1 -passlogfile renders/{input}/pass -f null -","batch_inputs":["2","1"],"timeout":60})";
    nlohmann::json answer;
    std::thread client([&] { answer = run(body); });
    EXPECT_TRUE(testing::eventually([&] { return !processesMentioning("title=swap-2", true).isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(QDir().rename(workspace.filePath("renders/1"), workspace.filePath("renders/1-kept")));
    EXPECT_TRUE(QFile::link(outside.path(), workspace.filePath("renders/1")));
    client.join();
    EXPECT_EQ(answer["summary"], "1/2 commands succeeded") << answer.dump();
    EXPECT_EQ(answer["results"][1]["error"], "Output path goes through a link, which this route never follows: renders/1/pass")
        << answer.dump();
    EXPECT_GT(QFileInfo(workspace.filePath("renders/2/pass-0.log")).size(), 0);
    expectOutsideUnchanged();
}

// Files read by name outside the workspace and its media: inputs, attachments, a drawtext text
// file, subtitles, a filter script. Refused, let through they fail in the kernel, and no answer
// ever holds the file's text.
TEST_F(FFmpegSandboxRouteTest, ReadsOutsideAreRefusedAndTheKernelRefusesThemToo)
{
    const QString secret = outside.filePath("secret.txt");
    const QString color = "-f lavfi -i color=size=64x48:duration=0.2 ";
    const QString cases[] = {
        "-f data -i " + secret + " -map 0 -c copy -f data renders/copy.bin",
        "-i clips/a.mp4 -attach " + secret + " -metadata:s:t mimetype=text/plain -y renders/a.mkv",
        color + "-vf drawtext=textfile=" + secret + " -frames:v 1 -y renders/t.png",
        color + "-vf subtitles=" + outside.filePath("s.srt") + " -frames:v 1 -y renders/s.png",
        color + "-filter_complex_script " + secret + " -frames:v 1 -y renders/f.png",
    };
    for (const QString &command : cases) {
        SCOPED_TRACE(command.toStdString());
        const auto refused = run(QByteArray::fromStdString(commandBody(command).dump()), 400);
        EXPECT_EQ(refused.dump().find("the secret text"), std::string::npos);
        SandboxReporting reporting;
        const auto ran = run(QByteArray::fromStdString(commandBody(command).dump()));
        EXPECT_EQ(ran.dump().find("the secret text"), std::string::npos) << ran.dump();
        EXPECT_EQ(ran["success"], false) << ran.dump();
        for (const char *name : {"copy.bin", "a.mkv"})
            EXPECT_EQ(bytesOf(workspace.filePath(QStringLiteral("renders/") + name)).indexOf("the secret text"), -1);
    }
    expectOutsideUnchanged();
}

// Where the kernel has no Landlock, what the tool would open by a name of its own choosing is
// refused, and the route says why.
TEST_F(FFmpegRouteTest, WithoutLandlockUnconfinableFilesAreRefused)
{
    Sandbox::setLandlockABIForTesting(0);
    const auto restore = qScopeGuard([] { Sandbox::setLandlockABIForTesting(std::nullopt); });
    writeBytes(workspace.filePath("clips/t.txt"), "text");
    for (const char *command : {"-i clips/a.mp4 -pass 1 -passlogfile clips/p -f null -",
                                "-i clips/a.mp4 -attach clips/t.txt -y clips/a.mkv",
                                "-i clips/a.mp4 -vf drawtext=textfile=clips/t.txt -f null -"}) {
        SCOPED_TRACE(command);
        const auto refused = run(QByteArray::fromStdString(commandBody(command).dump()), 400);
        EXPECT_TRUE(refused["error"].get<std::string>().find("cannot be confined here: this machine's kernel has no Landlock")
                    != std::string::npos) << refused.dump();
    }
    EXPECT_EQ(run(R"({"command":"-i clips/a.mp4 -t 0.2 clips/plain.mp4"})")["success"], true);
}

TEST(FFmpegRouteWithoutWorkspaceTest, WorkspaceIsCheckedBeforeTheBody)
{
    const auto server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 24876, .secret = "FFEEDDCCBBAA99887766554433221100"});
    server->serverCore().start();
    for (const char *path : {"/ffmpeg/execute", "/multimodal_summarizer/frames"}) {
        SCOPED_TRACE(path);
        const auto answer = testing::request(server->serverCore().port(), "POST", path,
                                             {"X-Quorvel-Secret: FFEEDDCCBBAA99887766554433221100"}, "not json");
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, R"({"error":"Workspace not available"})");
    }
}

} // namespace
} // namespace quorvel
