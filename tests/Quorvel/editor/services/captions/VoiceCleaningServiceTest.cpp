/*
 * Runs VoiceCleaningService against a loopback FakeMediaBackend that plays the cleaner and the
 * download, and reads back what was sent. The tests go from the parts to the whole: the remote
 * address found for an asset, the request body and the file name, and then cleanVoice from its
 * first progress text to the clip that points at the new asset. The project model and the source
 * folder come from AssetLifecycleFixture. The cleaning replies are set with answerCleaning before
 * a cleaning starts.
 */
#include "Quorvel/editor/services/captions/VoiceCleaningService.h"

#include "Quorvel/editor/services/asset-ingest/AssetPipelineService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "tests/Quorvel/editor/project-view-model/AssetLifecycleTestKit.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
using testing::runTask;
using CleanCase = VoiceCleaningService::VoiceCleanError::Case;

// Each call makes a new key, so two assets on the same file are still different assets. Without a
// gcsUri the file's own address is all that the service has to go by.
AssetModel voiceAsset(const QUrl &file, std::optional<QString> gcsUri, AssetModelType type = AssetModelType::audio)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = file;
    fields.type = type;
    fields.gcsUri = std::move(gcsUri);
    return AssetModel::make(fields);
}

class VoiceCleaningTest : public testing::AssetLifecycleFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the tests build on its project, model and folders.
        AssetLifecycleFixture::SetUp();
        const QUrl base(backend.baseURL());
        // All base addresses are the same loopback server, so every call, whichever service makes
        // it, ends up in one record of requests.
        api = std::make_shared<BackendAPIService>(base, base, base, [] { return std::optional<QString>(QStringLiteral("tok")); });
        service = std::make_unique<VoiceCleaningService>(api, base, [] { return std::optional<QString>(QStringLiteral("tok")); });
    }
    // Cleanvoice's answer names `download`; the download route answers with `status` and `body`.
    void answerCleaning(const QString &download, int status, QByteArray body)
    {
        // Captured by value, because the responder runs long after this method has returned.
        backend.setResponder([download, status, body](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path == u"/audio/voice-clean")
                return FakeMediaBackend::cleanvoiceAnswer(download);
            // The path is compared without its query, so a download address with a signature
            // behind it still matches. Any status but 200 is sent as an HTML page, the way a
            // server reports an error.
            if (request.path == u"/files/clean.wav")
                return FakeMediaBackend::Reply{status, body, status == 200 ? "audio/wav" : "text/html"};
            if (request.path == u"/assets/preprocess")
                return FakeMediaBackend::audioAnalysis(request);
            return std::nullopt;
        });
    }
    QUrl resolve(const AssetModel &asset) { return runTask(service->resolveRemoteURL(asset)); }
    std::optional<VoiceCleaningService::VoiceCleanError> resolveFailure(const AssetModel &asset)
    {
        return testing::taskError<VoiceCleaningService::VoiceCleanError>(service->resolveRemoteURL(asset));
    }

    std::shared_ptr<BackendAPIService> api;
    std::unique_ptr<VoiceCleaningService> service;
};

TEST_F(VoiceCleaningTest, RemoteAddressesCleanvoiceCanRead)
{
    const QUrl local = QUrl::fromLocalFile(source(QStringLiteral("voice.wav")));
    // An https copy is handed on as it is, and it wins over the local file.
    EXPECT_EQ(resolve(voiceAsset(local, QStringLiteral("https://cdn.example/v.wav"))), QUrl(QStringLiteral("https://cdn.example/v.wav")));
    EXPECT_TRUE(backend.requests(QStringLiteral("/gcs/signed-url")).isEmpty()) << "no signature for an https copy";
    // With no copy in storage, a file address that is already https serves as the remote one.
    EXPECT_EQ(resolve(voiceAsset(QUrl(QStringLiteral("https://host/file.wav")), std::nullopt)), QUrl(QStringLiteral("https://host/file.wav")));

    const QUrl signedURL = resolve(voiceAsset(local, QStringLiteral("gs://media/projects/p1/voice.wav")));
    EXPECT_TRUE(signedURL.toString().startsWith(backend.baseURL() + QStringLiteral("/storage/"))) << signedURL.toString().toStdString();
    const QList<FakeMediaBackend::Request> signing = backend.requests(QStringLiteral("/gcs/signed-url"));
    ASSERT_EQ(signing.size(), 1);
    const nlohmann::json request = nlohmann::json::parse(signing[0].body.toStdString());
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["object_path"], "projects/p1/voice.wav");
    // The bucket's name is not sent on; the key may be absent or null, and both count as leaving
    // the choice to the server.
    EXPECT_TRUE(!request.contains("bucket") || request["bucket"].is_null());

    struct Row {
        const char *name;
        AssetModel asset;
        CleanCase expected;
        QString description;
    };
    const Row rows[] = {
        {"a bucket without an object", voiceAsset(local, QStringLiteral("gs://media")), CleanCase::failedToGetSignedURL,
         QStringLiteral("Failed to get signed URL for GCS object: Invalid gs:// URI format: gs://media")},
        {"the prefix in capitals", voiceAsset(local, QStringLiteral("GS://media/a.wav")), CleanCase::missingRemoteURL, {}},
        {"only a local file", voiceAsset(local, std::nullopt), CleanCase::missingRemoteURL,
         QStringLiteral("Unable to find a remote URL for asset voice.wav. Upload to cloud storage first.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = resolveFailure(row.asset);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), row.expected);
        if (!row.description.isEmpty()) {
            EXPECT_EQ(error->description(), row.description);
        }
    }
}

TEST_F(VoiceCleaningTest, TheRequestAndTheCleanedFileName)
{
    answerCleaning(QStringLiteral("https://x/y"), 200, {});
    const QUrl local = QUrl::fromLocalFile(source(QStringLiteral("clip.mov")));
    runTask(service->requestCleaning(voiceAsset(local, QStringLiteral("https://cdn/v.mov"), AssetModelType::video), std::nullopt,
                                     true, std::nullopt, std::nullopt));
    runTask(service->requestCleaning(voiceAsset(local, QStringLiteral("https://cdn/v.wav")), std::nullopt, true, std::nullopt, std::nullopt));
    const QList<FakeMediaBackend::Request> sent = backend.requests(QStringLiteral("/audio/voice-clean"));
    ASSERT_EQ(sent.size(), 2);
    // The whole object is compared, so an option that was not given must be left out and not sent
    // as null. The "video" key comes from the asset's type.
    EXPECT_EQ(nlohmann::json::parse(sent[0].body.toStdString()),
              nlohmann::json({{"file_url", "https://cdn/v.mov"}, {"wait_for_result", true}, {"video", true}}));
    // For an audio asset the "video" key is missing altogether; it is not sent as false.
    EXPECT_EQ(nlohmann::json::parse(sent[1].body.toStdString()),
              nlohmann::json({{"file_url", "https://cdn/v.wav"}, {"wait_for_result", true}}));

    // The name is the display name's base, "_cleaned." and a suffix. The suffix comes from the
    // download's path without the query, so "result.mp3?sig=1" gives mp3. If the path has none,
    // the display name's own is used, and if that has none either, the dot stays with nothing
    // after it. A slash in the name becomes an underscore, which keeps the name a single file.
    const std::tuple<const char *, const char *, const char *> names[] = {
        {"interview.wav", "https://h/result.mp3?sig=1", "interview_cleaned.mp3"},
        {"interview.wav", "https://h/download", "interview_cleaned.wav"},
        {"take", "https://h/download", "take_cleaned."},
        {"a/b.wav", "https://h/c.wav", "a_b_cleaned.wav"},
    };
    for (const auto &[display, download, expected] : names)
        EXPECT_EQ(VoiceCleaningService::cleanedFileName(QString::fromUtf8(display), QUrl(QString::fromUtf8(download))),
                  QString::fromUtf8(expected));
}

TEST_F(VoiceCleaningTest, ACleaningWhoseDownloadIsAnErrorPageFailsAndImportsNothing)
{
    const AssetModel asset = voiceAsset(QUrl::fromLocalFile(source(QStringLiteral("voice.wav"))), QStringLiteral("https://cdn.example/voice.wav"));
    // The cleaner itself succeeds here; only the fetch of its result fails. The query is there so
    // that the message can be searched for it below.
    answerCleaning(backend.baseURL() + QStringLiteral("/files/clean.wav?signature=secret"), 404, "<html>Not Found</html>");
    QStringList progress;
    EditorStore store;
    try {
        runTask(service->cleanVoice(asset, QUuid::createUuid(), model, &store, [&](const QString &text) { progress.append(text); }));
        // Reached only when cleanVoice returns without an error.
        ADD_FAILURE() << "cleaned";
    } catch (const AssetPipelineError &error) {
        // The error comes from the asset pipeline, which does the download, and passes through as
        // its own type and not as a VoiceCleanError.
        EXPECT_EQ(error.kind(), AssetPipelineError::Kind::downloadFailed);
        EXPECT_FALSE(error.description().contains(QStringLiteral("secret"))) << "the signature stays out of the message";
    }
    // The texts stop at the step that failed; the import is never announced.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Verifying upload..."), QStringLiteral("Cleaning voice..."),
                                     QStringLiteral("Downloading cleaned audio...")}));
    EXPECT_TRUE(projectAssets().isEmpty());

    // A file address counts as no download address, so the cleaning ends with the message for an
    // answer that has none. The status and body given here play no part.
    answerCleaning(QStringLiteral("file:///etc/passwd"), 200, {});
    const auto refused = testing::taskError<VoiceCleaningService::VoiceCleanError>(
        service->cleanVoice(asset, QUuid::createUuid(), model, &store));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), QStringLiteral("No download URL returned from Cleanvoice"));
}

TEST_F(VoiceCleaningTest, TheCleanedVoiceIsAdmittedAndTheClipPointsAtIt)
{
    // A real tone, as long as the clip below, because the cleaned file goes through a true import.
    const QString original = testing::makeToneFile(sources.filePath(QStringLiteral("voice.wav")), 1);
    const AssetModel asset = voiceAsset(QUrl::fromLocalFile(original), QStringLiteral("https://cdn.example/voice.wav"));
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::audio;
    clip.trackName = QStringLiteral("Voice");
    clip.duration = 1;
    clip.assetKey = asset.assetKey;
    // A copy of the fixture's project gets the asset and a track with the clip, and then takes its
    // place in the model.
    Project opened = openProject;
    opened.draft.timeline.assets = {asset};
    opened.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Voice"), 0,
                                                        std::nullopt, {clip})};
    model->setCurrentProject(opened);
    EditorStore store;
    model->attachEditorStore(&store);
    // The store needs the clip as well as the project does, since the test looks the clip up there
    // by its id after the cleaning.
    store.loading().load({clip}, std::nullopt, {}, {}, true);

    // The cleaner returns the original's bytes, so the imported file can be compared with a known
    // one.
    answerCleaning(backend.baseURL() + QStringLiteral("/files/clean.wav"), 200, quorvel::testing::fileBytes(original));
    QStringList progress;
    runTask(service->cleanVoice(asset, clip.id, model, &store, [&](const QString &text) { progress.append(text); }));
    // The three texts of the failed cleaning above and one more for the import.
    EXPECT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.last(), QStringLiteral("Importing cleaned asset..."));

    const QList<AssetModel> assets = projectAssets();
    ASSERT_EQ(assets.size(), 2) << "the asset the clip used stays";
    // The order of the assets is not relied on; the new one is the one whose key differs.
    const AssetModel cleaned = assets[0].assetKey == asset.assetKey ? assets[1] : assets[0];
    // "voice" from the asset's name, and wav from the download's path.
    EXPECT_EQ(cleaned.displayFileName(), QStringLiteral("voice_cleaned.wav"));
    EXPECT_EQ(quorvel::testing::fileBytes(cleaned.filePath()), quorvel::testing::fileBytes(original));
    const std::optional<SegmentModel> pointed = store.segment(clip.id);
    ASSERT_TRUE(pointed);
    EXPECT_EQ(pointed->assetKey, cleaned.assetKey);
    // The change of asset must land in the undo history, as its latest entry, so that the user can
    // take it back.
    ASSERT_FALSE(store.history().editorHistory().undoStack().isEmpty());
    EXPECT_EQ(store.history().editorHistory().undoStack().last().label, QStringLiteral("Update Asset"));
    // The store is local and goes before the fixture's model does, so the model has to let go of
    // it here.
    model->attachEditorStore(nullptr);
}

} // namespace
} // namespace quorvel
