/*
 * Tests the clients of the asset backend against a fake HTTP server that records requests and
 * answers through a responder set by the test. Counting those requests is the main tool: it shows
 * what was retried, what was answered from memory and what was refused before sending. The asset
 * cache, the cloud variants and the signed-URL request are covered, along with the wait
 * calculation for retries. Log lines are checked too, so the log is reset before each fixture
 * test.
 */
#include "Quorvel/editor/services/backend/AssetCacheService.h"

#include "Quorvel/editor/services/backend/AssetCloudVariantService.h"
#include "Quorvel/editor/services/backend/GCSUploader.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/RetryPolicy.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/APIError.h"
#include "shared/timeline-model/AssetModel.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/LoggedText.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
using testing::runTask;
using nlohmann::json;

// Parses the body, so that comparisons do not depend on key order or spacing. A body that is not
// JSON throws and fails the test.
json cacheRequestBody(const FakeMediaBackend::Request &request)
{
    return json::parse(request.body.toStdString());
}

// The reply is an object keyed by content hash; lookups read their result from under that key.
const QByteArray kRecordABC = R"({"records": {"abc": {"content_md5": "abc", "gcs_uri": "gs://b/abc", "contains_face": true}}})";

TEST(RetryPolicyWaits, DoubleFromTheBaseWithoutJitter)
{
    // The wait before retry n is 0.25 × 2^(n-1), giving 0.25, 0.5 and 1.0. With a ceiling of 0.75
    // the third wait is cut from 1.0 to 0.75. The last field is 0, which keeps the results exact.
    const RetryPolicy policy{5, 0.25, 10.0, 0.0};
    EXPECT_DOUBLE_EQ(policy.delay(1), 0.25);
    EXPECT_DOUBLE_EQ(policy.delay(2), 0.5);
    EXPECT_DOUBLE_EQ(policy.delay(3), 1.0);
    EXPECT_DOUBLE_EQ(RetryPolicy({5, 0.25, 0.75, 0.0}).delay(3), 0.75);
}

class AssetCacheServiceTest : public ::testing::Test {
protected:
    // Some tests count log messages, so lines from an earlier test must not be left over.
    void SetUp() override { testing::resetBackendLog(); }
    FakeMediaBackend fake;
};

TEST_F(AssetCacheServiceTest, LookupsAreTrimmedDeduplicatedRetriedAndRemembered)
{
    AssetCacheService cache(QUrl(fake.baseURL()));
    // Requests number 0 and 1 get a 503 and number 2 gets the record, so one successful lookup
    // takes three requests and logs two retries.
    fake.setResponder([](const auto &, int number) {
        return FakeMediaBackend::json(number < 2 ? 503 : 200, number < 2 ? QByteArray("busy") : kRecordABC);
    });
    // The three keys shrink to one: " abc\n" trims to "abc", the second is a duplicate and the
    // empty one is dropped. The body sent is therefore {"md5s": ["abc"]}.
    const auto records = runTask(cache.fetchRecords({QStringLiteral(" abc\n"), QStringLiteral("abc"), QString()}));
    ASSERT_EQ(fake.requests().size(), 3);
    EXPECT_EQ(fake.requests().at(0).path, QStringLiteral("/api/asset-cache/lookup"));
    EXPECT_EQ(cacheRequestBody(fake.requests().at(2)), json({{"md5s", {"abc"}}}));
    EXPECT_EQ(fake.requests().at(0).headers.value(QStringLiteral("accept")), QStringLiteral("application/json"));
    ASSERT_TRUE(records.contains(QStringLiteral("abc")));
    EXPECT_EQ(records[QStringLiteral("abc")].containsFace, true);
    EXPECT_EQ(testing::backendLogMessages(QStringLiteral("RetryPolicy")).size(), 2);

    // From the memo now: nothing sent.
    EXPECT_TRUE(runTask(cache.fetchRecord(QStringLiteral("abc"))));
    EXPECT_EQ(fake.requests().size(), 3);

    // A 404 is final, unlike the 503 above: the count goes up by one, from 3 to 4. A new key is
    // needed, since "abc" would be answered from memory without a request.
    fake.setResponder([](const auto &, int) { return FakeMediaBackend::json(404, "no such table"); });
    const auto notFound = testing::taskError<AssetCacheError>(cache.fetchRecords({QStringLiteral("def")}));
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->description(), QStringLiteral("Asset cache request failed (HTTP 404): no such table"));
    EXPECT_EQ(fake.requests().size(), 4);

    // A successful reply without "records" is a decoding error and not an empty result, and it is
    // not retried either.
    fake.setResponder([](const auto &, int) { return FakeMediaBackend::json(200, "{}"); });
    EXPECT_TRUE(testing::taskError<coding::DecodingError>(cache.fetchRecords({QStringLiteral("ghi")})));
    EXPECT_EQ(fake.requests().size(), 5);
}

TEST_F(AssetCacheServiceTest, UpsertsSendWhatIsKnownAndMergeAssetMetadata)
{
    AssetCacheService cache(QUrl(fake.baseURL()));
    // Lookups find nothing, while an upsert gets its own body back with a creation time added, as
    // a server that stores the record would answer.
    fake.setResponder([](const FakeMediaBackend::Request &request, int) {
        if (request.path.endsWith(QLatin1String("lookup")))
            return FakeMediaBackend::json(200, R"({"records": {}})");
        json reply = json::parse(request.body.toStdString());
        reply["created_at"] = "2026-01-01T00:00:00Z";
        return FakeMediaBackend::json(200, QByteArray::fromStdString(json({{"record", reply}}).dump()));
    });
    AssetModel plain;
    plain.assetKey = QUuid::createUuid();
    plain.fileURL = QUrl::fromLocalFile(QStringLiteral("/w/assets/image/a.png"));
    // With no type, address or face result known there is nothing worth storing, so the call stops
    // after its lookup and gives no record.
    EXPECT_FALSE(runTask(cache.upsertAssetMetadata(QStringLiteral("m1"), plain, std::nullopt, std::nullopt)));
    EXPECT_EQ(fake.requests().size(), 1); // the lookup only

    plain.mimeType = QStringLiteral("image/png");
    // A MIME type is now known, and `false` is a real answer to the face question, unlike
    // `nullopt`, so both must be sent. The padded key is trimmed to "m1".
    const auto stored = runTask(cache.upsertAssetMetadata(QStringLiteral(" m1 "), plain, std::nullopt, false));
    ASSERT_TRUE(stored);
    const json body = cacheRequestBody(fake.requests().last());
    // Compares the whole object, so a field sent without a known value would fail here too.
    EXPECT_EQ(body, json({{"content_md5", "m1"}, {"gcs_uri", ""}, {"mime_type", "image/png"}, {"contains_face", false}}));
    // The time exists only in the server's reply, which shows that the returned record is built
    // from the reply and not from what was sent.
    EXPECT_EQ(stored->createdAt, QStringLiteral("2026-01-01T00:00:00Z"));
}

TEST_F(AssetCacheServiceTest, ADisabledCacheIsALocalMemoThatSaysSoOnce)
{
    // The second argument switches the remote side off. The server's address is still given, so a
    // request sent by mistake would be seen by the fake.
    AssetCacheService cache(QUrl(fake.baseURL()), true);
    EXPECT_TRUE(runTask(cache.fetchRecords({QStringLiteral("a")})).isEmpty());
    // Stored locally after a lookup of the same key found nothing; that earlier miss must not hide
    // the new record.
    runTask(cache.upsertRecord({QStringLiteral("a"), QStringLiteral("gs://x"), std::nullopt, true, std::nullopt}));
    EXPECT_EQ(runTask(cache.fetchRecord(QStringLiteral("a")))->containsFace, true);
    // Gives the service another chance to log the notice, which the list below allows just once.
    runTask(cache.fetchRecords({QStringLiteral("b")}));
    EXPECT_TRUE(fake.requests().isEmpty());
    EXPECT_EQ(testing::backendLogMessages(QStringLiteral("AssetCacheService")),
              QStringList{QStringLiteral("[AssetCacheService] Disabled remote asset cache: Explicitly disabled (test mode)")});
}

TEST_F(AssetCacheServiceTest, CloudVariantsAreKeyedByLowerCaseSourceAndExactVariant)
{
    AssetCloudVariantService variants{QUrl(fake.baseURL())};
    fake.setResponder([](const FakeMediaBackend::Request &request, int) {
        if (request.path.endsWith(QLatin1String("lookup")))
            return FakeMediaBackend::json(200, R"({"records": {"abc::web": {"source_content_md5": "abc", "variant": "web",
                                                  "gcs_uri": "gs://v"}}})");
        return FakeMediaBackend::json(200, QByteArray::fromStdString(json({{"record", json::parse(request.body.toStdString())}}).dump()));
    });
    // "ABC" and "abc " both become "abc" and join into one entry for "web". The blank variant is
    // dropped, while "Web" stays apart from "web" because variants keep their case. Four inputs
    // thus make two entries.
    const auto found = runTask(variants.fetchRecords({{QStringLiteral("ABC"), QStringLiteral("web")},
                                                      {QStringLiteral("abc "), QStringLiteral("web")},
                                                      {QStringLiteral("abc"), QStringLiteral(" ")},
                                                      {QStringLiteral("abc"), QStringLiteral("Web")}}));
    EXPECT_TRUE(found.contains(QStringLiteral("abc::web")));
    const json entries = cacheRequestBody(fake.requests().last())["entries"];
    EXPECT_EQ(entries.size(), 2u);
    // The request carries "DEF" as written, but the record is remembered under the lower-case key,
    // so the lookup of "def" below needs no request.
    runTask(variants.upsertRecord({QStringLiteral("DEF"), QStringLiteral("proxy"), std::nullopt, QStringLiteral("gs://p")}));
    EXPECT_EQ(cacheRequestBody(fake.requests().last()), json({{"source_content_md5", "DEF"}, {"variant", "proxy"}, {"gcs_uri", "gs://p"}}));
    // Taken after the upsert, as the base for both counts that follow: unchanged for the
    // remembered record, one more for the failing lookup.
    const qsizetype sent = fake.requests().size();
    EXPECT_TRUE(runTask(variants.fetchRecord(QStringLiteral("def"), QStringLiteral("proxy"))));
    EXPECT_EQ(fake.requests().size(), sent);
    // A 503 is reported after a single request here, whereas the asset cache above tries again.
    fake.setResponder([](const auto &, int) { return FakeMediaBackend::json(503, "later"); });
    EXPECT_TRUE(testing::taskError<AssetCloudVariantError>(variants.fetchRecord(QStringLiteral("x"), QStringLiteral("web"))));
    EXPECT_EQ(fake.requests().size(), sent + 1);
}

TEST_F(AssetCacheServiceTest, SignedURLsNeedATokenAndKeepItOutOfTheLog)
{
    // Turns on network logging; without it the check that the token stays out of the log would
    // have little to look at. The override is global, so it is lifted at the end of the test.
    LaunchEnvironment::setArgumentsOverride(QStringList{QStringLiteral("quorvel"), QStringLiteral("--log-debug-network")});
    QNetworkAccessManager session;
    // A token of blanks alone counts as missing, and the call fails before the server sees a
    // request.
    EXPECT_TRUE(testing::taskError<GCSUploadError>(GCSUploader::requestSignedURL(
        QUrl(fake.baseURL()), QStringLiteral("GET"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("  "), session)));
    EXPECT_TRUE(fake.requests().isEmpty());

    fake.setResponder([](const auto &, int) {
        return FakeMediaBackend::json(200, R"({"bucket": "b", "object_path": "o", "method": "PUT", "gs_uri": "gs://b/o",
                                                "signed_url": "https://storage/o?X-Goog-Signature=s", "expires_at": "soon"})");
    });
    const GCSSignedURLInfo info = runTask(GCSUploader::requestSignedURL(QUrl(fake.baseURL()), QStringLiteral("PUT"), QString(),
                                                                       QString(), QStringLiteral("b"),
                                                                       QStringLiteral(" tok-secret-42 "), session));
    // The reply has no signer field, and its absence must be accepted rather than fail the
    // decoding.
    EXPECT_FALSE(info.signer);
    const auto request = fake.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/gcs/signed-url"));
    // The blanks around the token are trimmed before it goes into the header.
    EXPECT_EQ(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer tok-secret-42"));
    // The caller names no duration, yet 604800 s, seven days, is sent.
    EXPECT_EQ(cacheRequestBody(request), json({{"method", "PUT"}, {"duration_seconds", 604800}, {"content_type", ""}, {"bucket", "b"}}));

    // The 500th character of the body is a flag: the log keeps it whole.
    const QString shown = QStringLiteral("denied:") + QString(492, QLatin1Char('x')) + QStringLiteral("\U0001F1E9\U0001F1EA");
    const QByteArray denial = (shown + QString(400, QLatin1Char('y'))).toUtf8();
    fake.setResponder([denial](const auto &, int) { return FakeMediaBackend::json(403, denial); });
    const auto refused = testing::taskError<GCSUploaderStatusError>(GCSUploader::requestSignedURL(
        QUrl(fake.baseURL()), QStringLiteral("GET"), std::nullopt, QStringLiteral("o"), std::nullopt, QStringLiteral("tok-secret-42"), session));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), 403);
    // The error keeps the full body, including the 400 y's that the log leaves out.
    EXPECT_EQ(refused->description(), QString::fromUtf8(denial));
    const QStringList lines = testing::backendLogMessages(QStringLiteral("GCSUploader"));
    const QStringList bodies = lines.filter(QStringLiteral("Response body:"));
    // One line for two answered requests: the body of the successful reply, which holds the signed
    // address, is not logged this way.
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies[0].endsWith(QStringLiteral("  - Response body: ") + shown)) << bodies[0].toStdString();
    // Looks for the beginning of the token, so a log that shortened it instead of leaving it out
    // would fail as well.
    EXPECT_FALSE(quorvel::testing::loggedText().contains(QStringLiteral("tok-secret")));
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
}

} // namespace
} // namespace quorvel
