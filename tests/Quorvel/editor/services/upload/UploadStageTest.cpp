/*
 * Drives the upload pipeline with a real upload service and a real asset cache, while a lambda
 * plays the storage and a loopback backend answers the cache lookups. Content is identified
 * throughout by its MD5: the cache record, the upload key and the stored address all derive from
 * it. A test scripts the backend and marks failing contents first, then builds a pipeline and runs
 * one task to its end. Afterwards it compares the returned assets, the recorded upload keys and,
 * in some tests, the reported progress.
 */
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/fakes/FakeMediaBackend.h"

#include "UploadTestSupport.h"

#include <QCryptographicHash>

#include <stdexcept>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using testing::FakeMediaBackend;
using testing::runTask;

// Lowercase hex, because the result is compared as text with the keys the upload service hands to
// the resolver.
QString md5OfBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The real upload service over a storage resolver that names the copy after the content and
// fails for the contents the test marks; the real asset cache asks the loopback backend.
class UploadStageTest : public testing::UploadFixture {
protected:
    std::shared_ptr<GCSFileUploadService> uploadService()
    {
        return GCSFileUploadService::create(
            QUrl(QStringLiteral("http://127.0.0.1:9")), std::make_shared<FIFOPermitLimiter>(24),
            [this](CloudUploadRequest request) -> QCoro::Task<CloudUploadResolvedMedia> {
                // Recorded before the failure check, so failed calls count too; the retry test
                // relies on this to count attempts.
                uploadedKeys.append(request.uploadKey);
                // The lambda is a coroutine, so the exception is stored in the task and surfaces
                // where the task is awaited, not at the call.
                if (failingKeys.contains(request.uploadKey))
                    throw std::runtime_error("storage unavailable");
                co_return testing::storedCopyOf(request.uploadKey);
            });
    }
    Pipeline pipeline(bool withService = true)
    {
        // Each call builds a new service and cache, so what carries over between two pipelines in
        // a test is the fixture's own records and the backend.
        return Pipeline(Pipeline::Services{withService ? uploadService() : nullptr,
                                           std::make_shared<AssetCacheService>(QUrl(backend.baseURL())),
                                           {}, {}, {}, 0.0, std::nullopt});
    }
    // Hides the base fixture's image(), which draws a real picture. Here the file holds exactly
    // the given bytes, so a test can work out its MD5 beforehand.
    AssetModel image(const QString &name, const QByteArray &bytes)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::image;
        fields.fileURL = QUrl::fromLocalFile(source(name, bytes));
        return AssetModel::make(fields);
    }
    void cacheKnows(const QString &md5)
    {
        backend.setResponder([md5](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path != QStringLiteral("/api/asset-cache/lookup"))
                return std::nullopt;
            // arg() fills each %1, so the record's key, its content_md5 and the address carry the
            // same hash. The address is padded with spaces, and the test expects it back trimmed.
            return FakeMediaBackend::json(
                200, QStringLiteral(R"({"records": {"%1": {"content_md5": "%1", "gcs_uri": " gs://cache/%1 ",)"
                                    R"( "mime_type": "image/webp", "contains_face": true}}})")
                         .arg(md5)
                         .toUtf8());
        });
    }
    void cacheFails()
    {
        backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(404, "gone"); });
    }

    FakeMediaBackend backend;
    QStringList uploadedKeys;
    // Holds content MD5s, not file names, and is read at each resolver call, so a test may mark
    // content at any time before the upload runs.
    QSet<QString> failingKeys;
};

TEST_F(UploadStageTest, ContentTheCacheKnowsIsNotUploadedAgain)
{
    const AssetModel known = image(QStringLiteral("known.png"), "known");
    cacheKnows(md5OfBytes("known"));
    const AssetModel uploaded = runTask(pipeline().runUploadStage(known, Pipeline::UploadFlow::user, {}, {}, {}));
    EXPECT_EQ(uploaded.gcsUri, QStringLiteral("gs://cache/") + md5OfBytes("known"));
    EXPECT_EQ(uploaded.mimeType, QStringLiteral("image/webp"));
    EXPECT_EQ(uploaded.containsFace, true);
    EXPECT_TRUE(uploadedKeys.isEmpty());
}

TEST_F(UploadStageTest, AFailedCacheLookupUploadsAsIfNothingWereCached)
{
    cacheFails();
    const AssetModel fresh = image(QStringLiteral("fresh.png"), "fresh");
    QList<double> progress;
    const AssetModel uploaded = runTask(pipeline().runUploadStage(
        fresh, Pipeline::UploadFlow::user, [&](double fraction) { progress.append(fraction); }, {}, {}));
    EXPECT_EQ(uploaded.gcsUri, QStringLiteral("gs://bucket/") + md5OfBytes("fresh"));
    // A single entry shows that the failed lookup cost no additional upload.
    EXPECT_EQ(uploadedKeys, QStringList{md5OfBytes("fresh")});
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
}

TEST_F(UploadStageTest, AFailingUploadIsRetriedByFlowAndShouldRetry)
{
    cacheFails();
    const AssetModel broken = image(QStringLiteral("broken.png"), "broken");
    failingKeys.insert(md5OfBytes("broken"));
    const Pipeline::ShouldRetry never = [](QList<AssetModel>) -> QCoro::Task<bool> { co_return false; };
    // The upload service makes one retry of its own per attempt.
    EXPECT_THROW(runTask(pipeline().runUploadStage(broken, Pipeline::UploadFlow::user, {}, never, {})), std::exception);
    // ShouldRetry refuses, so there is one attempt: the first call plus the service's own retry
    // give 2.
    EXPECT_EQ(uploadedKeys.size(), 2);
    uploadedKeys.clear();
    EXPECT_THROW(runTask(pipeline().runUploadStage(broken, Pipeline::UploadFlow::user, {}, {}, {})), std::exception);
    // With no ShouldRetry given, the user flow makes a second attempt: 2 attempts of 2 calls each
    // give 4.
    EXPECT_EQ(uploadedKeys.size(), 4);
}

TEST_F(UploadStageTest, UploadToGCSWithNothingPendingOrNothingGiven)
{
    CancellationToken cancelled;
    cancelled.cancel();
    // An empty list returns before either the absent service or the cancelled token matters.
    EXPECT_TRUE(runTask(pipeline(false).uploadToGCS({}, false, {}, cancelled)).isEmpty());

    AssetModel copied = image(QStringLiteral("copied.png"), "copied");
    // An asset that already has a storage address is not pending: it comes back unchanged, and
    // progress still runs from 0 to 1.
    copied.gcsUri = QStringLiteral("gs://bucket/copied");
    QList<double> progress;
    const QList<AssetModel> same =
        runTask(pipeline().uploadToGCS({copied}, false, [&](double fraction) { progress.append(fraction); }, {}));
    EXPECT_EQ(same.first().gcsUri, copied.gcsUri);
    EXPECT_EQ(progress, (QList<double>{0.0, 1.0}));
    EXPECT_TRUE(uploadedKeys.isEmpty());
    try {
        // The same asset without a service throws although nothing is pending, so the service
        // check has to come before the pending check.
        runTask(pipeline(false).uploadToGCS({copied}, false, {}, {}));
        ADD_FAILURE() << "uploaded without a service";
    } catch (const IngestionError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Asset upload is unavailable. Please retry."));
    }
}

TEST_F(UploadStageTest, PartialFailuresReturnEveryAssetInInputOrder)
{
    const AssetModel broken = image(QStringLiteral("broken.png"), "broken");
    const AssetModel fine = image(QStringLiteral("fine.png"), "fine");
    // The failing asset stands first, so a result that dropped failures or listed successes first
    // would be noticed.
    failingKeys.insert(md5OfBytes("broken"));
    QList<double> progress;
    const QList<AssetModel> results = runTask(
        pipeline().uploadToGCS({broken, fine}, true, [&](double fraction) { progress.append(fraction); }, {}));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].assetKey, broken.assetKey);
    EXPECT_FALSE(results[0].hasGCSURI());
    EXPECT_EQ(results[1].gcsUri, QStringLiteral("gs://bucket/") + md5OfBytes("fine"));
    // A failed asset counts as finished: with two assets each adds 0.5, whichever way it ends.
    EXPECT_EQ(progress, (QList<double>{0.0, 0.5, 1.0}));
}

} // namespace
} // namespace quorvel
