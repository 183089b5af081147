/*
 * Drives the collapse of a YAML asset pipeline, in which steps run tools and the document comes
 * back with their outputs listed as plain assets. The grammar test calls the tokenizer and parsers
 * directly, while the other tests run the whole asynchronous task to its end and look at the
 * returned bytes, the files left on disk or the error. Steps for ffmpeg run inside a scratch
 * folder, and clean_voice steps talk to a local fake backend found through the BACKEND_HOST
 * environment variable. That variable belongs to the whole process, so it has to be set before a
 * collapse starts and stay set until it ends.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPipelineService.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/YamlNode.h"
#include "shared/process/APIError.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quorvel;
using quorvel::testing::FakeMediaBackend;

namespace {

// Blocks until the task has ended, so an exception from the pipeline comes out of this call in the
// test itself. The folder is the base for relative output paths; calls that leave it out use
// documents that write nothing.
QByteArray collapse(const QByteArray &yaml, const std::optional<QString> &folder = std::nullopt)
{
    return quorvel::testing::runTask(AssetPipelineService::collapsePipeline(yaml, folder));
}

// Only AssetPipelineError is turned into text, and an exception of an unrelated type goes on to
// the test. A run that succeeds gives an empty string, so a match with a non-empty message also
// proves that the run failed.
QString failure(const QByteArray &yaml, const std::optional<QString> &folder = std::nullopt)
{
    try {
        collapse(yaml, folder);
    } catch (const AssetPipelineError &error) {
        return error.description();
    }
    return {};
}

// ASSERT_TRUE needs a function that returns void, which is why the bytes come in as a parameter
// and nothing is handed back. Its failure leaves this helper only, not the calling test. The file
// is closed, and so flushed, when it goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// BACKEND_HOST pointed at the fake for one test.
class BackendHost {
public:
    // The end of the object unsets the variable and does not bring back an earlier value. When two
    // of these overlap, the end of the inner one leaves the outer one without its address.
    explicit BackendHost(const QString &base) { qputenv("BACKEND_HOST", base.toUtf8()); }
    ~BackendHost() { qunsetenv("BACKEND_HOST"); }
};

} // namespace

TEST(AssetPipelineGrammarTest, CommandsAndWords)
{
    using AssetPipelineService::tokenizeCommand;
    EXPECT_EQ(tokenizeCommand(R"(-i "my clip.mov" out.mp4)"), (QStringList{"-i", "my clip.mov", "out.mp4"}));
    EXPECT_EQ(tokenizeCommand(R"(a\ b c)"), (QStringList{"a b", "c"}));
    // An empty quoted word is dropped, so this gives two words and not three.
    EXPECT_EQ(tokenizeCommand(R"(x "" y)"), (QStringList{"x", "y"}));
    // Quotes may open in the middle of a word and join with the text on both sides. A double quote
    // inside single quotes is kept as an ordinary character.
    EXPECT_EQ(tokenizeCommand(R"(pre"quoted part"post 'it"s')"), (QStringList{"prequoted partpost", "it\"s"}));

    // The third field is the command as typed, without the spaces around it.
    EXPECT_EQ(InlineOperation::parse("  ffmpeg -i a.mov b.mp4 "), (InlineOperation{"ffmpeg", {"-i", "a.mov", "b.mp4"}, "ffmpeg -i a.mov b.mp4"}));
    EXPECT_EQ(InlineOperation::parse("magick"), (InlineOperation{"magick", {}, "magick"}));
    // A tool name counts only as a whole word, in lower case, followed by a space or the end of
    // the text. So a file called ffmpeg_intro.mov stays a path, and a tab after the name is not
    // accepted as the separator.
    EXPECT_FALSE(InlineOperation::parse("ffmpeg_intro.mov"));
    EXPECT_FALSE(InlineOperation::parse("ffmpeg\t-i a"));
    EXPECT_FALSE(InlineOperation::parse("FFMPEG -i a b"));
    // Two spellings are recognised at the start of a word: "$assets.raw" gives raw, and "$asset_x"
    // gives asset_x with its prefix kept. In "a$assets.b" the mark comes later in the word, so it
    // gives nothing.
    EXPECT_EQ(AssetPipelineService::assetReferences({"$assets.raw", "-i", "$asset_x", "a$assets.b"}), (QStringList{"raw", "asset_x"}));
}

TEST(AssetPipelineDocumentTest, ChecksBeforeAnyToolRuns)
{
    // With no pipeline section the bytes come back untouched, including the comment, which a parse
    // and a fresh write would lose.
    const QByteArray noPipeline = "# kept as written\nassets:\n  a: a.mov\nsteps: []\n";
    EXPECT_EQ(collapse(noPipeline), noPipeline);
    // A pipeline whose items are all empty counts as nothing to do as well: even the pipeline
    // section itself stays in the result.
    const QByteArray emptyItems = "assets:\n  - a: a.mov\npipeline:\n  - {}\n";
    EXPECT_EQ(collapse(emptyItems), emptyItems);

    // Each row pairs a document with its full error text. In the cycle row a and b need each
    // other, and c needs a, so none of the three can ever be ordered and all are named; d needs
    // nothing and is left out. A step starting with cp is not recognised as an operation at all,
    // while add_caption is recognised and then refused as unsupported, hence the two different
    // messages.
    const std::pair<const char *, QString> cases[] = {
        {"pipeline:\n", "Invalid YAML: Pipeline section is neither dict nor list"},
        {"assets:\npipeline:\n  x: ffmpeg -i a b\n", "Invalid YAML: Assets section is neither dict nor list"},
        {"- a\n", "Invalid YAML: YAML root is not a dictionary"},
        {"assets:\n  a: ffmpeg -i x.mov y.mp4\n", "Operation 'ffmpeg' failed for 'a': Inline operations must be declared in the pipeline section"},
        {"assets:\n  a: magick\n", "Operation 'magick' failed for 'a': Inline operations must be declared in the pipeline section"},
        {"pipeline:\n  a: 12\n", "Failed to parse operation for 'a': 12"},
        {"pipeline:\n  a: cp x y\n", "Failed to parse operation for 'a': cp x y"},
        {"pipeline:\n  - a: ffmpeg -i x a.mp4\n  - a: ffmpeg -i x b.mp4\n", "Invalid YAML: Duplicate pipeline labels are not allowed"},
        {"assets:\n  a: a.mov\npipeline:\n  a: ffmpeg -i x a.mp4\n",
         "Operation 'ffmpeg' failed for 'a': Pipeline label 'a' conflicts with an existing asset name"},
        {"pipeline:\n  a: ffmpeg -i $assets.nothing a.mp4\n", "Asset 'a' references undefined asset 'nothing'"},
        {"pipeline:\n  a: ffmpeg -i $assets.b a.mp4\n  b: ffmpeg -i $assets.a b.mp4\n  c: ffmpeg -i $assets.a c.mp4\n  d: magick x.png d.png\n",
         "Cyclic dependency detected: a -> b -> c"},
        {"pipeline:\n  a: ffmpeg -i $assets.a a.mp4\n", "Cyclic dependency detected: a"},
        {"pipeline:\n  a: add_caption x y\n", "Unsupported operation 'add_caption' for asset 'a'"},
    };
    const quorvel::testing::ScratchDir scratch;
    for (const auto &[yaml, expected] : cases) {
        SCOPED_TRACE(yaml);
        EXPECT_EQ(failure(yaml, scratch.path()), expected);
    }
    // The cycle's neighbour "d" never ran.
    EXPECT_FALSE(QFile::exists(scratch.filePath("d.png")));
    // Text that is not YAML fails in the parser, and its exception is not turned into an
    // AssetPipelineError, so failure() would not catch it.
    EXPECT_THROW(collapse("a: [\n"), yaml::YamlError);
}

TEST(AssetPipelineDocumentTest, RunsFFmpegInDeclaredOrderAndCollapses)
{
    const quorvel::testing::ScratchDir scratch;
    // "still" is written first but needs "clip", which therefore runs first.
    const QByteArray document =
        "draft:\n  width: 64\nassets:\n  logo: logo.png\npipeline:\n"
        "  still: ffmpeg -i $assets.clip -frames:v 1 out/still.png\n"
        "  clip: ffmpeg -f lavfi -i testsrc=duration=0.5:size=64x64:rate=10 -pix_fmt yuv420p out/clip.mp4\n";
    const QByteArray collapsed = collapse(document, scratch.path());
    EXPECT_TRUE(QFile::exists(scratch.filePath("out/clip.mp4")));
    EXPECT_TRUE(QFile::exists(scratch.filePath("out/still.png")));
    // The pipeline section is gone and the keys are sorted on both levels, so assets now comes
    // before draft. Output paths stay relative, as the steps wrote them, although the files were
    // made under the scratch folder.
    EXPECT_EQ(collapsed, "assets:\n  clip: out/clip.mp4\n  logo: logo.png\n  still: out/still.png\ndraft:\n  width: 64\n");

    // Assets given as a list come back as a list in its own order. The label b appears twice: it
    // keeps its first place but takes the last value, again.mov, and the new output goes to the
    // end.
    const QByteArray listed = "assets:\n  - b: b.mov\n  - a: a.mov\n  - b: again.mov\npipeline:\n"
                              "  - made: ffmpeg -f lavfi -i anullsrc=d=0.2 -t 0.2 made.wav\n";
    EXPECT_EQ(collapse(listed, scratch.path()), "assets:\n- b: again.mov\n- a: a.mov\n- made: made.wav\n");

    const QString failed = failure("pipeline:\n  bad: ffmpeg -i missing-input.mov out.mp4\n", scratch.path());
    // The rest of the message is ffmpeg's own wording, so only the fixed start and the name of the
    // missing input are checked.
    EXPECT_TRUE(failed.startsWith("Operation 'ffmpeg' failed for 'bad': ")) << failed.toStdString();
    EXPECT_TRUE(failed.contains("missing-input.mov")) << failed.toStdString();
    // The output path is taken from the last word of the command. Here that word is the option -y,
    // so the path counts as missing.
    EXPECT_EQ(failure("pipeline:\n  a: ffmpeg -i x.mov -y\n", scratch.path()), "Missing output path for 'a' (ffmpeg)");
    // The asset x is defined, so the check for undefined references passes and the refusal comes
    // from the rule about output paths.
    EXPECT_EQ(failure("assets:\n  x: x.mov\npipeline:\n  a: ffmpeg -i x.mov $assets.x\n", scratch.path()),
              "Operation 'ffmpeg' failed for 'a': Output path must be a literal file path, not an asset reference");
}

TEST(AssetPipelineDocumentTest, AnOutputFolderThatCannotBeMadeFailsWithTheFileSystemsReason)
{
    const quorvel::testing::ScratchDir scratch;
    writeFile(scratch.filePath("blocker"), "a file where a folder goes");
    struct Case {
        const char *name;
        const char *output;
        int errorNumber;
        QString description;
    };
    // The first output needs a folder named blocker, but a file has that name, which gives EEXIST.
    // The second needs a folder below that file, and a path cannot lead through a file, which
    // gives ENOTDIR.
    const Case cases[] = {
        {"the folder itself is a file", "blocker/made.wav", EEXIST,
         "An item already exists at " + scratch.filePath("blocker")},
        {"a folder above it is a file", "blocker/deeper/made.wav", ENOTDIR,
         "create folder failed for " + scratch.filePath("blocker/deeper") + ": Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray yaml = QByteArray("pipeline:\n  made: ffmpeg -f lavfi -i anullsrc=d=0.2 -t 0.2 ") + c.output + "\n";
        // The error is expected as a FileSystemError and not wrapped in a pipeline error, so the
        // caller can still read the error number.
        const auto error = quorvel::testing::taskError<FileSystemError>(AssetPipelineService::collapsePipeline(yaml, scratch.path()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorNumber(), c.errorNumber);
        EXPECT_EQ(error->description(), c.description);
    }
    EXPECT_TRUE(QFileInfo(scratch.filePath("blocker")).isFile()) << "the file in the way stays";
}

TEST(AssetPipelineCleanVoiceTest, AgainstTheBackend)
{
    const quorvel::testing::ScratchDir scratch;
    // The fake's handler captures these three variables by reference, so a test changes the next
    // answer by assigning to them before it collapses the document. They are declared ahead of the
    // backend and therefore outlive it.
    QByteArray voiceReply;
    int voiceStatus = 200;
    int downloadStatus = 200;
    FakeMediaBackend backend([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == "/audio/voice-clean")
            return FakeMediaBackend::Reply{voiceStatus, voiceReply, "application/json"};
        if (request.path == "/files/clean.wav")
            return FakeMediaBackend::Reply{downloadStatus, "cleaned audio", "audio/wav"};
        // A request to any other path gets a 404, so a wrong route shows up as a failed step.
        return FakeMediaBackend::Reply{404, "no such route", "text/plain"};
    });
    const BackendHost host(backend.baseURL());
    const QString destination = scratch.filePath("voice/clean.wav");
    const QByteArray document = "pipeline:\n  clean: clean_voice https://media.example/take.wav -v voice/clean.wav\n";
    const QByteArray downloadReply = QJsonDocument(QJsonObject{{"download_url", backend.baseURL() + "/files/clean.wav"}}).toJson();

    struct Case {
        const char *name;
        int status;
        QByteArray reply;
        int download;
        QString error;
    };
    // Errors found while reading the reply carry an empty label, and errors about the address
    // inside it carry the label clean. "[1]" is valid JSON but no object, so it counts as an
    // invalid response. The row of 3000 characters shows that a long error body is not shortened.
    // The last row is used again below as cases[5], so its position matters.
    const Case cases[] = {
        {"server error", 500, "boom", 200, "Operation 'clean_voice' failed for '': API error: boom"},
        {"long server error", 502, QByteArray(3000, 'x'), 200,
         "Operation 'clean_voice' failed for '': API error: " + QString(3000, u'x')},
        {"no download url", 200, "{\"status\":\"done\"}", 200, "Operation 'clean_voice' failed for 'clean': No download URL in response"},
        {"file url", 200, "{\"download_url\":\"file:///etc/passwd\"}", 200,
         "Operation 'clean_voice' failed for 'clean': Download URL must use http or https"},
        {"not json", 200, "[1]", 200, "Operation 'clean_voice' failed for '': Invalid JSON response"},
        {"download missing", 200, downloadReply, 404, QStringLiteral("Failed to download from '%1/files/clean.wav': HTTP error").arg(backend.baseURL())},
    };
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("voice")));
    // The file is put there first so that each failed run can be seen to leave it alone.
    writeFile(destination, "original");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        voiceStatus = c.status;
        voiceReply = c.reply;
        downloadStatus = c.download;
        EXPECT_EQ(failure(document, scratch.path()), c.error);
        EXPECT_EQ(quorvel::testing::fileBytes(destination), "original"); // nothing replaced by a failed run
        // Hidden files are listed too, so a partial download left beside the target would be
        // noticed.
        EXPECT_EQ(QDir(scratch.filePath("voice")).entryList(QDir::Files | QDir::Hidden), QStringList{"clean.wav"});
    }
    // Without a file there before, a failed download leaves none.
    QFile::remove(destination);
    // The fake still answers as the last row set it, with a good reply and a 404 for the download.
    EXPECT_EQ(failure(document, scratch.path()), cases[5].error);
    EXPECT_FALSE(QFile::exists(destination));

    // The loop ended with a download status of 404, so the script is set back to success here.
    voiceStatus = 200;
    voiceReply = downloadReply;
    downloadStatus = 200;
    // The document had no assets section, and the one made for it takes the list form.
    EXPECT_EQ(collapse(document, scratch.path()), "assets:\n- clean: voice/clean.wav\n");
    EXPECT_EQ(quorvel::testing::fileBytes(destination), "cleaned audio");
    const auto requests = backend.requests("/audio/voice-clean");
    ASSERT_FALSE(requests.isEmpty());
    // The recorded requests include those of the failed runs above, so the last one is the
    // successful run.
    const QJsonObject body = QJsonDocument::fromJson(requests.last().body).object();
    EXPECT_EQ(body.value("file_url").toString(), "https://media.example/take.wav");
    EXPECT_TRUE(body.value("video").toBool());
    EXPECT_TRUE(body.value("wait_for_result").toBool());
    EXPECT_EQ(requests.last().header("content-type"), "application/json");

    // A success that is no JSON, and no answer at all, are passed on as they are.
    voiceReply = "not json {";
    // This body does not parse at all and gives a DecodingError, unlike "[1]" above, which parses
    // and is then refused as a pipeline error.
    EXPECT_THROW(collapse(document, scratch.path()), coding::DecodingError);
    {
        // Listening and then closing yields a port number that nothing is expected to answer on,
        // so the connection is refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const BackendHost nowhere(QStringLiteral("http://127.0.0.1:%1").arg(port));
        EXPECT_THROW(collapse(document, scratch.path()), NetworkTransferError);
    }
    {
        // An address of another protocol goes to the transport, whose own error is passed on.
        const BackendHost ftp(QStringLiteral("ftp://127.0.0.1:5002"));
        EXPECT_THROW(collapse(document, scratch.path()), NetworkTransferError);
    }
    // Both inner BackendHost objects unset the variable when they ended, so the fake's address has
    // to be put back for the runs below.
    qputenv("BACKEND_HOST", backend.baseURL().toUtf8());

    // A large answer is read whole: 1.5 MiB of JSON around the address.
    QJsonObject large{{"download_url", backend.baseURL() + "/files/clean.wav"}};
    large.insert("log", QString(1536 * 1024, u'x'));
    voiceReply = QJsonDocument(large).toJson(QJsonDocument::Compact);
    // With the earlier output removed, the check of the bytes proves a new download.
    QFile::remove(destination);
    EXPECT_EQ(collapse(document, scratch.path()), "assets:\n- clean: voice/clean.wav\n");
    EXPECT_EQ(quorvel::testing::fileBytes(destination), "cleaned audio");

    // A local source never reaches the backend.
    const qsizetype before = backend.requests("/audio/voice-clean").size();
    // The reference is resolved before the source is judged: the message names the path behind
    // $assets.raw, not the reference.
    EXPECT_EQ(failure("assets:\n  raw: /tmp/take.wav\npipeline:\n  c: clean_voice $assets.raw out.wav\n", scratch.path()),
              "Operation 'clean_voice' failed for 'c': clean_voice requires a remote URL source in CLI export mode. "
              "Local file '/tmp/take.wav' cannot be processed without upload infrastructure.");
    EXPECT_EQ(backend.requests("/audio/voice-clean").size(), before);
}

// The backend's answer, its address and the download's own failures reach the caller as they are.
TEST(AssetPipelineCleanVoiceTest, PassesTheBackendAndTheSystemOn)
{
    const quorvel::testing::ScratchDir scratch;
    QByteArray voiceReply;
    FakeMediaBackend backend([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == "/audio/voice-clean")
            // Sent as it is: the fake compresses JSON, slowly at this size.
            return FakeMediaBackend::Reply{200, voiceReply, "application/octet-stream"};
        if (request.path == "/files/clean.wav")
            return FakeMediaBackend::Reply{200, "cleaned audio", "audio/wav"};
        return FakeMediaBackend::Reply{404, "no such route", "text/plain"};
    });
    const BackendHost host(backend.baseURL());
    // The padding goes into a second field, so the reply grows while the address in it stays the
    // same. Compact output adds no spaces or line breaks.
    const auto replyFor = [](const QString &url, qsizetype padding = 0) {
        QJsonObject object{{"download_url", url}};
        if (padding > 0)
            object.insert("log", QString(padding, u'x'));
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };

    // A source address with a space is sent as the address it reads as.
    voiceReply = replyFor(backend.baseURL() + "/files/clean.wav");
    EXPECT_EQ(collapse("pipeline:\n  c: clean_voice \"https://media.example/take one.wav\" out.wav\n", scratch.path()),
              "assets:\n- c: out.wav\n");
    EXPECT_EQ(QJsonDocument::fromJson(backend.requests("/audio/voice-clean").last().body).object().value("file_url").toString(),
              "https://media.example/take%20one.wav");

    const QByteArray document = "pipeline:\n  c: clean_voice https://media.example/take.wav voice/clean.wav\n";
    // An answer of 65 MiB is read whole.
    voiceReply = replyFor(backend.baseURL() + "/files/clean.wav", 65 * 1024 * 1024);
    // A reply cut short would no longer parse as JSON, so this success shows that the whole body
    // was read.
    EXPECT_EQ(collapse(document, scratch.path()), "assets:\n- c: voice/clean.wav\n");
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("voice/clean.wav")), "cleaned audio");

    // A download that gets no answer fails with the transport's own error.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The cleaning request itself still succeeds, and only the download from the address in its
    // reply is refused.
    voiceReply = replyFor(QStringLiteral("http://127.0.0.1:%1/x.wav").arg(port));
    const auto transport = quorvel::testing::taskError<NetworkTransferError>(AssetPipelineService::collapsePipeline(document, scratch.path()));
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->code(), int(QNetworkReply::ConnectionRefusedError));
    // The file from the run before is still there, since a failed download does not touch the
    // target.
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("voice/clean.wav")), "cleaned audio");

    // A folder where the output goes: the file system's refusal of the move, as it is.
    QFile::remove(scratch.filePath("voice/clean.wav"));
    // The target path becomes a folder with something in it. The download succeeds, and moving a
    // file onto a folder then fails with EISDIR.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("voice/clean.wav/inside")));
    voiceReply = replyFor(backend.baseURL() + "/files/clean.wav");
    const auto moved = quorvel::testing::taskError<FileSystemError>(AssetPipelineService::collapsePipeline(document, scratch.path()));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->errorNumber(), EISDIR);
    EXPECT_EQ(moved->path(), scratch.filePath("voice/clean.wav"));
    // The folder and its content survive the refused move.
    EXPECT_TRUE(QFileInfo(scratch.filePath("voice/clean.wav/inside")).isDir());
}
