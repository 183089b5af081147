#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/doubles/URLProtocolMocks.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/backend/SSEEvent.h"
#include "Quorvel/editor/services/generate/GenerateJobRunner.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "shared/config/SelfTestExpect.h"
#include "shared/process/APIError.h"

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// Addresses no request may reach: every one goes to the suite's stand-in for the network.
const QUrl unreachableBackend(QStringLiteral("https://backend.quorvel.invalid"));

std::unique_ptr<QNetworkAccessManager> networkOf(const char *suite)
{
    return std::unique_ptr<QNetworkAccessManager>(URLProtocolMock::forSuite(QString::fromLatin1(suite)));
}

// What the awaited work failed with, as the caller reads it; empty when it did not fail.
template <class T>
QCoro::Task<QString> failureOf(QCoro::Task<T> work)
{
    try {
        co_await std::move(work);
    } catch (const NetworkTransferError &error) {
        co_return error.description();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

std::shared_ptr<BackendAPIService> backendThroughTheMockOf(const char *suite)
{
    auto backend = std::make_shared<BackendAPIService>(unreachableBackend, unreachableBackend, unreachableBackend);
    backend->useNetworkAccess(networkOf(suite));
    return backend;
}

} // namespace

// The asset cache's client before a network that fails every request with the suite's error:
// the lookup's retries end in the transport failure, a failed store leaves nothing in the memo,
// and a disabled client answers from its memo alone.
std::vector<TestCase> AssetCacheServiceTests()
{
    return {
        {QStringLiteral("testALookupEndsInTheTransportFailureAfterItsRetries"),
         []() -> QCoro::Task<> {
             AssetCacheService service(unreachableBackend, false, networkOf("AssetCacheServiceTests"));
             const QStringList wanted{QStringLiteral(" 0cc175b9 "), QStringLiteral("0cc175b9"), QString()};
             const QString failure = co_await failureOf(service.fetchRecords(wanted));
             Expect::equal(failure, QStringLiteral("MockURLProtocol handler is not set"), QStringLiteral("the lookup's failure"));
         }},
        {QStringLiteral("testAFailedStoreLeavesNothingToAnswerFrom"),
         []() -> QCoro::Task<> {
             AssetCacheService service(unreachableBackend, false, networkOf("AssetCacheServiceTests"));
             const AssetCacheRecord record{QStringLiteral("92eb5ffe"), QStringLiteral("gs://quorvel-tests/clip.mov"),
                                           QStringLiteral("video/quicktime"), false, std::nullopt};
             const QString stored = co_await failureOf(service.upsertRecord(record));
             Expect::equal(stored, QStringLiteral("MockURLProtocol handler is not set"), QStringLiteral("the store's failure"));
             // The record is not remembered: the next lookup asks the backend again, and fails.
             const QString looked = co_await failureOf(service.fetchRecord(record.contentMD5));
             Expect::equal(looked, QStringLiteral("MockURLProtocol handler is not set"), QStringLiteral("the lookup after it"));
         }},
        {QStringLiteral("testADisabledClientAnswersFromItsMemoWithoutARequest"),
         []() -> QCoro::Task<> {
             AssetCacheService service(unreachableBackend, true, networkOf("AssetCacheServiceTests"));
             const AssetCacheRecord record{QStringLiteral("4a8a08f0"), QStringLiteral("gs://quorvel-tests/still.png"),
                                           QStringLiteral("image/png"), true, std::nullopt};
             const AssetCacheRecord stored = co_await service.upsertRecord(record);
             Expect::that(stored == record, QStringLiteral("the disabled client changed the record it kept"));
             const std::optional<AssetCacheRecord> found = co_await service.fetchRecord(record.contentMD5);
             Expect::that(found && *found == record, QStringLiteral("the kept record was not answered"));
             const QStringList unknown{QStringLiteral("e4d909c2")};
             const QMap<QString, AssetCacheRecord> none = co_await service.fetchRecords(unknown);
             Expect::that(none.isEmpty(), QStringLiteral("an unknown content was answered"));
         }},
    };
}

// The cloud-project endpoints of the backend client before a network that fails every request:
// the failure reaches the caller as a transport failure, and an identifier that would name
// another resource is refused before any request is made.
std::vector<TestCase> BackendAPIServiceCloudProjectsTests()
{
    return {
        {QStringLiteral("testEveryCloudProjectEndpointReportsTheTransportFailure"),
         []() -> QCoro::Task<> {
             const std::shared_ptr<BackendAPIService> backend = backendThroughTheMockOf("BackendAPIServiceCloudProjectsTests");
             const QString expected = QStringLiteral("MockURLProtocol handler is not set");
             const QString listed = co_await failureOf(backend->listCloudProjects(500, -3));
             Expect::that(listed.contains(expected), QStringLiteral("the listing failed with: ") + listed);
             const QString file = co_await failureOf(backend->fetchCloudProjectFile(QStringLiteral("trip/2026"), QStringLiteral("main")));
             Expect::that(file.contains(expected), QStringLiteral("the project file failed with: ") + file);
             const QString diff = co_await failureOf(
                 backend->fetchCloudProjectDiff(QStringLiteral("trip"), QStringLiteral("main"), QStringLiteral("safety"), std::nullopt));
             Expect::that(diff.contains(expected), QStringLiteral("the diff failed with: ") + diff);
         }},
        {QStringLiteral("testAnIdentifierNamingAnotherResourceIsRefusedBeforeAnyRequest"),
         []() -> QCoro::Task<> {
             const std::shared_ptr<BackendAPIService> backend = backendThroughTheMockOf("BackendAPIServiceCloudProjectsTests");
             for (const QString &identifier : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
                 const QString failure = co_await failureOf(backend->fetchCloudProjectFile(identifier, QStringLiteral("main")));
                 Expect::that(!failure.isEmpty() && !failure.contains(QStringLiteral("handler is not set")),
                              QStringLiteral("the identifier \"%1\" went out as a request: %2").arg(identifier, failure));
             }
         }},
    };
}

// Generation runs in the background before a network that fails every request, the cancel
// request among them: each job ends failed with the transport failure, the store shows them so
// in their start order, and cancelling a job that has ended changes nothing.
std::vector<TestCase> GenerateStoreBackgroundRunTests()
{
    const auto options = [] {
        GenerateJobRunner::Options options;
        options.makeNetwork = [] { return networkOf("GenerateStoreBackgroundRunTests"); };
        return options;
    };
    return {
        {QStringLiteral("testAJobTheBackendCannotBeReachedForEndsFailed"),
         [options]() -> QCoro::Task<> {
             GenerateStore store({}, GenerateToolFamily::imageGeneration);
             GenerateJobRunner runner(store, backendThroughTheMockOf("GenerateStoreBackgroundRunTests"), {}, options());
             const GenerateJob ended = co_await runner.runJob(GenerateRunRequest::fromStore(store));
             Expect::that(ended.status == GenerateJobStatus::failed, QStringLiteral("the job did not end failed"));
             Expect::that(ended.error.value_or(QString()).contains(QStringLiteral("CancelRequestMockURLProtocol handler is not set")),
                          QStringLiteral("the job's error: ") + ended.error.value_or(QStringLiteral("none")));
             Expect::equal(store.jobs().size(), qsizetype(1), QStringLiteral("jobs in the store"));
             Expect::that(store.jobs().first().status == GenerateJobStatus::failed && !store.jobs().first().addedToAssets,
                          QStringLiteral("the store does not show the job failed and unadded"));
             Expect::that(!runner.isRunning(ended.id), QStringLiteral("the ended job still runs"));
         }},
        {QStringLiteral("testJobsStartedTogetherEndOneByOneAndACancelAfterTheEndChangesNothing"),
         [options]() -> QCoro::Task<> {
             GenerateStore store({}, GenerateToolFamily::imageGeneration);
             GenerateJobRunner runner(store, backendThroughTheMockOf("GenerateStoreBackgroundRunTests"), {}, options());
             const QUuid first = runner.startJob(GenerateRunRequest::fromStore(store, 0));
             const QUuid second = runner.startJob(GenerateRunRequest::fromStore(store, 1));
             co_await Expect::eventually([&] { return !runner.isRunning(first) && !runner.isRunning(second); },
                                         QStringLiteral("the jobs never ended"));
             const QList<GenerateJob> ended = store.jobs();
             Expect::equal(ended.size(), qsizetype(2), QStringLiteral("jobs in the store"));
             Expect::that(ended.at(0).id == first && ended.at(1).id == second && ended.at(1).seedIndex == 1,
                          QStringLiteral("the store does not list the jobs in their start order"));
             for (const GenerateJob &job : ended)
                 Expect::that(job.status == GenerateJobStatus::failed && job.error, QStringLiteral("a job did not end failed"));
             runner.cancelJob(first);
             co_await Expect::postedEventsRun();
             Expect::that(store.jobs() == ended, QStringLiteral("cancelling an ended job changed the store"));
         }},
    };
}

// The client jobs the backend hands the view model, the "client_look_at" job among them: a job
// reads from its event and writes back the keys it was read from, and a backend request the
// jobs' turn makes, its cancellation, reaches the caller as the mock's transport failure. The
// application reads the jobs and carries none of them out, so no case waits for a job's answer.
std::vector<TestCase> ProjectViewModelClientJobsTests()
{
    return {
        {QStringLiteral("testALookAtJobReadsBackFromWhatItWrites"),
         []() -> QCoro::Task<> {
             const QByteArray event = R"({"type": "client_look_at", "job_id": "job-7", "reply_token": "reply-7",
                 "frontend_file_paths": ["renders/cut.mp4", "notes/brief.txt"], "text_byte_limit": 4096,
                 "request_payload": {"reason": "check the cut", "depth": {"ignored": true}}})";
             const SSEEvent read = SSEEvent::decode(event);
             Expect::that(read.clientLookAt.has_value(), QStringLiteral("the event carried no look-at job"));
             const ClientLookAtEvent &job = *read.clientLookAt;
             Expect::equal(job.paths, QStringList{QStringLiteral("renders/cut.mp4"), QStringLiteral("notes/brief.txt")},
                           QStringLiteral("the job's paths"));
             Expect::equal(job.textByteLimit.value_or(-1), qint64(4096), QStringLiteral("the job's text limit"));
             Expect::that(job.requestPayload && job.requestPayload->size() == 1,
                          QStringLiteral("the job's payload kept more than its flat entries"));
             const SSEEvent again = SSEEvent::decode(read.encode());
             Expect::that(again.clientLookAt && again.clientLookAt->jobId == job.jobId
                              && again.clientLookAt->replyToken == job.replyToken && again.clientLookAt->paths == job.paths
                              && again.clientLookAt->textByteLimit == job.textByteLimit,
                          QStringLiteral("the job written out did not read back the same"));
             co_return;
         }},
        {QStringLiteral("testTheJobsTurnCancellationEndsInTheTransportFailure"),
         []() -> QCoro::Task<> {
             const std::shared_ptr<BackendAPIService> backend = backendThroughTheMockOf("ProjectViewModelClientJobsTests");
             const QString failure = co_await failureOf(backend->cancelChatRequest(QStringLiteral("request-7")));
             Expect::that(failure.contains(QStringLiteral("LookAtMockURLProtocol handler is not set")),
                          QStringLiteral("the cancellation failed with: ") + failure);
         }},
    };
}

} // namespace quorvel::SelfTestSuites
