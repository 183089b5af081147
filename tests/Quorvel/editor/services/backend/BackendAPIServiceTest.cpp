/*
 * Drives BackendAPIService against HTTP servers on the loopback interface and checks what it
 * sends, how it turns replies into results or errors, and what it logs. A typical test sets the
 * fake's answer, runs one call to its end with runTask or taskError, and then reads the last
 * request the fake recorded. taskError hands back the exception of the named type, or nothing if
 * the call succeeded. The fixture resets the backend log before each of its tests, since later
 * checks count lines in it. The routing tests need no server, and some failures come from a file
 * URL, a refused port or a plain httplib server.
 */
#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/DecodingError.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/protocol/ChatModels.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/ThreadGate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
using testing::runTask;

// parse throws on text that is not JSON, so a request without a body fails the test instead of
// passing as an empty value.
nlohmann::json bodyOf(const FakeMediaBackend::Request &request)
{
    return nlohmann::json::parse(request.body.toStdString());
}

// Awaits the request and notes whether it ended with CancelledError.
QCoro::Task<> awaitNotingCancellation(QCoro::Task<std::optional<QString>> request, bool &ended, bool &cancelled)
{
    QCoro::Task<std::optional<QString>> waiting = std::move(request);
    try {
        co_await std::move(waiting);
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
    }
    // Set on each way out, also after an exception of another type, so a test polling ended does
    // not wait in vain. The flags are references written after the coroutine resumes, so they must
    // outlive the task.
    ended = true;
}

// Comparing the whole set of keys shows a surplus key as well as a missing one.
std::set<std::string> keysOf(const nlohmann::json &object)
{
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// A service whose three servers are paths of one loopback fake, so every request shows which
// base it went to: "/main/...", "/apihost/...", "/events/...".
class BackendAPIServiceTest : public ::testing::Test {
protected:
    // Clears lines left by earlier tests, because several tests compare the exact number of
    // messages or the last one. The default answer suits calls that do not decode the reply.
    void SetUp() override
    {
        testing::resetBackendLog();
        answer(200, "{}");
    }

    // Passing nullopt leaves the provider itself empty. That is a different case from a provider
    // that is set and returns no token, which one test covers on its own.
    BackendAPIService makeService(std::optional<QString> token = QStringLiteral("token-0123456789"))
    {
        const QString base = fake.baseURL();
        BackendAPIService::AuthTokenProvider provider;
        if (token)
            provider = [token] { return token; };
        return BackendAPIService(QUrl(base + QStringLiteral("/main")), QUrl(base + QStringLiteral("/apihost")),
                                 QUrl(base + QStringLiteral("/sse")), provider);
    }

    // Stays in force for all later requests until the next call. Status and body are captured by
    // value, because the responder runs after this function has returned.
    void answer(int status, const QByteArray &body)
    {
        fake.setResponder([status, body](const auto &, int) { return FakeMediaBackend::json(status, body); });
    }

    FakeMediaBackend fake;
};

// Exactly /events/stream goes to the event server, /api and paths below it to the API server, and
// the other paths here to the main server. Whole segments are compared with regard to letter case,
// so /apis and /API/x stay on main. The path of the base is kept and joined with a single slash:
// /base/ and cancel give /base/cancel.
TEST(BackendAPIServiceRouting, BaseURLAndMakeURLFollowTheRoutingRules)
{
    const BackendAPIService service(QUrl(QStringLiteral("https://main.example/base/")), QUrl(QStringLiteral("https://api.example")),
                                    QUrl(QStringLiteral("https://sse.example")));
    struct Case {
        const char *name;
        QString path;
        QString url;
    };
    const Case cases[] = {
        {"event stream", "/events/stream", "https://sse.example/events/stream"},
        {"longer than the event stream", "/events/stream/x", "https://main.example/base/events/stream/x"},
        {"events alone", "/events", "https://main.example/base/events"},
        {"api alone", "/api", "https://api.example/api"},
        {"api below", "/api/cloud/projects", "https://api.example/api/cloud/projects"},
        {"apis is no api", "/apis", "https://main.example/base/apis"},
        {"other case", "/API/x", "https://main.example/base/API/x"},
        {"no leading slash", "cancel", "https://main.example/base/cancel"},
        {"space", "/a b", "https://main.example/base/a%20b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.makeURL(c.path).toString(QUrl::FullyEncoded), c.url);
    }
    // Without its leading slash this path does not count as lying below /api, so it goes to the
    // main server.
    EXPECT_EQ(service.baseURL(QStringLiteral("api/x")).host(), QStringLiteral("main.example"));
    // A base with neither path nor trailing slash needs the slash put in, or the port and the word
    // cancel would run together.
    const BackendAPIService bare(QUrl(QStringLiteral("http://h:8080")), QUrl(QStringLiteral("http://a")), QUrl(QStringLiteral("http://s")));
    EXPECT_EQ(bare.makeURL(QStringLiteral("cancel")).toString(QUrl::FullyEncoded), QStringLiteral("http://h:8080/cancel"));
}

// The identifier is encoded as one segment: "a/b c" becomes a%2Fb%20c, and "../x" becomes ..%2Fx,
// so it cannot climb out of the projects path. The suffix is treated differently: its slash stays
// a separator, a missing one is added, and an empty suffix adds nothing.
TEST(BackendAPIServiceRouting, CloudProjectIdentifiersStayOneSegment)
{
    const BackendAPIService service(QUrl(QStringLiteral("https://m")), QUrl(QStringLiteral("https://api.example/prefix/")),
                                    QUrl(QStringLiteral("https://s")));
    struct Case {
        const char *name;
        QString id;
        QString suffix;
        QString url;
    };
    const Case cases[] = {
        {"plain", "p1", "/file", "https://api.example/prefix/api/cloud/projects/p1/file"},
        {"suffix without slash", "p1", "file", "https://api.example/prefix/api/cloud/projects/p1/file"},
        {"empty suffix", "p1", "", "https://api.example/prefix/api/cloud/projects/p1"},
        {"slash and space", "a/b c", "/diff", "https://api.example/prefix/api/cloud/projects/a%2Fb%20c/diff"},
        {"dot segments", "../x", "/file", "https://api.example/prefix/api/cloud/projects/..%2Fx/file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.cloudProjectURL(c.id, c.suffix, {}).toString(QUrl::FullyEncoded), c.url);
    }
    // A query item without a value goes out as the bare key, so flag has no equals sign after it.
    const QUrl withQuery = service.cloudProjectURL(QStringLiteral("p"), QStringLiteral("/diff"),
                                                   {{QStringLiteral("left_ref"), QStringLiteral("main")},
                                                    {QStringLiteral("flag"), std::nullopt}});
    EXPECT_EQ(withQuery.query(QUrl::FullyEncoded), QStringLiteral("left_ref=main&flag"));
}

TEST_F(BackendAPIServiceTest, StatusesFrom200To299AreSuccess)
{
    BackendAPIService service = makeService();
    struct Case {
        int status;
        bool success;
    };
    // 199 and 299 sit at the edges of the accepted range. For 400 the description is built from
    // status and body and reads "HTTP 400: nope".
    for (const Case c : {Case{199, false}, Case{200, true}, Case{299, true}, Case{400, false}, Case{204, true}}) {
        SCOPED_TRACE(c.status);
        answer(c.status, "nope");
        const auto error = testing::taskError<APIError>(
            service.submitFeedbackReport(QStringLiteral("m"), QStringLiteral("bug"), std::nullopt, std::nullopt, std::nullopt));
        EXPECT_EQ(error.has_value(), !c.success);
        if (error) {
            EXPECT_EQ(error->errorCase(), APIError::Case::httpError);
            EXPECT_EQ(error->statusCode(), c.status);
            // An informational status carries no body on the wire.
            EXPECT_EQ(error->description(), QStringLiteral("HTTP %1: ").arg(c.status) + (c.status < 200 ? "" : "nope"));
        }
    }
}

// A redirect would take the bearer token to another host: it ends the exchange instead.
TEST_F(BackendAPIServiceTest, RedirectsAreReportedAndNeverFollowed)
{
    // A second server reached under another host name. Had the service followed the redirect, the
    // request would be recorded here.
    FakeMediaBackend elsewhere;
    const QByteArray target = elsewhere.baseURL().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")).toUtf8()
                              + "/collect";
    BackendAPIService service = makeService(QStringLiteral("token-never-elsewhere"));
    // 300 is reported in the same way as the usual redirect statuses, and the status is named in
    // the message.
    for (const int status : {301, 302, 303, 307, 308, 300}) {
        SCOPED_TRACE(status);
        fake.setResponder([status, target](const auto &, int) {
            FakeMediaBackend::Reply reply = FakeMediaBackend::json(status, "{}");
            reply.location = target;
            return reply;
        });
        const auto error = testing::taskError<APIError>(service.cancelChatRequest(QStringLiteral("req-1")));
        ASSERT_TRUE(error) << "a redirect was taken as an answer";
        EXPECT_EQ(error->errorCase(), APIError::Case::networkError);
        EXPECT_EQ(error->message(),
                  QStringLiteral("The backend answered with a redirect (%1); nothing was sent elsewhere.").arg(status));
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(BackendAPIServiceTest, FailingBodiesBecomeTheMessageOrUnknownError)
{
    BackendAPIService service = makeService();
    // These two bytes are not valid UTF-8, so there is no text to show and a fixed message takes
    // its place. The empty body further down is valid text, so there the message is simply empty.
    answer(500, QByteArray("\xff\xfe", 2));
    auto error = testing::taskError<APIError>(service.fetchCloudProjectDiff(QStringLiteral("p"), QStringLiteral("main"),
                                                                           QStringLiteral("x"), std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Unknown error"));
    answer(401, "");
    error = testing::taskError<APIError>(service.fetchCloudProjectDiff(QStringLiteral("p"), QStringLiteral("main"),
                                                                      QStringLiteral("x"), std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QString());
}

TEST_F(BackendAPIServiceTest, AReplyThatIsNotHTTPIsAnInvalidResponse)
{
    testing::ScratchDir scratch;
    // audio/voice-clones is the path fetchVoiceOptions adds to its base, so the call finds a file
    // with a well-formed answer. It still fails, because a file reply has no HTTP status.
    QDir(scratch.path()).mkpath(QStringLiteral("audio"));
    QFile file(scratch.filePath(QStringLiteral("audio/voice-clones")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"presets": [], "clones": []})");
    file.close();
    const QUrl base = QUrl::fromLocalFile(scratch.path() + QLatin1Char('/'));
    BackendAPIService service(base, base, base);
    const auto error = testing::taskError<APIError>(service.fetchVoiceOptions());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), APIError::Case::invalidHTTPResponse);
    EXPECT_TRUE(testing::backendLogMessages(QStringLiteral("BackendAPI"))
                    .contains(QStringLiteral("fetchVoiceOptions APIError: Invalid HTTP response from backend")));
}

TEST_F(BackendAPIServiceTest, TheBearerTokenGoesOutOnlyWhenGivenAndNeverIntoTheLog)
{
    struct Case {
        const char *name;
        std::optional<QString> token;
        std::optional<QString> header;
    };
    // An empty token still produces the header with the bare scheme, while a missing provider
    // produces no header at all.
    const Case cases[] = {
        {"no provider", std::nullopt, std::nullopt},
        {"a token", QStringLiteral("secret-token-abcdef"), QStringLiteral("Bearer secret-token-abcdef")},
        {"an empty token", QString(), QStringLiteral("Bearer")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BackendAPIService service = makeService(c.token);
        // The fake keeps the requests of the earlier rows, so the count taken before the call is
        // the index of the new request.
        const qsizetype before = fake.requests().size();
        EXPECT_FALSE(testing::taskError<APIError>(service.cancelChatRequest(QStringLiteral("req-1"))));
        const auto request = fake.requests().at(before);
        EXPECT_EQ(request.path, QStringLiteral("/main/cancel"));
        if (c.header) {
            // An empty token leaves nothing but a space after the scheme; trimming makes the
            // comparison independent of whether that space arrives.
            EXPECT_EQ(request.headers.value(QStringLiteral("authorization")).trimmed(), *c.header);
        } else {
            EXPECT_FALSE(request.header(QStringLiteral("Authorization")).has_value());
        }
    }
    // A provider that gives no token: the request still goes out, without the header.
    BackendAPIService noToken = makeService();
    // Replaced on a finished service, so the provider is looked up when a request is made and not
    // fixed at construction.
    noToken.authTokenProvider = [] { return std::optional<QString>(); };
    testing::taskError<APIError>(noToken.fetchVoiceOptions());
    EXPECT_FALSE(fake.requests().last().header(QStringLiteral("Authorization")).has_value());
    EXPECT_TRUE(testing::backendLogMessages(QStringLiteral("BackendAPI"))
                    .contains(QStringLiteral("cancelChatRequest: No auth token available")));
    const QString log = quorvel::testing::loggedText();
    // Searching for the first part of the token also finds a shortened one in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("secret-token")));
    EXPECT_TRUE(log.contains(QStringLiteral("(hasToken: false)")));
}

TEST_F(BackendAPIServiceTest, CancelAndFeedbackSendTheirKeysAndMapFailures)
{
    BackendAPIService service = makeService();
    answer(404, "gone");
    const auto error = testing::taskError<APIError>(service.cancelChatRequest(QStringLiteral("req-9")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 404);
    EXPECT_EQ(bodyOf(fake.requests().last()), nlohmann::json({{"request_id", "req-9"}}));
    EXPECT_EQ(fake.requests().last().headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    // One failed cancel leaves two lines: the plain description, and the error case with its
    // fields.
    const QStringList errors = testing::backendLogMessages(QStringLiteral("BackendAPI"));
    EXPECT_TRUE(errors.contains(QStringLiteral("cancelChatRequest: HTTP 404: gone")));
    EXPECT_TRUE(errors.contains(QStringLiteral("cancelChatRequest APIError: httpError(statusCode: 404, message: \"gone\")")));

    // A reply without a body, or with one that is no UTF-8 text, still counts as sent.
    struct Reply {
        QByteArray body;
        QString logged;
    };
    // An empty body is valid text and is logged as nothing, while the undecodable bytes are logged
    // as a placeholder. Neither turns the call into an error.
    for (const Reply &reply : {Reply{QByteArray(), QString()}, Reply{QByteArray("\xff\xfe"), QStringLiteral("No response body")}}) {
        answer(200, reply.body);
        EXPECT_FALSE(testing::taskError<APIError>(service.cancelChatRequest(QStringLiteral("req-10"))));
        EXPECT_EQ(testing::backendLogMessages(QStringLiteral("BackendAPIService")).last(),
                  QStringLiteral("[BackendAPIService.cancelChatRequest] ✅ SUCCESS: Response: ") + reply.logged);
    }

    answer(200, "");
    const QUuid message = QUuid::fromString(QStringLiteral("{6f1c2a7e-0000-4000-8000-00000000abcd}"));
    runTask(service.submitChatFeedback(message, std::nullopt, ChatFeedbackSentimentModel::up, false));
    const nlohmann::json body = bodyOf(fake.requests().last());
    // Without a thread the thread_id key is left out and not sent as null.
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"message_id", "sentiment", "is_active"}));
    // The identifier was given in lower case and goes out in upper case without braces, which is
    // the form the backend gets for thread_id too.
    EXPECT_EQ(body["message_id"], "6F1C2A7E-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(body["sentiment"], "up");
    EXPECT_EQ(body["is_active"], false);
    runTask(service.submitChatFeedback(message, message, ChatFeedbackSentimentModel::down, true));
    EXPECT_EQ(bodyOf(fake.requests().last())["thread_id"], "6F1C2A7E-0000-4000-8000-00000000ABCD");

    // A refused connection: cancel wraps it, feedback passes it on.
    BackendAPIService closed(QUrl(QStringLiteral("http://127.0.0.1:1")), QUrl(QStringLiteral("http://127.0.0.1:1")),
                             QUrl(QStringLiteral("http://127.0.0.1:1")));
    const auto wrapped = testing::taskError<APIError>(closed.cancelChatRequest(QStringLiteral("r")));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->errorCase(), APIError::Case::networkError);
    EXPECT_TRUE(testing::taskError<NetworkTransferError>(
        closed.submitChatFeedback(message, std::nullopt, ChatFeedbackSentimentModel::up, true)));
}

// Builds an asset from fields alone; no file is written for it. The name is assigned again after
// make, so the asset carries exactly the name passed in.
AssetModel assetWith(const QString &fileName, AssetModelType type, std::optional<QString> gcsUri,
                     std::optional<AssetModel::ImportMethod> importMethod = std::nullopt, QString name = {})
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/w/assets/") + fileName);
    fields.type = type;
    fields.gcsUri = std::move(gcsUri);
    fields.importMethod = importMethod;
    fields.humanReadableFileName = name;
    AssetModel asset = AssetModel::make(fields);
    asset.humanReadableFileName = name; // an empty name stays empty
    return asset;
}

// Three assets go in and one entry goes out. A URI of blanks counts as none, and the video has
// none, so both are dropped before the request is built.
TEST_F(BackendAPIServiceTest, PreprocessingSendsOnlyAssetsWithACloudURI)
{
    BackendAPIService service = makeService();
    // The reply holds a key the client does not know and a null assetKey. The first is ignored and
    // the second is read as absent, so neither spoils the result.
    answer(200, R"({"assets": [{"name": "a", "type": "image", "mimetype": "image/png", "source": "gcs",
                                "assetKey": null, "extra": 1}]})");
    const AssetModel withURI = assetWith(QStringLiteral("image/a.png"), AssetModelType::image, QStringLiteral("  gs://b/a  "),
                                         AssetModel::ImportMethod::generated, QStringLiteral("Nice"));
    const AssetModel blank = assetWith(QStringLiteral("image/b.png"), AssetModelType::image, QStringLiteral("   "));
    const AssetModel video = assetWith(QStringLiteral("video/c.mp4"), AssetModelType::video, std::nullopt);
    const auto results = runTask(service.preprocessAssets({withURI, blank, video}, false));
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].assetKey);
    const auto request = fake.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/main/assets/preprocess"));
    const nlohmann::json entries = bodyOf(request)["attached_assets"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["gcs_uri"], "gs://b/a");
    // The local path is cut down to start at assets, so /w/assets/image/a.png goes out as
    // assets/image/a.png and the folder above stays private to the client.
    EXPECT_EQ(entries[0]["frontend_file_path"], "assets/image/a.png");
    EXPECT_EQ(entries[0]["skip_filename_suggestion"], true);
    // The second argument of preprocessAssets governs this key. With false it is left out; the
    // calls further down pass true, and then "Nice" is sent.
    EXPECT_FALSE(entries[0].contains("human_readable_file_name"));
    const QStringList errors = testing::backendLogMessages(QStringLiteral("BackendAPI"));
    // The video leaves a line in the log, while the image with the blank URI is dropped without
    // one.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("assembleAssetDict: video asset")));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("[TIMING] preprocessAssets END | total_time=")));

    // Nothing to send: no request at all.
    const qsizetype sent = fake.requests().size();
    EXPECT_TRUE(runTask(service.preprocessAssets({blank}, true)).isEmpty());
    EXPECT_EQ(fake.requests().size(), sent);

    struct Case {
        const char *name;
        int status;
        QByteArray body;
        APIError::Case error;
    };
    // A 200 reply of the wrong shape is a serialization error, and one entry without a name fails
    // the whole list. With status 500 the status decides, although "boom" would not decode either.
    const Case failures[] = {
        {"no assets key", 200, "{}", APIError::Case::serializationError},
        {"result without name", 200, R"({"assets": [{"type": "t", "mimetype": "m", "source": "s"}]})",
         APIError::Case::serializationError},
        {"server error", 500, "boom", APIError::Case::httpError},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        const auto error = testing::taskError<APIError>(service.preprocessAssets({withURI}, true));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.error);
    }
    EXPECT_EQ(bodyOf(fake.requests().last())["attached_assets"][0]["human_readable_file_name"], "Nice");
}

TEST_F(BackendAPIServiceTest, SuggestedFileNamesMustBeNonEmptyStrings)
{
    BackendAPIService service = makeService();
    // The blanks around the name come back unchanged, so a caller who wants them gone has to trim
    // the result.
    answer(200, R"({"suggested_filename": "  beach day  "})");
    EXPECT_EQ(runTask(service.suggestFilename(QStringLiteral("s"), QStringLiteral("o.mp4"), QStringLiteral("video/mp4"))),
              QStringLiteral("  beach day  "));
    EXPECT_EQ(bodyOf(fake.requests().last()),
              nlohmann::json({{"summary_text", "s"}, {"original_filename", "o.mp4"}, {"mime_type", "video/mp4"}}));
    // An empty name and a reply that is not an object end in the same error. It carries status
    // 200, so a statusCode in the success range does not mean that the call succeeded.
    for (const QByteArray &body : {QByteArray(R"({"suggested_filename": ""})"), QByteArray("[1]")}) {
        answer(200, body);
        const auto error = testing::taskError<APIError>(
            service.suggestFilename(QStringLiteral("s"), QStringLiteral("o"), QStringLiteral("m")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 200);
        EXPECT_EQ(error->message(), QStringLiteral("suggest-filename response missing a non-empty 'suggested_filename'"));
    }
}

TEST_F(BackendAPIServiceTest, VoiceEndpoints)
{
    BackendAPIService service = makeService();
    // The reply must have a clones list even if it is empty; presets alone are refused.
    answer(200, R"({"presets": [{"id": "v1", "name": "Ava"}]})");
    const auto missingClones = testing::taskError<APIError>(service.fetchVoiceOptions());
    ASSERT_TRUE(missingClones);
    EXPECT_EQ(missingClones->errorCase(), APIError::Case::serializationError);
    EXPECT_EQ(fake.requests().last().path, QStringLiteral("/main/audio/voice-clones"));
    // A clone with nothing but an id is accepted, and a reply without a default voice is valid.
    answer(200, R"({"presets": [], "clones": [{"id": "c"}]})");
    const VoiceOptionsResponse voices = runTask(service.fetchVoiceOptions());
    EXPECT_EQ(voices.clones.size(), 1);
    EXPECT_FALSE(voices.defaultVoiceId);

    const qsizetype sent = fake.requests().size();
    // The blank URL is refused by the client itself. The error has status 400 as if a server had
    // answered, but the request count stays the same.
    const auto blank = testing::taskError<APIError>(
        service.cleanVoice(QStringLiteral("   "), false, std::nullopt, true, std::nullopt, std::nullopt));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->statusCode(), 400);
    EXPECT_EQ(blank->message(), QStringLiteral("file_url is required"));
    EXPECT_EQ(fake.requests().size(), sent);

    // download_url is a number here where text is expected. It is read as absent and does not make
    // the reply fail.
    answer(200, R"({"edit_id": "e1", "status": "done", "download_url": 5, "result": {"k": [1, 2.5]}})");
    const VoiceCleanResult clean = runTask(service.cleanVoice(QStringLiteral(" https://x/y.mp3 \n"), false,
                                                              DynamicJSONObject{}, true, std::nullopt, std::nullopt));
    EXPECT_EQ(clean.editId, QStringLiteral("e1"));
    EXPECT_FALSE(clean.downloadUrl);
    ASSERT_TRUE(clean.result);
    // Two keys remain: the trimmed URL and wait_for_result. The video flag set to false, an empty
    // configuration and the missing numbers are left out instead of being sent as false, empty or
    // null.
    const nlohmann::json body = bodyOf(fake.requests().last());
    EXPECT_EQ(body, nlohmann::json({{"file_url", "https://x/y.mp3"}, {"wait_for_result", true}}));
    EXPECT_EQ(fake.requests().last().path, QStringLiteral("/main/audio/voice-clean"));
    runTask(service.cleanVoice(QStringLiteral("u"), true, DynamicJSONObject{{QStringLiteral("a"), 1}}, false, 2.0, 30.0));
    // With the options filled in the body has six keys. wait_for_result is among them although it
    // is false in this call, while video appears because it is true.
    EXPECT_EQ(keysOf(bodyOf(fake.requests().last())),
              (std::set<std::string>{"file_url", "wait_for_result", "video", "poll_interval_seconds", "timeout_seconds", "config"}));

    // An edit_id alone is not enough for a result. The error keeps status 200, because the HTTP
    // exchange itself went through.
    answer(200, R"({"edit_id": "e1"})");
    const auto malformed = testing::taskError<APIError>(
        service.cleanVoice(QStringLiteral("u"), false, std::nullopt, true, std::nullopt, std::nullopt));
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->statusCode(), 200);
    EXPECT_EQ(malformed->message(), QStringLiteral("Malformed Cleanvoice response"));
}

TEST_F(BackendAPIServiceTest, CloudProjectListingAndReads)
{
    BackendAPIService service = makeService();
    answer(200, R"({"projects": [{"project_id": " p1 ", "name": "A"}, {"name": "B", "user_id": null}]})");
    struct Case {
        int limit;
        int offset;
        const char *sentLimit;
        const char *sentOffset;
    };
    // The limit is held between 1 and 200 and the offset at 0 or above. So 0 and -2 become 1, 500
    // becomes 200, an offset of -5 becomes 0, and 3 passes unchanged.
    for (const Case c : {Case{0, -5, "1", "0"}, Case{500, 3, "200", "3"}, Case{-2, 0, "1", "0"}}) {
        SCOPED_TRACE(c.limit);
        const auto projects = runTask(service.listCloudProjects(c.limit, c.offset));
        ASSERT_EQ(projects.size(), 2);
        // The identifier arrives as " p1 " and is trimmed.
        EXPECT_EQ(projects[0].id(), QStringLiteral("p1"));
        // A project without an identifier stays in the list and gets one put together from its
        // other fields, with an empty place for each one that is missing.
        EXPECT_EQ(projects[1].id(), QStringLiteral("missing-project-id:|B||||"));
        const auto request = fake.requests().last();
        EXPECT_EQ(request.path, QStringLiteral("/apihost/api/cloud/projects"));
        EXPECT_EQ(request.target.section(QLatin1Char('?'), 1),
                  QStringLiteral("limit=%1&offset=%2").arg(QLatin1String(c.sentLimit), QLatin1String(c.sentOffset)));
    }
    answer(200, "{}");
    const auto noProjects = testing::taskError<APIError>(service.listCloudProjects(10, 0));
    ASSERT_TRUE(noProjects);
    EXPECT_EQ(noProjects->errorCase(), APIError::Case::serializationError);

    // The size is 2 to the power of 33, which does not fit into 32 bits, so a narrower type
    // anywhere on the way would show.
    answer(200, R"({"diffs": [{"path": "a", "type": "added", "size_bytes": 8589934592}], "left_ref": "main", "right_ref": "x"})");
    // The empty last argument is treated like an absent one and adds nothing to the query checked
    // below. The identifier "../x" stays one encoded segment on the wire.
    const auto diff = runTask(service.fetchCloudProjectDiff(QStringLiteral("../x"), QStringLiteral("main"),
                                                            QStringLiteral("x"), QString()));
    EXPECT_EQ(diff.diffs.at(0).sizeBytes, 8589934592LL);
    EXPECT_EQ(diff.diffs.at(0).id(), QStringLiteral("added:a"));
    EXPECT_EQ(fake.requests().last().target,
              QStringLiteral("/apihost/api/cloud/projects/..%2Fx/diff?left_ref=main&right_ref=x"));

    // The reply is valid JSON and is still refused, so the call checks the content of the file and
    // not just its syntax.
    answer(200, R"({"schemaVersion": 4})");
    const auto badFile = testing::taskError<APIError>(service.fetchCloudProjectFile(QStringLiteral("p"), QStringLiteral("main")));
    ASSERT_TRUE(badFile);
    EXPECT_EQ(badFile->errorCase(), APIError::Case::serializationError);
    // The path is not passed in by this test; the call adds the name of the metadata file itself.
    EXPECT_EQ(fake.requests().last().query, QStringLiteral("ref=main&path=.project_metadata.json"));
}

TEST_F(BackendAPIServiceTest, UserConfigurationKeysAreOneSegment)
{
    BackendAPIService service = makeService();
    // For a configuration key 404 is an ordinary answer that means no value, so nothing is thrown.
    answer(404, "missing");
    EXPECT_FALSE(runTask(service.fetchUserConfig(QStringLiteral("../../cancel"))));
    EXPECT_EQ(fake.requests().last().target, QStringLiteral("/main/user/config/..%2F..%2Fcancel"));
    // Other failing statuses do throw, with a fixed text: "boom" from the body does not appear in
    // the description.
    answer(500, "boom");
    const auto error = testing::taskError<APIError>(service.fetchUserConfig(QStringLiteral("preferred_voice_id")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("HTTP 500: Failed to get config"));
    // A reply without a value ends in a DecodingError and not in an APIError, so a caller who
    // handles one of them has not handled the other.
    answer(200, R"({"key": "preferred_voice_id"})");
    EXPECT_TRUE(testing::taskError<coding::DecodingError>(service.fetchUserConfig(QStringLiteral("preferred_voice_id"))));
    answer(200, R"({"key": "k", "value": "v7"})");
    EXPECT_EQ(runTask(service.fetchUserConfig(QStringLiteral("k"))), QStringLiteral("v7"));
}

TEST_F(BackendAPIServiceTest, ACancelledUserConfigurationRequestEndsWhileTheBackendHoldsItsAnswer)
{
    BackendAPIService service = makeService();
    std::atomic<bool> asked = false;
    testing::ThreadGate answering;
    // The handler waits in the gate, so no answer can arrive while the test runs. If the call
    // ends, the cancellation ended it.
    fake.setResponder([&](const auto &, int) {
        asked = true;
        answering.waitOpen();
        return std::optional(FakeMediaBackend::json(200, R"({"key": "k", "value": "late"})"));
    });
    // Opens the gate on each way out of the test, also when an ASSERT returns early; otherwise the
    // handler would go on waiting. It is declared after the gate and so destroyed before it, while
    // the gate still exists.
    struct OpenAtEnd {
        testing::ThreadGate &gate;
        ~OpenAtEnd() { gate = true; }
    } openAtEnd{answering};

    CancellationToken cancellation;
    bool ended = false, cancelled = false;
    QCoro::Task<> waiting = awaitNotingCancellation(service.fetchUserConfig(QStringLiteral("k"), cancellation), ended, cancelled);
    // Waits until the server has the request, so that the cancellation meets a request under way
    // and not one that was still to be sent.
    ASSERT_TRUE(testing::processEventsUntil([&] { return asked.load(); }));
    cancellation.cancel();
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
    EXPECT_TRUE(cancelled);
}

TEST(BackendAPIServiceTransfer, AnAnswerThatFailsAfterItsHeadersIsATransferFailure)
{
    httplib::Server server;
    // 200 and a length of 100 bytes, then the connection closes after 10 of them.
    server.Get("/main/cut", [](const httplib::Request &, httplib::Response &response) {
        // Returning false makes httplib give up the response, so 90 of the 100 announced bytes
        // stay unsent.
        response.set_content_provider(100, "application/octet-stream", [](size_t, size_t, httplib::DataSink &sink) {
            sink.write("0123456789", 10);
            return false;
        });
    });
    // 200 and a body said to be gzip that is not.
    server.Get("/main/undecodable", [](const httplib::Request &, httplib::Response &response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content("not gzip at all", "application/octet-stream");
    });
    std::thread serving;
    const int port = testing::startLoopbackServing(server, serving);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    BackendAPIService service(QUrl(base + QStringLiteral("/main")), QUrl(base), QUrl(base));
    // Both replies start with status 200, so a check of the status alone would take them for a
    // success.
    for (const char *path : {"/main/cut", "/main/undecodable"}) {
        SCOPED_TRACE(path);
        const QUrl url(base + QLatin1String(path));
        EXPECT_TRUE(testing::taskError<NetworkTransferError>(
            service.perform(service.makeRequest(url, BackendAPIService::Body::none), "GET")))
            << "not a 200 with part of its body";
    }
    // The server and its thread must be stopped before they go out of scope, since destroying a
    // running std::thread ends the program. The loop above uses EXPECT, because an ASSERT would
    // return before reaching this call.
    testing::stopLoopbackServing(server, serving);
}

TEST_F(BackendAPIServiceTest, EmptyAndDotSegmentsAreRefusedBeforeAnythingIsSent)
{
    BackendAPIService service = makeService();
    // Percent-encoding leaves dots as they are, and "." and ".." have a meaning of their own in a
    // URL path. Encoding cannot make them ordinary segments, so they are refused together with the
    // empty one.
    for (const QString &segment : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(segment.toStdString());
        struct Call {
            const char *name;
            std::function<QCoro::Task<>()> run;
            QString refusal;
        };
        // These lambdas are coroutines, and their captures live in the lambda object, not in the
        // coroutine. The array must therefore exist until taskError has run each task to its end.
        const Call calls[] = {
            {"user configuration", [&]() -> QCoro::Task<> { co_await service.fetchUserConfig(segment); },
             "Invalid argument: The configuration key must not be empty, \".\" or \"..\"."},
            {"cloud project file", [&]() -> QCoro::Task<> { co_await service.fetchCloudProjectFile(segment, QStringLiteral("main")); },
             "Invalid argument: The project identifier must not be empty, \".\" or \"..\"."},
            {"cloud project diff",
             [&]() -> QCoro::Task<> {
                 co_await service.fetchCloudProjectDiff(segment, QStringLiteral("main"), QStringLiteral("x"), std::nullopt);
             },
             "Invalid argument: The project identifier must not be empty, \".\" or \"..\"."},
        };
        for (const Call &call : calls) {
            SCOPED_TRACE(call.name);
            const auto error = testing::taskError<APIError>(call.run());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), APIError::Case::invalidArgument);
            EXPECT_EQ(error->description(), call.refusal);
        }
    }
    // Three segments through three calls make nine attempts, and the fake has seen none of them.
    EXPECT_TRUE(fake.requests().isEmpty());
    // Dots inside a segment are ordinary.
    answer(404, "missing");
    EXPECT_FALSE(runTask(service.fetchUserConfig(QStringLiteral("..."))));
    EXPECT_EQ(fake.requests().last().target, QStringLiteral("/main/user/config/..."));
}

TEST_F(BackendAPIServiceTest, FeedbackReportsCarryTheirContext)
{
    BackendAPIService service = makeService();
    answer(204, "");
    // An empty message is accepted and sent as an empty string, while the three missing values are
    // left out of the body.
    runTask(service.submitFeedbackReport(QString(), QStringLiteral("bug"), std::nullopt, std::nullopt, std::nullopt));
    const nlohmann::json bare = bodyOf(fake.requests().last());
    EXPECT_EQ(fake.requests().last().path, QStringLiteral("/main/feedback/report"));
    EXPECT_TRUE(bare.contains("os_version"));
    EXPECT_EQ(bare["device_model"], "Mac");
    EXPECT_EQ(bare["message"], "");
    EXPECT_FALSE(bare.contains("active_project_name"));
    // The build's own version and build number, and nothing else without context.
    EXPECT_EQ(bare["app_version"], BuildVersion::shortVersion().toStdString());
    EXPECT_EQ(bare["build_number"], BuildVersion::bundleVersion().toStdString());
    // The count catches an optional field that is sent as null or empty, which the checks for
    // single keys would miss. A field added to each report has to be counted here.
    EXPECT_EQ(bare.size(), 6) << bare.dump();
    const QUuid thread = QUuid::createUuid();
    runTask(service.submitFeedbackReport(QStringLiteral("m"), QStringLiteral("general"), QStringLiteral("Draft"), thread,
                                         QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("v")}}));
    const nlohmann::json full = bodyOf(fake.requests().last());
    // Like the identifiers in chat feedback, the thread goes out in upper case without braces.
    EXPECT_EQ(full["active_thread_id"], thread.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(full["extra_context"], nlohmann::json({{"k", "v"}}));
    answer(401, "denied");
    // Cleared here so that the list compared below holds nothing but the line of this failing
    // call.
    testing::resetBackendLog();
    EXPECT_TRUE(testing::taskError<APIError>(
        service.submitFeedbackReport(QStringLiteral("m"), QStringLiteral("bug"), std::nullopt, std::nullopt, std::nullopt)));
    EXPECT_EQ(testing::backendLogMessages(QStringLiteral("BackendAPI")), QStringList{QStringLiteral("submitFeedbackReport HTTP 401: denied")});
}

// A failing reply's body reaches the log cut to its first kibibyte; the error keeps it whole.
TEST_F(BackendAPIServiceTest, AFailedFeedbackReplyLogsItsWholeBody)
{
    BackendAPIService service = makeService(QStringLiteral("secret-token-value"));
    // 3000 single-byte characters and 600 two-byte ones make 4200 bytes, which decode to 3600
    // characters. The description and the log line are both compared with the whole text.
    const QByteArray body = QByteArray(3000, 'x') + QByteArray("\xc3\xa9", 2).repeated(600);
    answer(500, body);
    testing::resetBackendLog();
    const auto error = testing::taskError<APIError>(
        service.submitFeedbackReport(QStringLiteral("m"), QStringLiteral("bug"), std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("HTTP 500: ") + QString::fromUtf8(body));
    const QStringList lines = testing::backendLogMessages(QStringLiteral("BackendAPI"));
    // A failed feedback report leaves one line, unlike a failed cancelChatRequest, which leaves
    // two.
    ASSERT_EQ(lines.size(), 1);
    const QString prefix = QStringLiteral("submitFeedbackReport HTTP 500: ");
    ASSERT_TRUE(lines[0].startsWith(prefix));
    EXPECT_EQ(lines[0].mid(prefix.size()), QString::fromUtf8(body));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("secret-token-value")));
}

TEST_F(BackendAPIServiceTest, RefreshedTokensNeedARefreshingProvider)
{
    BackendAPIService service = makeService();
    // The ordinary token provider from makeService does not count here. Without an
    // asyncAuthTokenProvider the call fails with status 401 on its own, and the message names the
    // operation passed in.
    auto error = testing::taskError<APIError>(service.requireRefreshedAuthToken(QStringLiteral("uploadThing")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(error->message(), QStringLiteral("uploadThing requires a refreshed auth token provider."));
    // A provider that is set but yields no token fails as well, so success needs both the provider
    // and a token from it.
    service.asyncAuthTokenProvider = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    error = testing::taskError<APIError>(service.requireRefreshedAuthToken(QStringLiteral("op")));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().endsWith(QStringLiteral("op.")));
    service.asyncAuthTokenProvider = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("fresh"); };
    EXPECT_EQ(runTask(service.requireRefreshedAuthToken(QStringLiteral("op"))), QStringLiteral("fresh"));
}

} // namespace
} // namespace quorvel
