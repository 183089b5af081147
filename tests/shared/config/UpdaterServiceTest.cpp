/*
 * Tests the way from an appcast feed to an offered update: comparing versions, deciding whether
 * the updater may start, and the silent probe that looks for news. makeService records an
 * AppcastUpdater's signals in shown and cycleErrors, then hands the updater to an UpdaterService,
 * whose probes the tests request. A probe starts only once canCheckForUpdates() is true and is
 * deferred until then. Readiness, answers and timeouts arrive through the event loop, so the tests
 * have to keep it running.
 */
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/NetworkSupport.h"
#include "shared/config/UpdaterService.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/shared/config/AuthTestSupport.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The condition is never true, so the loop runs for the full duration. This gives unwanted late
// events time to show up before a check that they did not.
void processFor(std::chrono::milliseconds duration)
{
    processEventsUntil([] { return false; }, duration);
}

// The given version comes second, after an old 1.0.0, so the update has to be found by comparing
// versions and not by taking the first item.
QByteArray feed(const QString &version)
{
    return QStringLiteral(R"({"items": [{"version": "1.0.0", "url": "https://example.com/1.0.0.tar.xz"},
                                        {"version": "%1", "url": "https://example.com/new.tar.xz", "notes": "n"}]})")
        .arg(version)
        .toUtf8();
}

class UpdaterServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<UpdaterService> makeService(std::optional<QUrl> feedURL, UpdaterTimeouts timeouts = {})
    {
        // 1.2.0 is the version the feeds are measured against: a feed offering 1.3.0 leads to an
        // update, one offering 1.2.0 does not.
        auto updater = std::make_unique<AppcastUpdater>(AppcastUpdater::Settings{feedURL, "1.2.0", true, 5000});
        // Connected before the move, while the updater can still be reached from here. The lambdas
        // write into the fixture, so a service must not outlive it; the tests hold theirs in local
        // variables.
        QObject::connect(updater.get(), &AppcastUpdater::updateAvailable, [this](const AppcastUpdater::Item &item) {
            shown.append(item.version);
        });
        // An entry is added for successful cycles too, with an empty text, so the size of the list
        // counts finished cycles.
        QObject::connect(updater.get(), &AppcastUpdater::didFinishUpdateCycle,
                         [this](AppcastUpdater::CheckKind, const QString &error) { cycleErrors.append(error); });
        return std::make_unique<UpdaterService>(std::move(updater), timeouts);
    }
    QUrl feedURL() const { return appendingPathComponent(fake.baseURL(), "appcast.json"); }

    LogCapture log;
    FakeHostedServices fake;
    QStringList shown;
    QStringList cycleErrors;
};

} // namespace

// Versions compare number by number: 1.10.0 is newer than 1.2.0 because 10 is greater than 2,
// although it would sort lower as text. A version with a suffix, or one given as a JSON number,
// makes the whole feed throw, even when a well-formed item stands beside it. An empty list is a
// valid feed without an update.
TEST(AppcastUpdaterTest, TheNewestNewerItemIsTheUpdate)
{
    struct Case {
        const char *name;
        QByteArray feed;
        std::optional<QString> update; // "!" for a refused feed
    };
    const Case cases[] = {
        {"newer", feed("1.10.0"), QStringLiteral("1.10.0")},
        {"equal", feed("1.2.0"), std::nullopt},
        {"equal with fewer components", feed("1.2"), std::nullopt},
        {"older", feed("1.1.9"), std::nullopt},
        {"malformed version", feed("1.3.0-beta"), QStringLiteral("!")},
        {"version that is a number", R"({"items": [{"version": 2}]})", QStringLiteral("!")},
        {"not a feed", "<rss/>", QStringLiteral("!")},
        {"no items", R"({"items": []})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto update = AppcastUpdater::newestUpdate(c.feed, "1.2.0");
            // Reached only when the feed was accepted, so a row that expects a refusal fails here.
            EXPECT_NE(c.update, QStringLiteral("!"));
            EXPECT_EQ(update ? std::optional(update->version) : std::nullopt, c.update);
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(c.update, QStringLiteral("!")) << error.what();
        }
    }
}

// No flag at all counts as production, and --production wins when --development is given as well.
// --disable-auto-updates stops the updater even in production.
TEST(AppcastUpdaterTest, TheUpdaterStartsOnlyInProductionWithoutTheDisableFlag)
{
    struct Case {
        const char *name;
        QStringList arguments;
        bool started;
    };
    const Case cases[] = {
        {"no flags", {"Quorvel"}, true},
        {"development", {"Quorvel", "--development"}, false},
        {"development and production", {"Quorvel", "--development", "--production"}, true},
        {"auto updates disabled", {"Quorvel", "--production", "--disable-auto-updates"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so a row's arguments do not reach the next.
        LaunchEnvironment::ScopedOverride launch(c.arguments);
        EXPECT_EQ(UpdaterService::shouldStartUpdater(), c.started);
    }
}

TEST_F(UpdaterServiceTest, AProbeShowsANewerVersionOnceAndNothingOtherwise)
{
    struct Case {
        const char *name;
        QByteArray feed;
        QStringList shown;
        bool failed;
    };
    const Case cases[] = {
        {"newer", feed("1.3.0"), {"1.3.0"}, false},
        {"equal", feed("1.2.0"), {}, false},
        {"malformed", feed("one.two"), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        cycleErrors.clear();
        fake.script("/appcast.json", 200, c.feed.toStdString());
        auto service = makeService(feedURL());
        // Asking before the updater is ready would defer the probe, and the check that a result is
        // awaited would not hold right after the request.
        ASSERT_TRUE(processEventsUntil([&] { return service->canCheckForUpdates(); }));
        service->requestSilentUpdateProbe("manager launch");
        EXPECT_TRUE(service->isAwaitingSilentUpdateProbeResult());
        // The event loop does not run between the two requests, so the first probe cannot have its
        // answer yet and this one has to be turned away.
        service->requestSilentUpdateProbe("Final Cut extension panel");
        EXPECT_TRUE(log.contains("Skipping update probe requested by Final Cut extension panel: probe already in flight"));
        // The probe's cycle, then the interactive one when an update was found.
        ASSERT_TRUE(processEventsUntil([&] { return cycleErrors.size() == (c.shown.isEmpty() ? 1 : 2); }));
        // Leaves time for a stray extra cycle or a second offer, so that the comparison of shown
        // also catches a version offered twice.
        processFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(service->isAwaitingSilentUpdateProbeResult());
        EXPECT_EQ(shown, c.shown);
        // The first entry belongs to the probe's own cycle, so that is where a malformed feed has
        // to leave its error.
        EXPECT_EQ(!cycleErrors[0].isEmpty(), c.failed);
    }
}

TEST_F(UpdaterServiceTest, WithoutAFeedTheUpdaterIsNeverReadyAndTheDeferredProbeIsAbandoned)
{
    // The first timeout limits the wait for readiness, the second the wait for an answer. At 100
    // ms against 30 s, only the first can end this probe.
    auto service = makeService(std::nullopt, {std::chrono::milliseconds(100), std::chrono::seconds(30)});
    // Gives readiness a chance to arrive, so the next check does not pass merely by asking too
    // early.
    processFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(service->canCheckForUpdates());
    EXPECT_FALSE(UpdateCommands::isEnabled(*service));
    service->requestSilentUpdateProbe("managed-runtime onboarding completion");
    EXPECT_TRUE(service->pendingSilentUpdateProbe());
    EXPECT_TRUE(log.contains("Updater not ready yet; deferring update probe requested by managed-runtime onboarding "
                             "completion"));
    // At most one probe waits for readiness; a further request is dropped with a log line and not
    // queued.
    service->requestSilentUpdateProbe("manager launch");
    EXPECT_TRUE(log.contains("Skipping update probe requested by manager launch: already waiting for updater readiness"));
    ASSERT_TRUE(processEventsUntil([&] { return !service->pendingSilentUpdateProbe(); }));
    EXPECT_TRUE(log.contains("for updater readiness; abandoning update probe"));
    // An abandoned probe must not have fetched anything or finished a cycle.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(cycleErrors.isEmpty());
}

TEST_F(UpdaterServiceTest, AProbeWithoutAnAnswerIsGivenUp)
{
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The timeouts are the other way round here: readiness gets 60 s and the answer 100 ms, so it
    // is the missing answer that ends the probe.
    auto service = makeService(QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.json").arg(silent.serverPort())),
                               {std::chrono::seconds(60), std::chrono::milliseconds(100)});
    ASSERT_TRUE(processEventsUntil([&] { return service->canCheckForUpdates(); }));
    service->requestSilentUpdateProbe("manager launch");
    ASSERT_TRUE(processEventsUntil([&] { return !service->isAwaitingSilentUpdateProbeResult(); }));
    EXPECT_TRUE(log.contains("Silent update probe timed out after"));
}
