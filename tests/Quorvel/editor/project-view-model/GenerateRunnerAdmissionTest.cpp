/*
 * Runs generation jobs from request to admitted asset against a scripted loopback backend. A
 * request is taken from the store, the runner posts it, polls for events, downloads the result and
 * hands it to the view model, which adds it to the open project. The store carries each job's
 * state, and a listener on it records the progress values the tests wait for or check. A test sets
 * the backend's script before it starts a job, since the responder decides whether the job
 * finishes, fails or stays open until cancelled.
 */
#include "AssetLifecycleTestKit.h"

#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "Quorvel/editor/services/generate/GenerateJobRunner.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
using testing::processEventsUntil;
using testing::runTask;
using nlohmann::json;

FakeMediaBackend::Reply jsonReply(const json &value)
{
    return FakeMediaBackend::json(200, QByteArray::fromStdString(value.dump()));
}

// A generation against the loopback backend, its result admitted into the fixture's open project.
class GenerateRunnerTest : public testing::AssetLifecycleFixture {
protected:
    // The base class goes first, because the runner needs its backend address and its model.
    void SetUp() override
    {
        AssetLifecycleFixture::SetUp();
        const QUrl base(backend.baseURL());
        // Loaded once for the process. Each store is given its address, so it has to outlive them
        // all.
        static const GenerateToolCatalogLoader catalog(GenerateToolCatalogLoader::loadCatalog(
            testing::sourceDir() + QStringLiteral("/resources/editor/GenerateTools.json")));
        store = std::make_unique<GenerateStore>(std::weak_ptr<GenerateProjectContext>{}, GenerateToolFamily::imageGeneration, &catalog);
        // The family's defaults arrive at the store's first flush.
        EXPECT_TRUE(testing::processEventsUntil([&] { return !store->selectedModeId().isEmpty(); }));
        // Connected after the defaults have arrived. Each change to the jobs adds the last job's
        // progress, so a value may appear more than once and tests ask whether it is contained.
        // The listener writes into the fixture, which is why TearDown destroys the store.
        QObject::connect(store.get(), &GenerateStore::changed, [this](GenerateStore::Field field) {
            if (field == GenerateStore::Field::jobs && !store->jobs().isEmpty())
                seenProgress.append(store->jobs().last().progress);
        });
        api = std::make_shared<BackendAPIService>(base, base, base, [] { return std::optional<QString>(QStringLiteral("tok")); });
        GenerateJobRunner::Options options;
        // A short wait between polls keeps the tests quick, as a finished job needs at least two
        // polls here.
        options.pollInterval = std::chrono::milliseconds(20);
        runner = std::make_unique<GenerateJobRunner>(*store, api, std::weak_ptr<GenerateResultHost>(model), options);
        resultBytes = quorvel::testing::fileBytes(image(QStringLiteral("made.png"), QSize(64, 48), Qt::blue));
    }
    void TearDown() override
    {
        // The runner was built on a reference to the store, so it goes first. The base class then
        // releases the model that receives the results.
        runner.reset();
        store.reset();
        AssetLifecycleFixture::TearDown();
    }
    // The backend's job: three progress events and one of a kind this client does not know, then
    // the result (unless `finishes` is false) named `filename`, then the file at `filePath`.
    void serveJob(bool finishes, const std::string &filename = "Blue Square.png", const QString &filePath = QStringLiteral("/files/out.png"))
    {
        // The name and path are captured by value because the responder answers long after this
        // call returns. The result bytes are read from the fixture when the request comes.
        backend.setResponder([this, finishes, filename, filePath](const FakeMediaBackend::Request &request, int number) -> std::optional<FakeMediaBackend::Reply> {
            if (request.method == u"POST" && request.path == u"/api/generate/jobs")
                return jsonReply({{"job_id", "job-" + std::to_string(number)}});
            if (request.path.startsWith(u"/api/generate/jobs/") && request.path.endsWith(u"/events")) {
                // The first poll asks for events after 0 and gets all four. A later poll carries
                // another position and falls through to the result, or to an empty list that keeps
                // the job running.
                if (request.query == u"after=0")
                    return jsonReply({{"events",
                                       {{{"kind", "progress"}, {"progress", 0.25}, {"message", "Queued"}},
                                        {{"kind", "heartbeat"}},
                                        {{"kind", "progress"}, {"progress", 0.5}, {"message", "Drawing"}},
                                        {{"kind", "progress"}, {"progress", 0.75}, {"message", "Finishing"}}}}});
                if (!finishes)
                    return jsonReply({{"events", json::array()}});
                return jsonReply({{"events",
                                   {{{"kind", "result"},
                                     {"download_url", (backend.baseURL() + filePath).toStdString()},
                                     {"filename", filename},
                                     {"asset_type", "image"},
                                     {"provenance", {{"tool_id", "image_generation"}, {"mode_id", "m1"}, {"prompt", "a blue square"}}}}}}});
            }
            if (request.path == filePath)
                return FakeMediaBackend::Reply{200, resultBytes, "image/png"};
            if (request.path.endsWith(u"/cancel"))
                return jsonReply({{"ok", true}});
            // Requests that are not about the job come from the asset's admission, such as
            // preprocessing, and get the fixture's usual answers.
            return testing::preprocessingAnswer(request, number);
        });
    }
    QList<AssetModel> generatedAssets() const
    {
        QList<AssetModel> generated;
        // Keeps the project's order, which lets a test match the first job with the first
        // generated asset.
        for (const AssetModel &asset : projectAssets())
            if (asset.importMethod == AssetModel::ImportMethod::generated)
                generated.append(asset);
        return generated;
    }

    std::unique_ptr<GenerateStore> store;
    std::shared_ptr<BackendAPIService> api;
    std::unique_ptr<GenerateJobRunner> runner;
    QByteArray resultBytes;
    QList<double> seenProgress;
};

// Both jobs receive the same file name and the same bytes, so the second admission has to find a
// free name in the assets folder.
TEST_F(GenerateRunnerTest, AFinishedGenerationIsAdmittedAsANewNamedFingerprintedAsset)
{
    serveJob(true);
    store->setTextInputs({{QStringLiteral("prompt"), QStringLiteral("a blue square")}});
    const GenerateJob first = runTask(runner->runJob(GenerateRunRequest::fromStore(*store)));
    const GenerateJob second = runTask(runner->runJob(GenerateRunRequest::fromStore(*store, 1)));

    ASSERT_EQ(first.status, GenerateJobStatus::completed) << first.error.value_or(QString()).toStdString();
    ASSERT_EQ(second.status, GenerateJobStatus::completed);
    EXPECT_TRUE(first.addedToAssets);
    // The last event said 0.75, so the full value comes from completion itself and not from the
    // backend.
    EXPECT_EQ(first.progress, 1.0);
    EXPECT_TRUE(seenProgress.contains(0.25) && seenProgress.contains(0.5) && seenProgress.contains(0.75));
    EXPECT_EQ(first.requestId, QStringLiteral("job-0"));

    const QList<FakeMediaBackend::Request> starts = backend.requests(QStringLiteral("/api/generate/jobs"));
    const json body = json::parse(starts.first().body.toStdString());
    EXPECT_EQ(body["tool"], "image_generation");
    EXPECT_EQ(body["mode_id"], store->selectedModeId().toStdString());
    EXPECT_EQ(body["inputs"]["prompt"], "a blue square");

    // Two results of one name arrive as two files; neither replaced the other.
    const QList<AssetModel> generated = generatedAssets();
    ASSERT_EQ(generated.size(), 2);
    EXPECT_NE(generated[0].fileURL, generated[1].fileURL);
    for (const AssetModel &asset : generated) {
        SCOPED_TRACE(asset.fileURL.toLocalFile().toStdString());
        EXPECT_EQ(quorvel::testing::fileBytes(asset.fileURL.toLocalFile()), resultBytes);
        EXPECT_TRUE(asset.humanReadableFileName.startsWith(QStringLiteral("Blue Square")));
        EXPECT_EQ(asset.type, AssetModelType::image);
        // The stored fingerprint is compared with one computed from the file at its final place in
        // the workspace.
        EXPECT_EQ(asset.workspaceContentMD5, AssetFingerprint::contentMD5(asset.fileURL.toLocalFile()));
        ASSERT_TRUE(asset.metadata);
        // The provenance the backend sent with the result is kept in the asset's metadata as JSON
        // text, so it is parsed again here.
        const json provenance = json::parse(asset.metadata->value(ProjectViewModel::generateProvenanceMetadataKey).toStdString());
        EXPECT_EQ(provenance["prompt"], "a blue square");
    }
    EXPECT_EQ(first.result->workspacePath, generated[0].fileURL.toLocalFile());
    // Drained before reading, so that lines still waiting reach the file. The unknown event leaves
    // only this line behind; the job completed regardless.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Ignoring generation event of unknown kind \"heartbeat\""));
}

TEST_F(GenerateRunnerTest, ALongAddressOrNameArrivesWhole)
{
    const QString cjk = QString(150, QChar(0x7D75)); // 450 bytes in UTF-8: more than a file name may hold
    const struct {
        const char *name;
        std::string filename;
        QString filePath;
        // The two-hundred-letter name is 204 bytes with its extension, below the limit of 255, so
        // it must arrive unchanged. Only the third case leaves this empty.
        QString shownName; // empty: a shortened name that begins as the backend's
    } cases[] = {
        {"a signed address longer than a thousand characters", "Blue Square.png",
         QStringLiteral("/files/") + QString(1200, u's') + QStringLiteral("/out.png"), QStringLiteral("Blue Square.png")},
        {"a name of two hundred letters", std::string(200, 'n') + ".png", QStringLiteral("/files/out.png"),
         QString(200, u'n') + QStringLiteral(".png")},
        {"a name too long for the file system", (cjk + QStringLiteral(".png")).toStdString(), QStringLiteral("/files/out.png"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serveJob(true, c.filename, c.filePath);
        const GenerateJob job = runTask(runner->runJob(GenerateRunRequest::fromStore(*store)));
        ASSERT_EQ(job.status, GenerateJobStatus::completed) << job.error.value_or(QString()).toStdString();
        ASSERT_TRUE(job.result);
        const QString shown = job.result->humanReadableFilename;
        if (c.shownName.isEmpty()) {
            // Each of these characters takes three bytes, so 255 bytes hold at most 85 of them.
            // Asking for the first 50 leaves room for the extension and for where the cut falls.
            EXPECT_TRUE(shown.startsWith(cjk.left(50))) << shown.toStdString();
            // The limit counts bytes, not characters, so the name is measured in UTF-8.
            EXPECT_LE(QFileInfo(job.result->workspacePath).fileName().toUtf8().size(), 255);
        } else {
            EXPECT_EQ(shown, c.shownName);
        }
        EXPECT_EQ(quorvel::testing::fileBytes(job.result->workspacePath), resultBytes);
    }
}

TEST_F(GenerateRunnerTest, AResultThatCannotBeStagedFailsWithTheSystemsReason)
{
    serveJob(true);
    testing::ScratchDir scratch;
    // A regular file in place of the temporary folder: creating a folder beneath it fails with the
    // system's "Not a directory".
    const QString notAFolder = scratch.filePath(QStringLiteral("not-a-folder"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    GenerateJob job;
    {
        // Holds for this block only, so the variable is restored before the checks. The job has to
        // run to its end inside it, since staging happens during the run.
        const testing::ScopedEnvironment temporary("TMPDIR", notAFolder.toUtf8());
        job = runTask(runner->runJob(GenerateRunRequest::fromStore(*store)));
    }
    EXPECT_EQ(job.status, GenerateJobStatus::failed);
    const QString error = job.error.value_or(QString());
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot create a staging folder for the generated file: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Not a directory"))) << error.toStdString();
    EXPECT_TRUE(generatedAssets().isEmpty());
}

TEST_F(GenerateRunnerTest, CancellingMidJobAddsNothingAndTellsTheBackend)
{
    serveJob(false);
    const int assetsBefore = projectAssets().size();
    const QUuid id = runner->startJob(GenerateRunRequest::fromStore(*store));
    // Waiting for the last progress value makes sure the job has its id and is polling. Cancelled
    // earlier, it might have no backend job to tell.
    ASSERT_TRUE(processEventsUntil([&] { return seenProgress.contains(0.75); }));
    runner->cancelJob(id);
    // Cancelling ends the job through the event loop, so its state is read only once the runner
    // has let go of it.
    ASSERT_TRUE(processEventsUntil([&] { return !runner->isRunning(id); }));

    ASSERT_EQ(store->jobs().size(), 1);
    EXPECT_EQ(store->jobs().first().status, GenerateJobStatus::cancelled);
    EXPECT_FALSE(store->jobs().first().addedToAssets);
    EXPECT_EQ(backend.requests(QStringLiteral("/api/generate/jobs/job-0/cancel")).size(), 1);
    // No download was requested, so the job stopped before the result stage and had nothing to
    // stage or admit.
    EXPECT_TRUE(backend.requests(QStringLiteral("/files/")).isEmpty());
    EXPECT_EQ(projectAssets().size(), assetsBefore);
    EXPECT_TRUE(namesIn(assetsFolder()).isEmpty());
}

TEST_F(GenerateRunnerTest, BadBackendAnswersFailTheJobWithTheirText)
{
    struct Row {
        const char *name;
        QByteArray startReply;
        QString error;
        // Last and with a default, so only the row for a failed request has to name a status.
        int status = 200;
    };
    // The job id becomes part of later request paths, so one such as ../x is refused like a
    // missing one. In the last row 1500 letters are sent, and the error must hold 1000 of them
    // followed by an ellipsis.
    const Row rows[] = {
        {"no job id", R"({"id":"x"})", QStringLiteral("no usable job_id")},
        {"a job id that is a path", R"({"job_id":"../x"})", QStringLiteral("no usable job_id")},
        {"a long error body is shortened with a mark", QByteArray(1500, 'e'), QString(1000, u'e') + QChar(0x2026), 500},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        backend.setResponder([&](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(row.status, row.startReply); });
        const GenerateJob job = runTask(runner->runJob(GenerateRunRequest::fromStore(*store)));
        EXPECT_EQ(job.status, GenerateJobStatus::failed);
        EXPECT_TRUE(job.error.value_or(QString()).contains(row.error)) << job.error.value_or(QString()).toStdString();
    }
    EXPECT_TRUE(generatedAssets().isEmpty());
}

} // namespace
} // namespace quorvel
