/*
 * Checks which of two workers the preprocessing router hands an asset to, and what the merged
 * results hold. A fixture wires the real router to two scripted doubles that record what they
 * receive and answer with fixed values. A case builds asset records, awaits preprocess() over
 * them, then compares the doubles' records and the returned results. The boolean given to
 * preprocess() decides whether a name is suggested: false in the first case, true in the second.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/doubles/ScriptedBackend.h"
#include "Quorvel/editor/harness/doubles/ScriptedClientVideoPreprocessor.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingService.h"
#include "platform/foundation/UuidText.h"

#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// Sets a fresh key, a path inside the folder, a cloud URI and a digest. Nothing is written at that
// path and no mimetype is set here; the first case relies on the missing mimetype for its tone
// asset.
AssetModel routedAsset(const QTemporaryDir &folder, const QString &name, AssetModelType type)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(folder.filePath(name));
    fields.type = type;
    fields.gcsUri = QStringLiteral("gs://quorvel-tests/") + name;
    fields.workspaceContentMD5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    return AssetModel::make(fields);
}

struct RouterFixture {
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<ScriptedClientVideoPreprocessor> videos = std::make_shared<ScriptedClientVideoPreprocessor>(
        QStringLiteral("A dog runs along the beach."),
        QList<ClientKeyframe>{{0.5, {}, QByteArray("jpeg-0"), 64, 36}, {1.5, {}, QByteArray("jpeg-1"), 64, 36}});
    // Members are initialised in declaration order, so the router must stay below the two doubles
    // it is built from. The fixture keeps its own pointers to them, through which a case reads
    // their counters after the call.
    AssetPreprocessingService router{backend, videos};
};

} // namespace

// The preprocessing router over a scripted backend and video analysis: videos are analysed on
// this machine and only named by the backend, everything else goes to the backend in one call.
std::vector<TestCase> AssetPreprocessingRouterTests()
{
    return {
        {QStringLiteral("testVideosAreAnalysedHereAndOtherAssetsByTheBackend"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             RouterFixture fixture;
             const AssetModel clip = routedAsset(folder, QStringLiteral("clip.mp4"), AssetModelType::video);
             const AssetModel still = routedAsset(folder, QStringLiteral("beach.png"), AssetModelType::image);
             const AssetModel tone = routedAsset(folder, QStringLiteral("tone.wav"), AssetModelType::audio);

             // The video sits between the other two, so the check on the backend's keys also shows
             // that taking it out leaves still and tone in their given order.
             QCoro::Task<QList<AssetPreprocessingResult>> routing = fixture.router.preprocess({still, clip, tone}, false);
             const QList<AssetPreprocessingResult> results = co_await std::move(routing);

             Expect::equal(fixture.backend->preprocessedAssetKeys, (QList<QUuid>{still.assetKey, tone.assetKey}),
                           QStringLiteral("assets the backend analysed"));
             Expect::equal(fixture.videos->receivedProxyPaths(), QStringList{clip.filePath()},
                           QStringLiteral("videos analysed here"));
             Expect::equal(fixture.backend->suggestFilenameCallCount, 1, QStringLiteral("name suggestions"));
             Expect::equal(results.size(), 3, QStringLiteral("results"));
             // Finds a result by the asset's key text, so the checks do not depend on the order of
             // the results. An asset without a result throws, rather than yielding an empty one.
             const auto resultOf = [&](const AssetModel &asset) {
                 for (const AssetPreprocessingResult &result : results)
                     if (result.assetKey == uuidText(asset.assetKey))
                         return result;
                 throw std::runtime_error("an asset got no result");
             };
             const AssetPreprocessingResult video = resultOf(clip);
             Expect::equal(video.name, QStringLiteral("renamed_clip.mp4"), QStringLiteral("video name"));
             Expect::equal(video.summary.value_or(QString()), QStringLiteral("A dog runs along the beach."),
                           QStringLiteral("video summary"));
             Expect::equal(video.keyframes.value_or(QList<AssetKeyframe>{}).size(), 2, QStringLiteral("video keyframes"));
             Expect::equal(resultOf(still).summary.value_or(QString()), QStringLiteral("scripted backend summary"),
                           QStringLiteral("picture summary"));
             Expect::equal(resultOf(tone).mimetype, QStringLiteral("application/octet-stream"),
                           QStringLiteral("type of an asset without one"));
         }},
        {QStringLiteral("testASkippedSuggestionKeepsTheVideosName"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             RouterFixture fixture;
             const AssetModel clip = routedAsset(folder, QStringLiteral("holiday.mov"), AssetModelType::video);
             QCoro::Task<QList<AssetPreprocessingResult>> routing = fixture.router.preprocess({clip}, true);
             const QList<AssetPreprocessingResult> results = co_await std::move(routing);
             Expect::equal(fixture.backend->suggestFilenameCallCount, 0, QStringLiteral("name suggestions"));
             // value(0) gives a default-built result for an empty list, so a lost video shows up
             // as a wrong name and not as an index out of range.
             Expect::equal(results.value(0).name, QStringLiteral("holiday.mov"), QStringLiteral("video name"));
             Expect::that(fixture.backend->preprocessedAssetKeys.isEmpty(), QStringLiteral("a video went to the backend"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
