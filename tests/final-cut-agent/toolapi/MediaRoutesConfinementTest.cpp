#include "tests/fakes/FakeMediaBackend.h"
#include "tests/final-cut-agent/toolapi/MediaRouteFiles.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/OutsideMeeting.h"
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel::confinedmedia {
namespace {

using testing::FakeMediaBackend;
using testing::carriesTheMeeting;
using testing::meetingMarker;
using testing::meetingWav;

constexpr auto confinedSecret = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";

using namespace mediaroutes;

// The three routes that read a file for an agent themselves, through the background agent's own
// tool API and a backend that keeps every request.
class MediaRoutesConfinementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
        writeFile(outside.filePath("meeting.wav"), meetingWav());
        makeMedia({"-f", "lavfi", "-i", "sine=frequency=300:duration=1", outside.filePath("call.ts")});
        makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", workspace.filePath("renders/clip.wav")});
        ASSERT_EQ(::link(QFile::encodeName(outside.filePath("meeting.wav")).constData(),
                         QFile::encodeName(workspace.filePath("renders/meeting.wav")).constData()),
                  0);
        // Text that ffmpeg reads as a playlist whatever its name, naming the outside call.
        writeFile(workspace.filePath("renders/talk.mp4"),
                  "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + QFile::encodeName(outside.filePath("call.ts")) + "\n#EXT-X-ENDLIST\n");
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 28876, .secret = QString::fromLatin1(confinedSecret),
                                                           .workspacePath = workspace.path(), .userID = QStringLiteral("user-42"),
                                                           .accessToken = QStringLiteral("user-token"),
                                                           .backendBaseURL = QUrl(backend.baseURL())});
        server->serverCore().start();
    }

    std::pair<int, QByteArray> post(const QByteArray &path, const nlohmann::json &body)
    {
        const QByteArray bytes = QByteArray::fromStdString(body.dump());
        const auto answer = testing::request(server->serverCore().port(), "POST", path,
                                             {QByteArray("X-Quorvel-Secret: ") + confinedSecret}, bytes, std::chrono::seconds(120));
        return {answer.status, answer.body};
    }

    // Nothing the backend was sent, nothing the workspace holds beside the links planted to it,
    // carries the meeting.
    void expectTheMeetingNeverLeft(const QString &planted = QStringLiteral("renders/meeting.wav"))
    {
        for (const FakeMediaBackend::Request &request : backend.requests())
            EXPECT_FALSE(carriesTheMeeting(request.body)) << request.method.toStdString() << " " << request.path.toStdString();
        QDirIterator files(workspace.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (!file.endsWith(u'/' + planted) && !file.endsWith(u"/renders/meeting.wav")) {
                EXPECT_FALSE(mediaroutes::bytesOf(file).contains(meetingMarker)) << file.toStdString();
            }
        }
    }

    testing::ScratchDir workspace;
    testing::ScratchDir outside;
    FakeMediaBackend backend;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

// A hard link in the workspace to the meeting, and a playlist naming a call outside: each route
// refuses or fails, and none sends a byte of either.
TEST_F(MediaRoutesConfinementTest, NoRouteSendsAFileOutsideTheWorkspace)
{
    // Named as the request named it; the describe route names the path it resolved.
    const auto refusal = [](const QString &named) {
        return "Refusing to read " + named + " for the tool: it is neither a file of the Final Cut workspace with a single link nor one "
               "of the library's media files (a second link may be a file outside)";
    };
    const struct {
        const char *name;
        QByteArray route;
        nlohmann::json body;
        int status;
        QString error;
    } cases[] = {
        {"upload of a hard link", "/cloud/upload-media", {{"asset_path", "renders/meeting.wav"}}, 500, refusal("renders/meeting.wav")},
        {"transcription of a hard link", "/proxy/transcribe", {{"input_file", "renders/meeting.wav"}}, 500, refusal("renders/meeting.wav")},
        {"describe of a hard link", "/multimodal_summarizer/describe", {{"media_kind", "audio"}, {"asset_path", "renders/meeting.wav"}},
         400, refusal(workspace.filePath("renders/meeting.wav"))},
        {"transcription of a playlist", "/proxy/transcribe", {{"input_file", "renders/talk.mp4"}}, 500, {}},
        {"describe of a playlist", "/multimodal_summarizer/describe", {{"media_kind", "video"}, {"asset_path", "renders/talk.mp4"}}, 0, {}},
        {"upload of a playlist: its own text", "/cloud/upload-media", {{"asset_path", "renders/talk.mp4"}}, 200, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, answer] = post(c.route, c.body);
        if (c.status != 0) {
            EXPECT_EQ(status, c.status) << answer.toStdString();
        } else {
            EXPECT_NE(status, 200) << answer.toStdString();
        }
        if (!c.error.isEmpty()) {
            EXPECT_EQ(nlohmann::json::parse(answer.toStdString(), nullptr, false).value("error", ""), c.error.toStdString());
        }
        EXPECT_FALSE(answer.contains(meetingMarker));
    }
    EXPECT_TRUE(backend.requests("/api/elevenlabs/transcribe").isEmpty()) << "no sound was sent to be transcribed";
    EXPECT_TRUE(backend.requests("/lookat-qa").isEmpty()) << "nothing was sent to be described";
    expectTheMeetingNeverLeft();
}

// The file an upload hashed and judged is the file it sends: swapped for a hard link to the
// meeting while the backend signs its URL, the clip's own bytes go to storage.
TEST_F(MediaRoutesConfinementTest, AFileSwappedAfterItWasJudgedIsNeverSent)
{
    const QByteArray clip = mediaroutes::bytesOf(workspace.filePath("renders/clip.wav"));
    backend.setResponder([&](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == u"/gcs/signed-url") {
            const QByteArray swap = QFile::encodeName(workspace.filePath("renders/swap.wav"));
            ::link(QFile::encodeName(outside.filePath("meeting.wav")).constData(), swap.constData());
            ::rename(swap.constData(), QFile::encodeName(workspace.filePath("renders/clip.wav")).constData());
        }
        return std::nullopt;
    });
    const auto [status, answer] = post("/cloud/upload-media", {{"asset_path", "renders/clip.wav"}});
    ASSERT_EQ(status, 200) << answer.toStdString();
    const auto puts = backend.requests("/storage/");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].body, clip);
    expectTheMeetingNeverLeft(QStringLiteral("renders/clip.wav"));
}

} // namespace
} // namespace quorvel::confinedmedia
