/*
 * Exercises the service doubles that editor suites use in place of cloud sync, upload and
 * preprocessing. The sync double answers at once or throws a scripted error, after noting the
 * branch it was given. The gated doubles hold a call until the test releases it, so a test can fix
 * the order in which concurrent calls finish. Calls that wait run as coroutines in a TaskScope and
 * report through captured locals, which makes declaration order matter: the scope has to go before
 * whatever its coroutines write to.
 */
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"

#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "platform/foundation/CancelledError.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::runTask;

TEST(ServiceFakesTest, CloudSyncRecordsBranchesBeforeItsScriptedErrors)
{
    FakeCloudProjectSyncService sync;
    sync.syncCloudProjectID = QStringLiteral("P");
    const Project project = Project::newEmpty(QStringLiteral("CopyProject-Sync"));
    const CloudProjectSyncOutcome pushed = runTask(sync.push(project, QStringLiteral("B")));
    EXPECT_EQ(pushed.cloudProjectId, QStringLiteral("P"));
    EXPECT_EQ(pushed.branch, QStringLiteral("B"));
    EXPECT_FALSE(pushed.noChanges);
    EXPECT_EQ(pushed.operation, QStringLiteral("push"));
    EXPECT_TRUE(pushed.lakectlStdout.isEmpty() && pushed.lakectlStderr.isEmpty() && !pushed.plainText);
    EXPECT_EQ(sync.syncBranches, QStringList{QStringLiteral("B")});

    bool hookCalled = false;
    sync.bootstrapHook = [&](const Project &) { hookCalled = true; };
    // The hook is already installed when the error is set, so an implementation running the hook
    // first would flip hookCalled. The branch is still recorded for the refused call.
    sync.bootstrapError = std::make_exception_ptr(std::runtime_error("bootstrap refused"));
    EXPECT_THROW(runTask(sync.bootstrap(project, QStringLiteral("main"))), std::runtime_error);
    EXPECT_FALSE(hookCalled) << "the hook never runs after the scripted error";
    EXPECT_EQ(sync.bootstrapBranches, QStringList{QStringLiteral("main")});
    // Clearing the error lets the same call through. The single-entry check on bootstrapBranches
    // has to come before this, since the call is made again here.
    sync.bootstrapError = nullptr;
    EXPECT_EQ(runTask(sync.bootstrap(project, QStringLiteral("main"))).operation, QStringLiteral("cloud_bootstrap"));
    EXPECT_TRUE(hookCalled);

    sync.statusNoChanges = true;
    EXPECT_TRUE(runTask(sync.status(project, QStringLiteral("main"))).noChanges);
    sync.restoreError = std::make_exception_ptr(std::runtime_error("restore refused"));
    EXPECT_THROW(runTask(sync.restore(project, QStringLiteral("safety"))), std::runtime_error);
    EXPECT_EQ(sync.restoreBranches, QStringList{QStringLiteral("safety")});
    sync.pullError = std::make_exception_ptr(std::runtime_error("pull refused"));
    EXPECT_THROW(runTask(sync.pull(project, QStringLiteral("main"))), std::runtime_error);
    EXPECT_EQ(sync.pullBranches, QStringList{QStringLiteral("main")});
    // The call names no force argument, so this pins the default to false, recorded even though
    // the pull throws.
    EXPECT_EQ(sync.pullForceFlags, QList<bool>{false});
}

// Waits on its own scope, so destroying it ends whatever it still waits for.
struct GatedCalls {
    QStringList finished;
    // Members are destroyed in reverse order, so the scope ends its coroutines while the list they
    // append to still exists.
    TaskScope tasks; // last
};

TEST(ServiceFakesTest, GatesReleaseTheirCallsInTheOrderTheSuiteChooses)
{
    AssetModel fields;
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));
    fields.type = AssetModelType::image;
    fields.assetKey = QUuid::createUuid();
    const AssetModel a = AssetModel::make(fields);
    fields.assetKey = QUuid::createUuid();
    const AssetModel b = AssetModel::make(fields);

    GatedUploadService upload(testCloudURI);
    GatedPreprocessingService preprocessing;
    // Declared after both services and the assets, so that an early return from a failed ASSERT
    // ends the waiting coroutines before the things they refer to are destroyed.
    GatedCalls calls;
    for (const AssetModel *asset : {&a, &b}) {
        calls.tasks.start([&, asset]() -> QCoro::Task<> {
            QCoro::Task<QList<AssetModel>> uploading = upload.awaitUris({*asset}, {});
            const QList<AssetModel> copies = co_await uploading;
            calls.finished.append(QStringLiteral("upload ") + copies.value(0).gcsUri.value_or(QString()));
        });
    }
    for (int n = 0; n < 2; ++n) {
        // n is copied because it is read after the wait, when the loop is over and a reference
        // would be left dangling.
        calls.tasks.start([&, n]() -> QCoro::Task<> {
            QCoro::Task<QList<AssetPreprocessingResult>> preprocessing_ = preprocessing.preprocess({a}, false);
            const auto results = co_await preprocessing_;
            calls.finished.append(QStringLiteral("preprocess %1 %2").arg(n + 1).arg(results.value(0).summary.value_or(QString())));
        });
    }
    // No events are processed between starting the calls and this check, so they must reach their
    // gates while being started.
    EXPECT_TRUE(upload.isHeld(a.assetKey) && upload.isHeld(b.assetKey));
    EXPECT_EQ(preprocessing.gates.size(), 2);
    EXPECT_TRUE(calls.finished.isEmpty());

    EXPECT_TRUE(upload.release(b.assetKey));
    // Preprocessing gates are numbered from 1 in call order, so 2 frees the call started with n =
    // 1, which reports itself as "preprocess 2". Uploads are released by asset key instead.
    EXPECT_TRUE(preprocessing.release(2));
    EXPECT_TRUE(upload.release(a.assetKey));
    EXPECT_FALSE(upload.release(a.assetKey)) << "a gate is released once";
    EXPECT_TRUE(preprocessing.release(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.finished.size() == 4; }, 5000));
    // The finishing order must match the release order b, 2, a, 1, not the starting order a, b, 1,
    // 2.
    EXPECT_EQ(calls.finished, (QStringList{QStringLiteral("upload ") + testCloudURI(b.assetKey),
                                           QStringLiteral("preprocess 2 Pipeline test summary"),
                                           QStringLiteral("upload ") + testCloudURI(a.assetKey),
                                           QStringLiteral("preprocess 1 Pipeline test summary")}));
    EXPECT_EQ(upload.completedAssetKeys, (QSet<QUuid>{a.assetKey, b.assetKey}));
    EXPECT_EQ(upload.callCount, 2);
}

// An upload that is not held still counts its call, reports progress once at the end (also for no
// assets) and names a missing MIME type by the file's extension.
TEST(ServiceFakesTest, AnUnheldUploadCountsReportsDoneOnceAndTypesByExtension)
{
    struct Case {
        const char *name;
        const char *file; // none: an empty batch
        std::optional<QString> ownType, expectedType;
    };
    const Case cases[] = {
        {"empty batch", nullptr, std::nullopt, std::nullopt},
        {"type from the extension", "/tmp/take.mov", std::nullopt, QStringLiteral("video/quicktime")},
        {"own type kept", "/tmp/take.mov", QStringLiteral("video/mp4"), QStringLiteral("video/mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With true as the second argument the upload needs no release, so runTask can wait for it
        // directly.
        GatedUploadService upload(testCloudURI, true);
        QList<AssetModel> assets;
        // A null file leaves the batch empty, and the call must still count and report 1.0.
        if (c.file) {
            AssetModel fields;
            fields.fileURL = QUrl::fromLocalFile(QString::fromUtf8(c.file));
            fields.type = AssetModelType::video;
            fields.mimeType = c.ownType;
            fields.assetKey = QUuid::createUuid();
            assets.append(AssetModel::make(fields));
        }
        QList<double> progress;
        const QList<AssetModel> copies = runTask(upload.awaitUris(assets, [&](double f) { progress.append(f); }));
        EXPECT_EQ(progress, QList<double>{1.0});
        EXPECT_EQ(upload.callCount, 1);
        // Has to be an ASSERT: the checks below index the first copy, which a short result would
        // not have.
        ASSERT_EQ(copies.size(), assets.size());
        if (assets.isEmpty())
            continue;
        EXPECT_EQ(copies[0].mimeType, c.expectedType);
        EXPECT_EQ(copies[0].gcsUri, testCloudURI(assets[0].assetKey));
        EXPECT_EQ(upload.callCountByAssetKey.value(assets[0].assetKey), 1);
        EXPECT_TRUE(upload.completedAssetKeys.contains(assets[0].assetKey));
    }
}

TEST(ServiceFakesTest, AGatedServiceDestroyedWhileACallIsHeldEndsTheCall)
{
    auto preprocessing = std::make_unique<GatedPreprocessingService>();
    bool resumedWithResults = false;
    bool cancelled = false;
    // It also comes after the two flags in declaration order, so a coroutine still waiting at the
    // end of the test is ended before the flags it writes to.
    TaskScope caller; // outlives the service
    // A plain pointer keeps the coroutine from depending on the unique_ptr, which reset() empties.
    // It is used only to make the call, before the wait begins.
    GatedPreprocessingService *held = preprocessing.get();
    caller.start([&, held]() -> QCoro::Task<> {
        try {
            QCoro::Task<QList<AssetPreprocessingResult>> waiting = held->preprocess({}, false);
            co_await waiting;
            // Reached only if the wait returns normally; together with the other flag it tells a
            // cancelled call from one answered with an empty list.
            resumedWithResults = true;
        } catch (const CancelledError &) {
            cancelled = true;
        }
    });
    // The call must be waiting before the service goes, otherwise the reset would not test a held
    // call.
    ASSERT_EQ(preprocessing->gates.size(), 1);
    preprocessing.reset();
    // The cancellation may be delivered through the event loop, so events are processed until the
    // flag is set.
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return cancelled; }));
    EXPECT_FALSE(resumedWithResults);
}

} // namespace
} // namespace quorvel
