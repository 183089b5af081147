/*
 * Runs a real permit limiter and a real upload service over scripted work whose progress the cases
 * control. Gated work ends only when its label is released, and delayed work waits on a manual
 * clock, so order and overlap can be checked without depending on how fast the machine is. The
 * cases script the outcomes before they launch the work and await it before they read the final
 * counts.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/doubles/ConcurrencyProbes.h"
#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "shared/config/SelfTestExpect.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ManualClock.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/timeline-model/AssetModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// Polls the probe until it has logged a start for the label, and fails with the label's name if it
// has not. The label is taken by value because the coroutine still uses it after suspending; the
// probe is only referenced, so it has to outlive the returned task.
QCoro::Task<> expectStarted(const ScriptedWorkProbe &probe, QString label)
{
    QCoro::Task<bool> polling = HostedAssetsViewHarness::waitUntil([&] { return probe.hasStarted(label); });
    const bool started = co_await polling;
    Expect::that(started, label + QStringLiteral(" never started"));
}

// The message of the HarnessError `work` ends with; empty when it ends without one.
QCoro::Task<QString> concurrencySuiteFailureOf(QCoro::Task<> &work)
{
    // Only HarnessError is turned into text; other exceptions pass on to the awaiting case. The
    // caller keeps the task and must keep it alive until this one ends. An error with an empty
    // description would look the same as success.
    try {
        co_await work;
    } catch (const HarnessError &error) {
        co_return error.description();
    }
    co_return QString();
}

// Writes the bytes to a real file and returns an image asset with a fresh key that points at it.
// Two calls with equal bytes give assets that differ in key and path but not in content, which the
// sharing case builds on. The folder must outlive the use of the asset, since a QTemporaryDir
// deletes its contents when destroyed.
AssetModel uploadSuiteAsset(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    // A short write counts as a failure too. Data still buffered is written out when `file` is
    // destroyed on return, before the caller can use the asset.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("the fixture file could not be written");
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(folder.filePath(name));
    fields.type = AssetModelType::image;
    return AssetModel::make(fields);
}

// Gives 32 lower-case hex digits. The expected cloud URI is built from this text, so its form has
// to agree with the digest behind the URI the service returns.
QString uploadSuiteMD5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// Work under the real permit limiter, watched through the permit probe.
std::vector<TestCase> FIFOPermitLimiterTests()
{
    using FIFOPermitLimiterTests::PermitProbe;
    return {
        {QStringLiteral("testFreedPermitsGoToWaitersInArrivalOrder"),
         []() -> QCoro::Task<> {
             FIFOPermitLimiter limiter(2);
             PermitProbe probe;
             // Gates on all four pieces mean that none can finish, and so free a permit, before
             // the case releases it.
             for (const QString label : {"A", "B", "C", "D"})
                 probe.script(label, {ProbeOutcomes::GatedSuccess{}});
             std::vector<QCoro::Task<>> work;
             // The launch order is the arrival order the limiter has to keep. The tasks are stored
             // so that they can still be awaited at the end.
             for (const QString label : {"A", "B", "C", "D"})
                 work.push_back(probe.runUnderPermit(limiter, label));
             // B takes the second permit and is launched after A, so its start is the one to wait
             // for.
             QCoro::Task<> startOfB = expectStarted(probe, QStringLiteral("B"));
             co_await startOfB;
             Expect::equal(probe.startOrder(), QStringList{"A", "B"}, QStringLiteral("started with two permits"));
             // Four pieces less two permits leaves C and D in line.
             Expect::equal(limiter.queuedCount(), 2, QStringLiteral("waiters in line"));

             // One gate is opened at a time, so exactly one permit becomes free and must go to C.
             // B still holds the other, which is why D must not have started yet.
             probe.releaseGate(QStringLiteral("A"));
             QCoro::Task<> startOfC = expectStarted(probe, QStringLiteral("C"));
             co_await startOfC;
             Expect::that(!probe.hasStarted(QStringLiteral("D")), QStringLiteral("D started before a second permit was free"));
             probe.releaseGate(QStringLiteral("B"));
             QCoro::Task<> startOfD = expectStarted(probe, QStringLiteral("D"));
             co_await startOfD;
             // These gates have to be open before the loop below awaits the pieces; a closed one
             // would keep its piece, and with it the case, from ending.
             probe.releaseGate(QStringLiteral("C"));
             probe.releaseGate(QStringLiteral("D"));
             for (QCoro::Task<> &piece : work)
                 co_await piece;
             Expect::equal(probe.startOrder(), QStringList{"A", "B", "C", "D"}, QStringLiteral("start order"));
             // The peak covers the whole run: 2 shows that both permits were in use together and
             // that a third piece never ran beside them.
             Expect::equal(probe.maxActiveCountValue(), 2, QStringLiteral("peak of running work"));
             Expect::equal(limiter.activeCount(), 0, QStringLiteral("permits held at the end"));
         }},
        {QStringLiteral("testFailedWorkGivesItsPermitBack"),
         []() -> QCoro::Task<> {
             // With a single permit, B can start only if the failing A has given its permit back.
             FIFOPermitLimiter limiter(1);
             const auto clock = std::make_shared<ManualClock>();
             PermitProbe probe(clock);
             // The 30 here and the 20 for B are delays on the manual clock; the steps further down
             // advance it by the same amounts in milliseconds.
             probe.script(QStringLiteral("A"), {ProbeOutcomes::Failure{QStringLiteral("scripted permit failure"), 30}});
             probe.script(QStringLiteral("B"), {ProbeOutcomes::Success{20}});
             QCoro::Task<> first = probe.runUnderPermit(limiter, QStringLiteral("A"));
             QCoro::Task<> second = probe.runUnderPermit(limiter, QStringLiteral("B"));
             // Each holds the one permit until the case moves the clock past its delay.
             QCoro::Task<> startOfA = expectStarted(probe, QStringLiteral("A"));
             co_await startOfA;
             // The clock moves only after A is known to have started, so the step does not go by
             // before A's delay applies.
             QCoro::Task<> pastA = Expect::step(*clock, std::chrono::milliseconds(30));
             co_await pastA;
             // Awaiting `first` directly would end the case with A's exception; the helper hands
             // back its message for comparison.
             auto failingA = concurrencySuiteFailureOf(first);
             const QString failure = co_await failingA;
             Expect::equal(failure, QStringLiteral("scripted permit failure"), QStringLiteral("failure of A"));
             // This start is the real proof that the permit came back, since A ended by throwing
             // and not by returning.
             QCoro::Task<> startOfB = expectStarted(probe, QStringLiteral("B"));
             co_await startOfB;
             QCoro::Task<> pastB = Expect::step(*clock, std::chrono::milliseconds(20));
             co_await pastB;
             co_await second;
             Expect::equal(probe.startOrder(), QStringList{"A", "B"}, QStringLiteral("start order"));
             Expect::equal(probe.maxActiveCountValue(), 1, QStringLiteral("peak of running work"));
             Expect::equal(limiter.activeCount(), 0, QStringLiteral("permits held at the end"));
         }},
        {QStringLiteral("testCancelledWaiterNeverStarts"),
         []() -> QCoro::Task<> {
             FIFOPermitLimiter limiter(1);
             PermitProbe probe;
             // The gate makes A keep the one permit while B and C line up behind it.
             probe.script(QStringLiteral("A"), {ProbeOutcomes::GatedSuccess{}});
             // Only B is given this token, so cancelling it must leave C's place in line alone.
             CancellationToken leave;
             QCoro::Task<> holder = probe.runUnderPermit(limiter, QStringLiteral("A"));
             QCoro::Task<> leaving = probe.runUnderPermit(limiter, QStringLiteral("B"), leave);
             QCoro::Task<> next = probe.runUnderPermit(limiter, QStringLiteral("C"));
             // A's gate is still closed here, so B is cancelled as a waiter and not as running
             // work.
             leave.cancel();
             bool cancelled = false;
             // Leaving by exception is the expected path. The await comes before A is released, so
             // it also shows that a cancelled waiter needs no permit to get out; otherwise the
             // case would stall here.
             try {
                 co_await leaving;
             } catch (const CancelledError &) {
                 cancelled = true;
             }
             Expect::that(cancelled, QStringLiteral("the cancelled waiter did not leave with CancelledError"));
             probe.releaseGate(QStringLiteral("A"));
             co_await holder;
             // C finishing shows that the freed permit went past the place B had left.
             co_await next;
             Expect::equal(probe.startOrder(), QStringList{"A", "C"}, QStringLiteral("start order"));
             Expect::equal(limiter.activeCount(), 0, QStringLiteral("permits held at the end"));
         }},
    };
}

// The real upload service over real files, its cloud resolver played by the resolver probe.
std::vector<TestCase> GCSFileUploadServiceTests()
{
    using GCSFileUploadServiceTests::ResolverProbe;
    return {
        {QStringLiteral("testFailedFirstAttemptIsRetriedOnce"),
         []() -> QCoro::Task<> {
             // One scripted upload: `outcomes` holds one entry per attempt, in order, and
             // `uploaded` says whether the last of them succeeds.
             struct Row {
                 const char *name;
                 QList<ProbeOutcome> outcomes;
                 bool uploaded;
             };
             static const std::vector<Row> rows{
                 {"one failure then success", {ProbeOutcomes::Failure{QStringLiteral("bucket unavailable"), 0}}, true},
                 {"two failures",
                  {ProbeOutcomes::Failure{QStringLiteral("bucket unavailable"), 0},
                   ProbeOutcomes::Failure{QStringLiteral("bucket still unavailable"), 0}},
                  false},
             };
             for (const Row &row : rows) {
                 // Folder, probe and service are made anew for each row, so attempt counts start
                 // from zero and nothing uploaded for one row can serve the next.
                 QTemporaryDir folder;
                 ResolverProbe probe;
                 const QByteArray bytes = QByteArray(row.name).repeated(4096);
                 const AssetModel asset = uploadSuiteAsset(folder, QStringLiteral("still.png"), bytes);
                 probe.script(QStringLiteral("still.png"), row.outcomes);
                 // One asset never uses up four permits, so the limiter holds nothing back and the
                 // attempts depend on the script alone.
                 const auto service = GCSFileUploadService::create(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                                   std::make_shared<FIFOPermitLimiter>(4), probe.resolver());
                 QString failure;
                 QList<AssetModel> uploaded;
                 try {
                     auto uploading = service->awaitUris({asset}, {});
                     uploaded = co_await uploading;
                 } catch (const HarnessError &error) {
                     // The row with two failures ends up here. Should the other row do so as well,
                     // `uploaded` stays empty and its size check reports it.
                     failure = error.description();
                 }
                 const QString what = QString::fromLatin1(row.name) + QStringLiteral(": ");
                 // Both rows stop at two attempts for different reasons: the first because the
                 // retry succeeds, the second because a failed retry is not followed by a third
                 // try.
                 Expect::equal(probe.attempts(QStringLiteral("still.png")), 2, what + QStringLiteral("attempts"));
                 Expect::equal(probe.startOrder(), QStringList{"still.png#1", "still.png#2"}, what + QStringLiteral("start order"));
                 if (row.uploaded) {
                     Expect::equal(uploaded.size(), 1, what + QStringLiteral("assets returned"));
                     Expect::equal(uploaded.first().gcsUri.value_or(QString()), ResolverProbe::cloudURIFor(uploadSuiteMD5(bytes)),
                                   what + QStringLiteral("cloud URI"));
                 } else {
                     // The error handed on is that of the last attempt; the first one's "bucket
                     // unavailable" must not come through.
                     Expect::equal(failure, QStringLiteral("bucket still unavailable"), what + QStringLiteral("failure"));
                 }
             }
         }},
        {QStringLiteral("testPermitsBoundResolverCallsAndEqualContentSharesOne"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const auto clock = std::make_shared<ManualClock>();
             ResolverProbe probe(clock);
             // These bytes go into both b.png and c.png, while a.png gets its own, so three files
             // hold two distinct contents.
             const QByteArray shared = QByteArray("same pixels").repeated(2048);
             const AssetModel first = uploadSuiteAsset(folder, QStringLiteral("a.png"), QByteArray("first").repeated(2048));
             const AssetModel copyOne = uploadSuiteAsset(folder, QStringLiteral("b.png"), shared);
             const AssetModel copyTwo = uploadSuiteAsset(folder, QStringLiteral("c.png"), shared);
             // Nothing is scripted for c.png, because no resolver call is expected for it.
             probe.script(QStringLiteral("a.png"), {ProbeOutcomes::GatedSuccess{}});
             probe.script(QStringLiteral("b.png"), {ProbeOutcomes::Success{20}});
             const auto permits = std::make_shared<FIFOPermitLimiter>(1);
             const auto service = GCSFileUploadService::create(QUrl(QStringLiteral("http://127.0.0.1:9")), permits,
                                                               probe.resolver());
             // Left running without an await until the end, so the case can look at the uploads
             // while they are in flight.
             QCoro::Task<QList<AssetModel>> batch = service->awaitUris({first, copyOne, copyTwo}, {});
             QCoro::Task<> startOfA = expectStarted(probe, QStringLiteral("a.png#1"));
             co_await startOfA;
             // b has come to the one permit, which a holds.
             QCoro::Task<bool> queued = HostedAssetsViewHarness::waitUntil([&] { return permits->queuedCount() > 0; });
             co_await queued;
             // This tells something only while a.png holds the permit, so it has to come before
             // the gate is released.
             Expect::that(!probe.hasStarted(QStringLiteral("b.png#1")), QStringLiteral("a second upload ran without a permit"));
             probe.releaseGate(QStringLiteral("a.png#1"));
             // b's call stays in flight, with its copy waiting on it, until the clock passes its delay.
             QCoro::Task<> startOfB = expectStarted(probe, QStringLiteral("b.png#1"));
             co_await startOfB;
             // Matches the delay scripted for b.png; without this step its call would not finish
             // and the batch could not either.
             QCoro::Task<> pastB = Expect::step(*clock, std::chrono::milliseconds(20));
             co_await pastB;
             const QList<AssetModel> uploaded = co_await batch;
             // Three assets lead to two calls, and the missing third one is the equal copy.
             Expect::equal(probe.startOrder(), QStringList{"a.png#1", "b.png#1"}, QStringLiteral("resolver calls"));
             Expect::equal(probe.maxActiveCountValue(), 1, QStringLiteral("resolver calls at once"));
             Expect::equal(probe.resolverCallCount(QStringLiteral("c.png")), 0, QStringLiteral("calls for the equal copy"));
             // The checks below index the result and rely on it keeping the input order: 1 is
             // b.png and 2 is c.png.
             Expect::equal(uploaded.size(), 3, QStringLiteral("assets returned"));
             // The fallbacks differ on purpose: if both URIs were missing, an empty string would
             // be compared with "none" and fail, where equal fallbacks would let the check pass.
             Expect::equal(uploaded[2].gcsUri.value_or(QString()), uploaded[1].gcsUri.value_or(QStringLiteral("none")),
                           QStringLiteral("the copy's URI"));
             Expect::equal(uploaded[1].gcsUri.value_or(QString()), ResolverProbe::cloudURIFor(uploadSuiteMD5(shared)),
                           QStringLiteral("the shared URI"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
