/*
 * Checks the diagnostic sent to support: what it holds, which servers it may go to, how replies
 * are read and when a send gives up. makeDiagnostic() turns the readiness into an id, checks and
 * details, and send() posts the encoded form and returns the support reference or throws a
 * SupportError. The replies come from local fake servers, and the deadline test replaces the
 * shared clock, so its ten seconds pass by advancing that clock.
 */
#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"
#include "tests/fakes/FakeFeedbackBackend.h"
#include "tests/fakes/FakeHostedServices.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace quorvel;
using namespace quorvel::testing;
namespace Support = quorvel::ManagerContactSupportService;

TEST(ManagerContactSupportServiceTest, DiagnosticCarriesVersionsAndChecksOnly)
{
    FinalCutReadiness readiness;
    readiness.managerVersion = "2.0";
    readiness.managerBuild = "200";
    readiness.brokerReachable = CheckState::fail;
    readiness.accessibilityTrusted = CheckState::warn;
    const Support::Diagnostic first = Support::makeDiagnostic(readiness);
    const Support::Diagnostic second = Support::makeDiagnostic(readiness);
    // The id belongs to the diagnostic, not to the readiness: the same input gives a new one each
    // time, in lower case.
    EXPECT_NE(first.diagnosticID, second.diagnosticID);
    EXPECT_EQ(first.diagnosticID, first.diagnosticID.toLower());
    EXPECT_TRUE(first.details.isEmpty()) << "no Final Cut information known";
    const auto body = nlohmann::json::parse(first.encoded().toStdString());
    EXPECT_EQ(body["diagnostic_version"], 1);
    // All seven checks are sent even though two were set here; the others go out as "unknown"
    // instead of being left out.
    EXPECT_EQ(body["checks"].size(), 7u);
    EXPECT_EQ(body["checks"]["agent_reachable"], "fail");
    EXPECT_EQ(body["checks"]["accessibility_permission"], "warn");
    EXPECT_EQ(body["checks"]["final_cut_installed"], "unknown");
    EXPECT_TRUE(body["details"].is_object());
    EXPECT_TRUE(QString::fromStdString(body["captured_at"]).endsWith('Z'));

    // Once an application is known, its details appear, and a missing version is spelled out as
    // "unknown" so that the key is still there.
    readiness.finalCutAppInfo = FinalCutAppInfo{FinalCutEdition::trial, std::nullopt, std::nullopt};
    const Support::Diagnostic withApp = Support::makeDiagnostic(readiness);
    EXPECT_EQ(withApp.details.value("final_cut_edition"), "Final Cut Pro (Trial)");
    EXPECT_EQ(withApp.details.value("final_cut_version"), "unknown");
}

TEST(ManagerContactSupportServiceTest, OnlySecureOrLoopbackEndpoints)
{
    struct Case {
        const char *name;
        QString url;
        bool allowed;
    };
    const Case cases[] = {
        {"https", "https://api.example.com", true},
        {"https in capitals", "HTTPS://api.example.com", true},
        {"loopback name", "http://LocalHost:8080", true},
        {"loopback address", "http://127.0.0.1:9", true},
        {"loopback v6", "http://[::1]:9", true},
        {"private network", "http://192.168.1.2", false},
        {"other scheme", "ftp://127.0.0.1", false},
        {"no scheme", "127.0.0.1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Support::isAllowedEndpoint(QUrl(c.url)), c.allowed);
    }
    // send() applies the same rule itself and throws, so a caller that skips isAllowedEndpoint()
    // cannot get round it.
    try {
        runTask(Support::send(Support::makeDiagnostic({}), QUrl("http://192.168.1.2")));
        FAIL();
    } catch (const Support::SupportError &error) {
        EXPECT_EQ(error.description(), "The configured support server is not secure. No diagnostic was sent.");
    }
}

TEST(ManagerContactSupportServiceTest, Replies)
{
    FakeHostedServices backend;
    QUrl base = backend.baseURL();
    // The path of the base is kept and the endpoint added to it, which gives
    // "/api/support/diagnostics".
    base.setPath("/api");
    struct Case {
        const char *name;
        int status;
        std::string body;
        std::optional<QString> reference;
        std::optional<QString> error;
    };
    // A success code is not enough: the body must say "accepted" and carry a request id, or the
    // reply counts as unreadable. An error code is reported by its number, whatever the body says.
    const Case cases[] = {
        {"accepted", 202, R"({"status":"accepted","request_id":"SUP-1"})", QStringLiteral("SUP-1"), std::nullopt},
        {"another word", 200, R"({"status":"queued","request_id":"SUP-1"})", std::nullopt,
         QStringLiteral("Support returned an unreadable response. Please try again.")},
        {"no reference", 200, R"({"status":"accepted"})", std::nullopt,
         QStringLiteral("Support returned an unreadable response. Please try again.")},
        {"rate limited", 429, R"({})", std::nullopt,
         QStringLiteral("Support rejected the diagnostic (HTTP 429). Please try again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("/api/support/diagnostics", c.status, c.body);
        const Support::Diagnostic diagnostic = Support::makeDiagnostic({});
        try {
            EXPECT_EQ(runTask(Support::send(diagnostic, base)), c.reference);
            // Reached only when nothing was thrown, so a case that expects an error fails here
            // instead of passing unnoticed.
            EXPECT_FALSE(c.error);
        } catch (const Support::SupportError &error) {
            EXPECT_EQ(error.description(), c.error);
        }
        const auto requests = backend.requestsTo("/api/support/diagnostics");
        ASSERT_FALSE(requests.empty());
        // One server takes the requests of all the cases, so the last is the one this pass sent;
        // its diagnostic id confirms that.
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_TRUE(requests.back().authorization.empty()) << "no authorization is sent";
        EXPECT_EQ(nlohmann::json::parse(requests.back().body)["diagnostic_id"], diagnostic.diagnosticID.toStdString());
        // The exchange's connection closes with its manager, which goes once the loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ManagerContactSupportServiceTest, AServerThatNeverStopsSendingIsCutOffAtTenSeconds)
{
    const auto clock = std::make_shared<ManualClock>();
    // The clock has to be in place before send() starts, since the deadline is measured on it.
    const ScopedSharedClock scopedClock(clock);
    FakeFeedbackBackend backend([](const FakeFeedbackBackend::Request &, int) {
        // The body would be a valid acceptance. With a reply that never ends, only the deadline
        // can finish the send.
        return FakeFeedbackBackend::Reply{200, R"({"status":"accepted","request_id":"SUP-1"})", true};
    });
    QString failure;
    bool done = false;
    // The coroutine reaches failure and done through this lambda's captures, so the lambda needs a
    // name and a life longer than the task; a temporary would be gone at the first suspension.
    const auto send = [&]() -> QCoro::Task<> {
        try {
            co_await Support::send(Support::makeDiagnostic({}), QUrl(backend.baseURL()));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        done = true;
    };
    QCoro::Task<> sending = send();
    // The clock may move only once the request has arrived; otherwise the deadline could pass
    // before anything was sent.
    ASSERT_TRUE(processEventsUntil([&] { return !backend.requests().isEmpty(); }));
    EXPECT_EQ(backend.requests().front().path, "/v1/support/diagnostics");
    // This predicate is never true, so the loop simply runs for 200 ms of real time and takes in
    // part of the reply. The manual clock stands still meanwhile.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    // 9900 ms and then 100 ms make exactly 10 s. Data already received must not have pushed the
    // deadline back, or the second step would not end the send.
    clock->advance(std::chrono::milliseconds(9900));
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_FALSE(done) << "still inside its 10 s";
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(failure, QStringLiteral("The request timed out."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
