// What a hostile agent in the editor's workspace sends its local API: nothing of the user's
// outside the workspace reaches an answer, an output or the backend.

#include "tests/Quorvel/editor/services/local-api/EditorLocalAPIFixture.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/OutsideMeeting.h"
#include "tests/testkit/ResidentMemory.h"

#include "platform/foundation/MachineMemory.h"
#include "shared/local-api/LocalHTTPServerCore.h"
#include "shared/local-api/ToolAPIJSON.h"

#include <QScopeGuard>


using namespace quorvel;
using namespace quorvel::editorlocalapi;

namespace {

using quorvel::testing::FakeMediaBackend;

// The editor's local API signed in against a backend that keeps every request.
class EditorLocalAPIHostileTest : public EditorLocalAPITest {
protected:
    EditorLocalAPI::Options options(const QString &folder) const override
    {
        EditorLocalAPI::Options options = EditorLocalAPITest::options(folder);
        options.server.backendBaseURL = QUrl(backend.baseURL());
        options.server.accessToken = [] { return std::optional<QString>(QStringLiteral("user-token")); };
        options.server.userID = [] { return std::optional<QString>(QStringLiteral("user-42")); };
        return options;
    }

    FakeMediaBackend backend;
};

// A hard link in the workspace to the user's meeting, and a playlist naming a call outside: the
// upload, transcription and describe routes refuse or fail, and send the backend none of it.
TEST_F(EditorLocalAPIHostileTest, NoMediaRouteSendsAFileOutsideTheWorkspace)
{
    startDefault();
    quorvel::testing::ScratchDir outside;
    QDir(workspace).mkpath(QStringLiteral("renders"));
    QFile meeting(outside.filePath("meeting.wav"));
    ASSERT_TRUE(meeting.open(QIODevice::WriteOnly));
    meeting.write(quorvel::testing::meetingWav());
    meeting.close();
    ASSERT_EQ(::link(QFile::encodeName(meeting.fileName()).constData(), QFile::encodeName(workspace + "/renders/meeting.wav").constData()), 0);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "sine=duration=1", outside.filePath("call.ts")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    QFile playlist(workspace + "/renders/talk.mp4");
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + QFile::encodeName(outside.filePath("call.ts")) + "\n#EXT-X-ENDLIST\n");
    playlist.close();

    const std::string refusal = "Refusing to read renders/meeting.wav for the tool: it is neither a file of the project workspace with a "
                                "single link nor one of the library's media files (a second link may be a file outside)";
    const struct {
        const char *name;
        QByteArray route;
        nlohmann::json body;
        std::string error;
    } cases[] = {
        {"upload of a hard link", "/cloud/upload-media", {{"asset_path", "renders/meeting.wav"}}, refusal},
        {"transcription of a hard link", "/proxy/transcribe", {{"input_file", "renders/meeting.wav"}}, refusal},
        {"describe of a hard link", "/multimodal_summarizer/describe", {{"media_kind", "audio"}, {"asset_path", "renders/meeting.wav"}}, {}},
        {"transcription of a playlist", "/proxy/transcribe", {{"input_file", "renders/talk.mp4"}}, {}},
        {"describe of a playlist", "/multimodal_summarizer/describe", {{"media_kind", "video"}, {"asset_path", "renders/talk.mp4"}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackHTTPAnswer answer = post(c.route, c.body);
        EXPECT_NE(answer.status, 200) << answer.body.toStdString();
        if (!c.error.empty()) {
            EXPECT_EQ(json(answer).value("error", ""), c.error);
        }
        EXPECT_FALSE(answer.body.contains(quorvel::testing::meetingMarker));
    }
    for (const FakeMediaBackend::Request &request : backend.requests())
        EXPECT_FALSE(quorvel::testing::carriesTheMeeting(request.body)) << request.path.toStdString();
    EXPECT_TRUE(backend.requests("/api/elevenlabs/transcribe").isEmpty());
    EXPECT_TRUE(backend.requests("/lookat-qa").isEmpty());
}

// Bodies at the server's limits, as many at once as it serves, each a few bytes per value: every
// one is answered in words, and the editor holds no more than the bodies and their parsed share
// beside what it held before. On a machine of 2 GiB, whose bounds the flood passes.
TEST_F(EditorLocalAPIHostileTest, AFloodOfBodiesAtTheServersLimitsKeepsItsMemoryBounded)
{
    MachineMemory::setPhysicalBytesForTesting(qint64(2) << 30);
    const auto machine = qScopeGuard([] { MachineMemory::setPhysicalBytesForTesting(std::nullopt); });
    startDefault();
    const QByteArray body = quorvel::testing::batchOfEmptyArrays(qsizetype(7.7 * (1 << 20)));
    const QByteArray request = "POST /ffmpeg/execute HTTP/1.1\r\nX-Quorvel-Secret: " + api->secret().toUtf8()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const LocalHTTPLimits limits;
    const std::uint64_t before = quorvel::testing::residentBytes(::getpid());
    const std::uint64_t most = quorvel::testing::mostResidentWhile(::getpid(), [&] {
        for (const LoopbackHTTPAnswer &answer : quorvel::testing::sentAtOnce(api->port(), request, limits.maxConnections)) {
            EXPECT_TRUE(answer.answered);
            EXPECT_FALSE(json(answer).value("error", "").empty()) << answer.body.toStdString();
        }
    });
    // The bodies as they arrived (a buffer may be twice its body while it grows) and the parsed ones' share.
    const std::uint64_t bound = 2 * std::uint64_t(limits.maxHeldBodyBytes) + ToolAPIJSON::parsedBodiesBudget();
    EXPECT_LT(most - before, bound) << (most >> 20) << " MiB at most";
}

} // namespace
