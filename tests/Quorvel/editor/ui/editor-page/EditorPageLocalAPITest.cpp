// The editor page's local API as an agent in the open project's workspace meets it: found through
// "local_api.json", called over a real loopback socket, its describe row reaching a loopback
// stand-in of the backend with the signed-in user's token.
#include "EditorPageFixture.h"

#include "Quorvel/editor/services/local-api/LocalAPIConfigFile.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/config/AuthManager.h"
#include "tests/fakes/FakeDescribeBackend.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/OneSessionAuthClient.h"

#include <QProcess>

#include <future>

#include <nlohmann/json.hpp>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class EditorPageLocalAPITest : public EditorPageFixture {
protected:
    void SetUp() override
    {
        // The address goes into the environment before the page fixture sets up, so that whatever
        // reads it from then on gets the loopback backend.
        qputenv("QUORVEL_BACKEND_BASE_URL", backend.baseURL().toUtf8());
        EditorPageFixture::SetUp();
        AuthManager::Settings settings;
        settings.authClient = client;
        settings.backendBaseURL = QUrl(backend.baseURL());
        auth = std::make_unique<AuthManager>(settings);
        // The fixture gets a plain pointer while auth keeps ownership, which is why TearDown lets
        // the page fixture finish before it resets auth.
        authManager = auth.get();
    }

    void TearDown() override
    {
        EditorPageFixture::TearDown();
        auth.reset();
        qunsetenv("QUORVEL_BACKEND_BASE_URL");
    }

    // The describe row of the server that "local_api.json" names, asked from another thread while
    // this one turns the event loop, as the editor's main thread does.
    std::pair<int, nlohmann::json> describe(const LocalAPIConfigFile::Record &record)
    {
        const QByteArray body = R"({"media_kind":"video","asset_path":"clip.mp4","prompt":"what is shown?"})";
        // The request blocks its own thread; waiting for it here without turning the event loop
        // would stall anything the server needs this thread for. The lambda's references stay
        // valid because the future is collected before this function returns.
        auto answer = std::async(std::launch::async, [&] {
            return request(record.port, "POST", "/multimodal_summarizer/describe",
                           {"Content-Type: application/json", "X-Quorvel-Secret: " + record.secret.toUtf8()}, body);
        });
        processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 300s);
        const LoopbackHTTPAnswer got = answer.get();
        // With exceptions turned off, a body that is not JSON becomes a discarded value, so the
        // caller can still check the status and print the answer.
        return {got.status, nlohmann::json::parse(got.body.toStdString(), nullptr, false)};
    }

    FakeDescribeBackend backend{[](const auto &, int) { return FakeDescribeBackend::describing("A test pattern"); }};
    std::shared_ptr<OneSessionAuthClient> client = std::make_shared<OneSessionAuthClient>();
    std::unique_ptr<AuthManager> auth;
};

TEST_F(EditorPageLocalAPITest, DescribeGoesOutAsTheSignedInUserAndIsRefusedOnceSignedOut)
{
    client->session = OneSessionAuthClient::sessionOf(QStringLiteral("ada@example.com"), QStringLiteral("ada-token"));
    runTask(auth->checkExistingSession(false));
    ASSERT_TRUE(auth->isAuthenticated());
    showPage(makeProject(QStringLiteral("Local API page"), 1920, 1080), QSize(1500, 900));

    const LocalAPIConfigFile file(PlatformPaths::quorvelSupportDirectory());
    // The page writes the file in its own time, so the test polls until a complete record can be
    // read.
    ASSERT_TRUE(processEventsUntil([&] { return file.read().has_value(); }, 30s)) << file.path().toStdString();
    const LocalAPIConfigFile::Record record = *file.read();
    QProcess ffmpeg;
    // The clip lands in the project's workspace under the name the request body gives as its asset
    // path: two seconds at 8 frames a second.
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=8", "-pix_fmt", "yuv420p",
                            *model->currentProjectWorkspaceURL() + QStringLiteral("/clip.mp4")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);

    const auto [status, answer] = describe(record);
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_NE(answer.value("result", std::string()).find("A test pattern"), std::string::npos) << answer.dump();
    ASSERT_FALSE(backend.requests().isEmpty());
    EXPECT_EQ(backend.requests().first().headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer ada-token"));

    runTask(auth->signOut());
    ASSERT_FALSE(auth->isAuthenticated());
    // The same record is used again below, so port and secret are unchanged and only the sign-out
    // can account for the 401. Its notices have to be handled first, or the request could still
    // meet the signed-in state.
    ASSERT_TRUE(runEventsPostedSoFar()) << "the sign-out's notices have reached the page";
    const auto [refused, error] = describe(record);
    EXPECT_EQ(refused, 401);
    EXPECT_EQ(error.value("error", std::string()), "Sign in to Quorvel to use this feature.");
}

} // namespace
} // namespace quorvel::testing
