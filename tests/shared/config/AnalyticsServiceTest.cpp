/*
 * Runs AnalyticsService against a fake HTTP server and checks the JSON it posts as well as the
 * requests it must not make. The tests build the service from the fixture's settings, drive a
 * capture to its end with runTask and read the recorded requests back. By default the capture
 * address and the backend that supplies the client context both lead to the same fake, so one
 * recorder sees both. The defaults store is shared between the test and the service, which lets a
 * test seed or inspect the anonymous id.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BuildVersion.h"
#include "shared/config/AnalyticsService.h"
#include "shared/config/NetworkSupport.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/shared/config/AuthTestSupport.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTcpServer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The id is in upper case and is compared unchanged below, so a service that altered its case on
// the way out would fail.
const User kAdaUser{QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60"), QStringLiteral("ada@example.com"), {}, {}};

class AnalyticsServiceTest : public ::testing::Test {
protected:
    // The returned values are positional and must follow the field order of Settings.
    AnalyticsService::Settings settings(const QString &key = QStringLiteral("project-key"))
    {
        return {key, appendingPathComponent(fake.baseURL(), "i/v0/e/"), fake.baseURL(), "2.3.0", "", defaults};
    }
    // The index counts requests to the capture path alone; context requests are not in the count.
    // A body that is not valid JSON makes parse throw, which fails the test.
    nlohmann::json capturedEvent(std::size_t index) const
    {
        return nlohmann::json::parse(fake.requestsTo("/i/v0/e/").at(index).body);
    }

    // The order of these members matters: the log capture is built first and destroyed last, and
    // the scratch folder must precede the defaults, whose initialiser uses its path.
    LogCapture log;
    ScratchDir scratch;
    FakeHostedServices fake;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QStringLiteral("analytics"), scratch.path());
};

} // namespace

TEST_F(AnalyticsServiceTest, AnEmptyProjectKeySendsNothingAtAll)
{
    AnalyticsService analytics(settings(QString()));
    runTask(analytics.capture("sign_in_clicked", {{"provider", "google"}}, std::nullopt));
    runTask(analytics.capture("sign_in_succeeded", {{"provider", "google"}}, kAdaUser));
    // Requests to every path count here, so even the client context may not be fetched.
    EXPECT_TRUE(fake.requests().empty());
}

// A capture the caller dropped must still end when the service goes: otherwise it waits for ever
// on a reply the service's network manager took with it.
TEST_F(AnalyticsServiceTest, DestroyingTheServiceSettlesACaptureStillInFlight)
{
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QUrl silentURL(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // A capture can be pending at two points. With false the backend address also leads to the
    // silent server, so the capture stops at the context request; with true the fake answers the
    // context and the capture stops at its own post.
    const struct {
        const char *name;
        bool contextAnswers;
    } cases[] = {{"waiting for the client context", false}, {"waiting for the capture reply", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settings();
        s.postHogCaptureURL = appendingPathComponent(silentURL, "i/v0/e/");
        if (!c.contextAnswers)
            s.backendBaseURL = silentURL;
        auto analytics = std::make_unique<AnalyticsService>(s);
        // A QCoro task starts at once, so the request goes out without the task being awaited.
        // Keeping the task in a variable lets its state be read after the service is gone.
        auto capture = analytics->capture("sign_in_clicked", {{"provider", "google"}}, std::nullopt);
        // The accepted socket stays open (the server owns it), so the reply cannot end by itself.
        ASSERT_TRUE(processEventsUntil([&] { return silent.nextPendingConnection() != nullptr; }));
        // No events are processed between this reset and the check, so the destructor itself has
        // to settle the capture.
        analytics.reset();
        EXPECT_TRUE(capture.isReady());
    }
    EXPECT_TRUE(fake.requestsTo("/i/v0/e/").empty());
}

TEST_F(AnalyticsServiceTest, AnEventCarriesTheFixedContextAndUserEntriesAndTheCallersValues)
{
    AnalyticsService analytics(settings());
    // Booleans, integers and doubles must keep their JSON types, while the list value is left out
    // together with its key. The user has a null e-mail address, which must drop the property
    // instead of sending an empty one.
    runTask(analytics.capture("sign_in_failed",
                              {{"provider", "google"},
                               {"platform", "linux"},
                               {"retried", true},
                               {"attempt", 2},
                               {"elapsed", 1.5},
                               {"dropped", QVariantList{1, 2}}},
                              User{kAdaUser.id, QString(), {}, {}}));
    ASSERT_EQ(fake.requestsTo("/i/v0/e/").size(), 1u);
    const auto event = capturedEvent(0);
    EXPECT_EQ(event["api_key"], "project-key");
    EXPECT_EQ(event["event"], "sign_in_failed");
    EXPECT_EQ(event["distinct_id"], kAdaUser.id.toStdString());
    // The trailing Z marks the time as UTC.
    EXPECT_TRUE(QString::fromStdString(event["timestamp"].get<std::string>()).endsWith('Z'));
    const auto &properties = event["properties"];
    EXPECT_EQ(properties["$lib"], "quorvel-macos-direct");
    EXPECT_EQ(properties["distinct_id"], kAdaUser.id.toStdString());
    EXPECT_EQ(properties["event_source"], "macos_app");
    EXPECT_EQ(properties["app_version"], "2.3.0");
    EXPECT_EQ(properties["app_build"], "unknown");
    EXPECT_EQ(properties["platform"], "linux");
    // This value comes from the fake's context endpoint, which shows that the context was fetched
    // before the event was posted.
    EXPECT_EQ(properties["client_ip"], "127.0.0.1");
    EXPECT_EQ(properties["supabase_user_id"], kAdaUser.id.toStdString());
    EXPECT_FALSE(properties.contains("email"));
    EXPECT_TRUE(properties["retried"].is_boolean());
    EXPECT_EQ(properties["attempt"], 2);
    EXPECT_EQ(properties["elapsed"], 1.5);
    EXPECT_FALSE(properties.contains("dropped"));
}

// The process's own service names the build as the applications' information lists do: the
// marketing version and, apart from it, the build number.
TEST_F(AnalyticsServiceTest, TheStandardServiceSendsTheVersionAndTheBuildNumber)
{
    // Just the key, the addresses and the store are replaced. That keeps the traffic on the fake
    // and the writes in the scratch folder, while version and build still come from
    // standardSettings.
    AnalyticsService::Settings standard = AnalyticsService::standardSettings();
    const AnalyticsService::Settings local = settings();
    standard.postHogAPIKey = local.postHogAPIKey;
    standard.postHogCaptureURL = local.postHogCaptureURL;
    standard.backendBaseURL = local.backendBaseURL;
    standard.defaults = local.defaults;
    AnalyticsService analytics(standard);
    runTask(analytics.capture("sign_in_clicked", {}, std::nullopt));
    const auto event = capturedEvent(0);
    const auto &properties = event["properties"];
    EXPECT_EQ(properties["app_version"], BuildVersion::shortVersion().toStdString());
    EXPECT_EQ(properties["app_build"], BuildVersion::bundleVersion().toStdString());
    // If the two values were equal, the checks above could not notice that the service had swapped
    // them.
    EXPECT_NE(properties["app_build"], properties["app_version"]);
}

TEST_F(AnalyticsServiceTest, TheClientContextIsCachedOnlyAfterASuccess)
{
    // The failing answer carries a usable body on purpose: the status decides, so the values in it
    // must not reach the event.
    fake.script("/analytics/client-context", 500, R"({"client_ip":"1.2.3.4","client_ip_hash":"h"})");
    AnalyticsService analytics(settings());
    runTask(analytics.capture("sign_in_clicked", {}, std::nullopt));
    EXPECT_FALSE(capturedEvent(0)["properties"].contains("client_ip"));

    fake.clearScript("/analytics/client-context");
    runTask(analytics.capture("sign_in_clicked", {}, std::nullopt));
    runTask(analytics.capture("sign_in_clicked", {}, std::nullopt));
    EXPECT_EQ(capturedEvent(1)["properties"]["client_ip_hash"], "hash-of-127.0.0.1");
    // Three captures have made two context requests: the failed one and the first good one. The
    // third capture was served from the cache.
    EXPECT_EQ(fake.requestsTo("/analytics/client-context").size(), 2u);

    // Now the capture endpoint fails. That shows up as a log line and not as an exception from
    // runTask, and the fake still records the request, at index 3.
    fake.script("/i/v0/e/", 503, "{}");
    runTask(analytics.capture("sign_in_clicked", {}, std::nullopt));
    EXPECT_TRUE(log.contains("[Analytics] PostHog capture failed status=503 event=sign_in_clicked"));

    // Every capture the cache serves carries the context, not only the first.
    EXPECT_EQ(fake.requestsTo("/analytics/client-context").size(), 2u);
    // Index 0 is left out because it was sent while the context request was failing.
    for (std::size_t index : {1u, 2u, 3u}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(capturedEvent(index)["properties"]["client_ip"], "127.0.0.1");
        EXPECT_EQ(capturedEvent(index)["properties"]["client_ip_hash"], "hash-of-127.0.0.1");
    }
}

TEST_F(AnalyticsServiceTest, TheAnonymousIdSurvivesRestartsAndABlankOneIsReplaced)
{
    // Whitespace alone counts as no id, so the service has to make a new one and store it over
    // this value.
    defaults->set(QString::fromLatin1(AnalyticsService::anonymousDistinctIDKey), QStringLiteral("  \n"));
    AnalyticsService first(settings());
    const QString id = first.anonymousDistinctID();
    // 36 characters are 32 hexadecimal digits and 4 hyphens, a UUID without braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(defaults->string(QString::fromLatin1(AnalyticsService::anonymousDistinctIDKey)), id);
    // The second service shares the defaults object with the first, so it finds the stored id as
    // it would after a restart.
    AnalyticsService second(settings());
    EXPECT_EQ(second.anonymousDistinctID(), id);
}
