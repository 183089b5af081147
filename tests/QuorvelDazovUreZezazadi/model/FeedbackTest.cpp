/*
 * Checks how thumbs and reports about a message travel to a feedback backend and what the panel
 * shows of it. The first group calls the client's static functions, mostly against a fake HTTP
 * backend, and covers payloads, headers, error texts, refusals, the time limit and version texts.
 * The second group goes through the model, whose fixture supplies the sign-in, token and backend
 * address: a click changes the selection at once, deliveries keep click order, and a failed latest
 * click is rolled back. Responders choose a reply by the request's number, counted from 0, so the
 * order of sends within a test matters.
 */
#include "PanelModelTestSupport.h"
#include "tests/fakes/FakeFeedbackBackend.h"

#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <atomic>

namespace quorvel::testing {
namespace {

using Client = QuorvelFCPFeedbackClient;
using Sentiment = Client::Sentiment;
using Auth = QuorvelWorkflowAuthModel;

// parse throws on malformed JSON, so a broken body fails the test instead of comparing as empty.
nlohmann::json json(const QByteArray &body)
{
    return nlohmann::json::parse(body.toStdString());
}

// Runs the task to its end and turns an exception into its text. An empty result stands for
// success.
QString failureOf(QCoro::Task<> &&task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The requests' network managers go with deleteLater(): gone now, their connections close and
// the backend stops without waiting out its keep-alive.
void dropClosedConnections() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(QuorvelFCPFeedbackClient, PayloadsLeaveAbsentValuesOutAndSpellIdsAsTheBackendExpects)
{
    const QUuid message = QUuid::createUuid(), thread = QUuid::createUuid(), job = QUuid::createUuid();
    const auto bare = json(Client::thumbPayload(message, Sentiment::up, true, std::nullopt, std::nullopt));
    // Three keys in all: the absent thread and job are left out, not sent as null.
    EXPECT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare["message_id"], uuidText(message).toStdString());
    EXPECT_EQ(bare["sentiment"], "up");
    EXPECT_EQ(bare["is_active"], true);

    // Ids are spelt in two ways. thread_id uses uuidText like message_id, while the job goes out
    // as request_id in lowercase.
    const auto full = json(Client::thumbPayload(message, Sentiment::down, false, thread, job));
    EXPECT_EQ(full["thread_id"], uuidText(thread).toStdString());
    EXPECT_EQ(full["request_id"], uuidTextLowercase(job).toStdString());

    // In a report the job sits inside extra_context as job_id, in the same lowercase form as a
    // thumb's request_id.
    const auto report = json(Client::reportPayload(QStringLiteral("wrong clip"), Client::ReportCategory::bug, message,
                                                   std::nullopt, job, QStringLiteral("extension 1.0 (7)"), QStringLiteral("Debian")));
    EXPECT_FALSE(report.contains("active_thread_id"));
    EXPECT_EQ(report["category"], "bug");
    EXPECT_EQ(report["extra_context"]["source"], "fcp_extension");
    EXPECT_EQ(report["extra_context"]["job_id"], uuidTextLowercase(job).toStdString());
    EXPECT_EQ(report["app_version"], "extension 1.0 (7)");
}

TEST(QuorvelFCPFeedbackClient, PostsWithBearerTokenAndReportsStatusFailures)
{
    FakeFeedbackBackend backend([](const FakeFeedbackBackend::Request &, int number) -> FakeFeedbackBackend::Reply {
        switch (number) {
        case 0:
            return {204, {}};
        case 1:
            return {401, "expired"};
        default:
            // Nine bytes: two that are not valid UTF-8, then " broken". The expected error stops
            // after "500: ", so a body that cannot be decoded is left out whole and not shown with
            // replacement characters.
            return {500, QByteArray("\xff\xfe broken", 9)};
        }
    });
    const QUrl base(backend.baseURL());
    const QUuid message = QUuid::createUuid();
    // The spaces around this token are deliberate input: the header check on requests[0] expects
    // "Bearer tok", so the token has to be trimmed before use.
    EXPECT_EQ(failureOf(Client::sendThumb(message, Sentiment::up, true, std::nullopt, std::nullopt, base, QStringLiteral(" tok "))),
              QString());
    EXPECT_EQ(failureOf(Client::sendThumb(message, Sentiment::up, true, std::nullopt, std::nullopt, base, QStringLiteral("tok"))),
              QStringLiteral("Feedback backend returned 401: expired"));
    EXPECT_EQ(failureOf(Client::sendReport(QStringLiteral("note"), Client::ReportCategory::general, message, std::nullopt,
                                           std::nullopt, base, QStringLiteral("tok"))),
              QStringLiteral("Feedback backend returned 500: "));

    const auto requests = backend.requests();
    // Three sends, three requests: neither the 401 nor the 500 led to another try.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/feedback"));
    EXPECT_EQ(requests[2].path, QStringLiteral("/v1/feedback/report"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer tok"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_TRUE(requests[0].headers.value(QStringLiteral("x-request-id")).startsWith(QStringLiteral("fcp_feedback_client_")));
    // Both requests carry the same thumb for the same message, yet each needs a request id of its
    // own behind the common prefix.
    EXPECT_NE(requests[0].headers.value(QStringLiteral("x-request-id")), requests[1].headers.value(QStringLiteral("x-request-id")));
    dropClosedConnections();
}

TEST(QuorvelFCPFeedbackClient, TheTokenTravelsOnlyWhenPresentAndOnlyToASafeBackend)
{
    FakeFeedbackBackend backend;
    const QUuid message = QUuid::createUuid();
    // This send has a backend that can answer, so the empty request list at the end shows that a
    // blank token is refused before anything goes out.
    EXPECT_EQ(failureOf(Client::sendThumb(message, Sentiment::up, true, std::nullopt, std::nullopt,
                                          QUrl(backend.baseURL()), QStringLiteral("   "))),
              QStringLiteral("Sign in to send feedback."));
    EXPECT_EQ(failureOf(Client::sendThumb(message, Sentiment::up, true, std::nullopt, std::nullopt,
                                          QUrl(QStringLiteral("http://backend.example/v1")), QStringLiteral("tok"))),
              QStringLiteral("Feedback is sent only to an https backend."));
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST(QuorvelFCPFeedbackClient, VersionDescription)
{
    EXPECT_EQ(Client::versionText(QStringLiteral("2.4.1"), QStringLiteral("812")), QStringLiteral("2.4.1 (812)"));
    // Each absent part is replaced by "unknown" on its own.
    EXPECT_EQ(Client::versionText(std::nullopt, std::nullopt), QStringLiteral("unknown (unknown)"));
    // Looks upward from the extension's path for the enclosing .app; a path without one gives no
    // value.
    EXPECT_EQ(Client::containingAppBundle(QStringLiteral("/Apps/Quorvel.app/Contents/PlugIns/Panel.appex")),
              QStringLiteral("/Apps/Quorvel.app"));
    EXPECT_FALSE(Client::containingAppBundle(QStringLiteral("/opt/quorvel/bin/panel/ext")));
    // The extension's version is the first argument but comes last in the text, after the
    // application's when there is one.
    EXPECT_EQ(Client::appVersionDescription(QStringLiteral("1 (2)"), std::nullopt), QStringLiteral("extension 1 (2)"));
    EXPECT_EQ(Client::appVersionDescription(QStringLiteral("1 (2)"), QStringLiteral("3 (4)")),
              QStringLiteral("app 3 (4); extension 1 (2)"));
}

TEST(QuorvelFCPFeedbackClient, ABackendThatNeverStopsSendingIsCutOffAtSixSeconds)
{
    // Time for the limit moves only through advance, so six seconds pass without waiting. The
    // clock has to be in place before the send starts measuring.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock scopedClock(clock);
    FakeFeedbackBackend backend([](const FakeFeedbackBackend::Request &, int) {
        // The status is 200, so a failure can come only from the time limit and not from status
        // handling.
        return FakeFeedbackBackend::Reply{200, "{}", true};
    });
    QString failure;
    bool done = false;
    // Kept in a named variable because the coroutine reaches its captures through the lambda
    // object; a temporary would be gone after the first suspension.
    const auto send = [&]() -> QCoro::Task<> {
        try {
            co_await Client::sendThumb(QUuid::createUuid(), Sentiment::up, true, std::nullopt, std::nullopt,
                                       QUrl(backend.baseURL()), QStringLiteral("tok"));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        done = true;
    };
    QCoro::Task<> sending = send();
    // The request must have arrived before time is moved, so that the limit is tested on a request
    // in progress.
    ASSERT_TRUE(processEventsUntil([&] { return !backend.requests().isEmpty(); }));
    // The predicate is never true, so this runs the loop for the full 200 ms and lets the reply
    // start flowing.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    // 5900 ms stays inside the limit, and the 100 ms added below reach 6000 exactly.
    clock->advance(std::chrono::milliseconds(5900));
    // Lets a timeout that fired too early set done before the next check reads it.
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_FALSE(done) << "still inside its 6 s";
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(failure, QStringLiteral("The request timed out."));
    dropClosedConnections();
}

TEST(QuorvelFCPFeedbackClient, AnErrorCarriesTheBackendsWholeText)
{
    // Declared before the backend, whose responder refers to it, so it is destroyed after the
    // backend. 2000 characters are long enough to show a shortened error text.
    const QByteArray text(2000, 'x');
    FakeFeedbackBackend backend([&](const FakeFeedbackBackend::Request &, int) { return FakeFeedbackBackend::Reply{400, text}; });
    EXPECT_EQ(failureOf(Client::sendThumb(QUuid::createUuid(), Sentiment::down, true, std::nullopt, std::nullopt,
                                          QUrl(backend.baseURL()), QStringLiteral("tok"))),
              QStringLiteral("Feedback backend returned 400: ") + QString::fromLatin1(text));
    dropClosedConnections();
}

TEST(QuorvelFCPFeedbackClient, VersionsAreReadFromTheExtensionsAndTheApplicationsBundles)
{
    const ScratchDir scratch;
    // Writes a minimal Info.plist around the given entries, replacing an earlier one. A failed
    // ASSERT leaves only this lambda, not the test. The file is closed, and so flushed, when the
    // lambda returns, before any version is read.
    const auto writeInfo = [](const QString &bundle, const QByteArray &entries) {
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries + "</dict></plist>");
    };
    const QString app = scratch.filePath(QStringLiteral("Quorvel.app"));
    // Lies inside the application's bundle, so the search for the enclosing .app finds the version
    // written for app.
    const QString extension = app + QStringLiteral("/Contents/PlugIns/QuorvelDazovUreZezazadi.appex");
    writeInfo(app, "<key>CFBundleShortVersionString</key><string>2.4.1</string><key>CFBundleVersion</key><string>812</string>");
    // The build number is an integer entry here, and only a string counts: the 7 is reported as
    // "unknown".
    writeInfo(extension, "<key>CFBundleShortVersionString</key><string>2.4.0</string><key>CFBundleVersion</key><integer>7</integer>");
    EXPECT_EQ(Client::bundleVersionText(app), QStringLiteral("2.4.1 (812)"));
    EXPECT_EQ(Client::appVersionDescriptionOfBundle(extension), QStringLiteral("app 2.4.1 (812); extension 2.4.0 (unknown)"));

    // Outside an application: the extension alone, and without a bundle of its own, the build's version.
    const auto setOrNone = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
    // No .app encloses this path, so the text has no application part.
    const QString loose = scratch.filePath(QStringLiteral("opt/panel/Panel.appex"));
    writeInfo(loose, "<key>CFBundleShortVersionString</key><string>1.0</string>");
    EXPECT_EQ(Client::appVersionDescriptionOfBundle(loose), QStringLiteral("extension 1.0 (unknown)"));
    // An empty string is a value of its own, written as it is.
    writeInfo(loose, "<key>CFBundleShortVersionString</key><string>3.0</string><key>CFBundleVersion</key><string></string>");
    EXPECT_EQ(Client::bundleVersionText(loose), QStringLiteral("3.0 ()"));
    // The expected text is built from the test program's own version values. Empty ones are mapped
    // to absent and so read "unknown", unlike the empty string taken from a bundle above, which
    // stays empty.
    EXPECT_EQ(Client::appVersionDescriptionOfBundle(scratch.filePath(QStringLiteral("nothing"))),
              QStringLiteral("extension ") + Client::versionText(setOrNone(QCoreApplication::applicationVersion()),
                                                                    setOrNone(BuildVersion::bundleVersion())));
}

// Supplies what a click needs to be delivered: a signed-in state, a token and the backend's
// address. The members the responder shares with the test are atomic, so either side can use them
// while the other runs.
class MessageFeedbackTest : public PanelModelTest {
protected:
    void SetUp() override
    {
        model->workflowAuth().setState(Auth::State::authenticated(QStringLiteral("me@x.y")));
        model->hostHooks().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
        model->feedback().setFeedbackBaseURL(QUrl(backend.baseURL()));
    }
    QList<nlohmann::json> bodies() const
    {
        QList<nlohmann::json> all;
        for (const auto &request : backend.requests())
            all.append(json(request.body));
        return all;
    }
    // Requests from this number on get a 500. The default of 1000 lies beyond what these tests
    // send, and -1 below matches no request.
    std::atomic<int> failFrom{1000};
    std::atomic<int> failOnly{-1};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> secondStartedAfterFirst{false};
    std::atomic<bool> secondAnswered{false};
    // Declared after the flags because its responder uses them through this: members are destroyed
    // in reverse order, so the backend goes first.
    FakeFeedbackBackend backend{[this](const FakeFeedbackBackend::Request &, int number) -> FakeFeedbackBackend::Reply {
        if (number == 0) {
            // Holding the first reply gives a second request, had it been sent without waiting,
            // time to arrive while firstDone is still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            firstDone = true;
        } else if (number == 1) {
            secondStartedAfterFirst = firstDone.load();
            secondAnswered = true;
        }
        return {number >= failFrom || number == failOnly ? 500 : 204, "nope"};
    }};
    const QUuid message = QUuid::createUuid();
};

TEST_F(MessageFeedbackTest, ClicksToggleAndReachTheBackendInClickOrder)
{
    const QUuid job = QUuid::createUuid();
    // Stamped before the click, because the payload takes its request_id from this stamp; a
    // message without one is sent without that key.
    model->turnJobStamps().stampTurnJobID(message, job);
    model->feedback().setMessageFeedback(Sentiment::up, message);
    // The same thumb again switches it off. The selection is checked before the event loop runs,
    // so it changes at the click and does not wait for a reply.
    model->feedback().setMessageFeedback(Sentiment::up, message);
    EXPECT_FALSE(model->messageFeedbackSelections().contains(message));
    // A request is recorded before its responder runs.
    ASSERT_TRUE(settle([&] { return secondAnswered.load(); }));
    EXPECT_TRUE(secondStartedAfterFirst);
    const auto sent = bodies();
    EXPECT_EQ(sent[0]["is_active"], true);
    // Taking a thumb back is a request too: it names the same sentiment with is_active false.
    EXPECT_EQ(sent[1]["is_active"], false);
    EXPECT_EQ(sent[1]["sentiment"], "up");
    EXPECT_EQ(sent[0]["request_id"], uuidTextLowercase(job).toStdString());
}

TEST_F(MessageFeedbackTest, AFailedLatestClickRollsBackAndAnOlderOneDoesNot)
{
    failFrom = 1; // the second delivery fails
    model->feedback().setMessageFeedback(Sentiment::up, message);
    model->feedback().setMessageFeedback(Sentiment::down, message);
    // The click shows at once. When its delivery, request 1, gets a 500, the selection returns to
    // up, which request 0 had delivered.
    EXPECT_EQ(model->messageFeedbackSelections().value(message), Sentiment::down);
    ASSERT_TRUE(settle([&] { return model->messageFeedbackSelections().value(message) == Sentiment::up; }));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Feedback could not be sent: Feedback backend returned 500: nope"));
    EXPECT_FALSE(bodies().first().contains("request_id")); // never stamped

    // The first of two clicks fails after the second was made: the selection is the second's.
    failFrom = 1000;
    // Requests 0 and 1 belong to the clicks above, so 2 is the first click on the second message
    // and 3 its successor, which succeeds.
    failOnly = 2;
    model->setLastActionNote(QString());
    const QUuid second = QUuid::createUuid();
    model->feedback().setMessageFeedback(Sentiment::down, second);
    model->feedback().setMessageFeedback(Sentiment::up, second);
    // A request is counted before its reply is given, so drain has to follow to let the outcomes
    // reach the model.
    ASSERT_TRUE(settle([&] { return backend.requests().size() == 4; }));
    drain();
    // The failure of the older click leaves the newer selection alone but is still reported in the
    // note.
    EXPECT_EQ(model->messageFeedbackSelections().value(second), Sentiment::up);
    EXPECT_TRUE(model->lastActionNote().startsWith(QStringLiteral("Feedback could not be sent: ")));
}

TEST_F(MessageFeedbackTest, SignInGatesAndReports)
{
    // With an expired sign-in a click leaves only the note and no selection, and a report answers
    // false.
    model->workflowAuth().setState(Auth::State::expired(std::nullopt));
    model->feedback().setMessageFeedback(Sentiment::up, message);
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Sign in to send feedback."));
    EXPECT_FALSE(runTask(model->feedback().sendFeedbackReport(QStringLiteral("n"), Client::ReportCategory::general, message)));
    EXPECT_TRUE(model->messageFeedbackSelections().isEmpty());

    // An authenticated state with an empty name still counts as signed in.
    model->workflowAuth().setState(Auth::State::authenticated(QString()));
    EXPECT_TRUE(runTask(model->feedback().sendFeedbackReport(QStringLiteral("wrong"), Client::ReportCategory::bug, message)));
    // From here on each reply is a 500. The report answers false instead of throwing, and the
    // reason goes to the log.
    failFrom = 0;
    EXPECT_FALSE(runTask(model->feedback().sendFeedbackReport(QStringLiteral("again"), Client::ReportCategory::bug, message)));
    // "tok" is the token the fixture's provider hands out; the logged line must not contain it.
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("[QuorvelFCPFeedback] report delivery failed: ")) && !line.contains(QStringLiteral("tok"));
    }));
}

TEST_F(MessageFeedbackTest, WhileATurnRunsOnlyBubblesFromBeforeItsSendOfferFeedback)
{
    const QUuid thread = QUuid::createUuid();
    // Only the id is set and no record is listed, as feedback availability goes by the active id
    // and its snapshot.
    model->setActiveChatThreadID(thread);
    const QUuid before = QUuid::createUuid();
    EXPECT_TRUE(model->derived().isFeedbackAvailable(before)); // not sending
    model->setIsSending(true);
    EXPECT_FALSE(model->derived().isFeedbackAvailable(before)); // no snapshot
    // The snapshot holds the bubbles that existed when the turn was sent. While sending, an id
    // outside it, such as the fresh one below, gets no feedback.
    model->recordFeedbackTurnStart(thread, QSet<QUuid>{before});
    EXPECT_TRUE(model->derived().isFeedbackAvailable(before));
    EXPECT_FALSE(model->derived().isFeedbackAvailable(QUuid::createUuid()));
    // Passing no set replaces the earlier snapshot of this thread, so even a bubble that was in it
    // is no longer offered while the turn runs.
    model->recordFeedbackTurnStart(thread, std::nullopt); // sent during a pending switch
    EXPECT_FALSE(model->derived().isFeedbackAvailable(before));
}

} // namespace
} // namespace quorvel::testing
