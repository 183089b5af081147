/*
 * Tests how a batch of assets is described: images and audio go to the backend in one request,
 * while videos are analysed on this machine and then get a suggested file name. Two scripted fakes
 * answer from values held in the test and append each call to a list, so the tests can check which
 * requests were made as well as the results. The fixture shares the fakes with the service through
 * shared pointers, and a test has to fill in the script before it runs the service. Logging is
 * reset before each test and drained before its file is read.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingService.h"

#include "platform/foundation/UuidText.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

using testing::runTask;
using testing::taskError;

// The hosted backend's two requests, answered from a script and recorded.
class ScriptedBackend : public AssetPreprocessingBackend {
public:
    // Gives the scripted answers whatever assets come in, so a test can also return keys that do
    // not belong to the batch. The call is recorded before the failure is thrown, and because this
    // is a coroutine the exception reaches whoever awaits the task.
    QCoro::Task<QList<AssetPreprocessingResult>> preprocessAssets(QList<AssetModel> assets, bool skip) override
    {
        calls.append(QStringLiteral("preprocess %1 skip=%2").arg(assets.size()).arg(skip));
        if (failPreprocess)
            throw std::runtime_error("backend down");
        co_return answers;
    }
    QCoro::Task<QString> suggestFilename(QString summary, QString original, QString mimeType) override
    {
        calls.append(QStringLiteral("suggest %1 %2 %3").arg(summary, original, mimeType));
        if (failSuggestion)
            throw std::runtime_error("no names today");
        co_return suggestion;
    }
    QList<AssetPreprocessingResult> answers;
    QString suggestion = QStringLiteral("beach_sunset.mp4");
    QStringList calls;
    bool failPreprocess = false;
    bool failSuggestion = false;
};

// Gives the same summary and two keyframes for each video and never opens the file, so the tests
// need no real video. Its list records the file name and the scratch folder it was handed.
class ScriptedVideoAnalysis : public ClientVideoPreprocessing {
public:
    QCoro::Task<ClientVideoPreprocessingResult> preprocessVideo(QString path, QString scratch, CancellationToken) override
    {
        calls.append(QFileInfo(path).fileName() + QLatin1Char(' ') + scratch);
        ClientVideoPreprocessingResult result;
        result.summary = QStringLiteral("waves at dusk");
        result.keyframes = {{1.5, QString(), QByteArrayLiteral("jpeg-1"), 64, 36}, {4.0, QString(), QByteArrayLiteral("jpeg-2"), 64, 36}};
        co_return result;
    }
    QStringList calls;
};

class AssetPreprocessingServiceTest : public ::testing::Test {
protected:
    // The logging state is shared by the whole process, and without the reset lines from an
    // earlier test could upset the count of warnings.
    void SetUp() override { LoggingService::resetForTesting(); }

    // Builds the asset without creating its file. The path lies under assets in the scratch
    // workspace, because the service works out the workspace root and the relative path from it.
    // The default checksum lets a video through the fingerprint check; a blank one makes it fail.
    AssetModel asset(AssetModelType type, const QString &relative, std::optional<QString> md5 = QStringLiteral("abc"))
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = type;
        fields.fileURL = QUrl::fromLocalFile(workspace.filePath(QStringLiteral("assets/") + relative));
        fields.workspaceContentMD5 = md5;
        fields.fileSize = 2048;
        fields.duration = 12.5;
        fields.intrinsicWidth = 1920;
        fields.intrinsicHeight = 1080;
        return AssetModel::make(fields);
    }
    // An answer is matched to its asset by this key, which has to be in the form that uuidText()
    // gives.
    AssetPreprocessingResult answerFor(const AssetModel &asset, const QString &summary)
    {
        AssetPreprocessingResult result;
        result.name = asset.humanReadableFileName;
        result.summary = summary;
        result.assetKey = uuidText(asset.assetKey);
        return result;
    }
    QStringList logLines()
    {
        // Drained first, so that lines still on their way are in the file when it is read. A log
        // file that cannot be opened gives an empty list.
        LoggingService::drain();
        QFile file(LoggingService::logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList();
    }

    testing::ScratchDir workspace;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<ScriptedVideoAnalysis> analysis = std::make_shared<ScriptedVideoAnalysis>();
    // Members are built in the order they are declared, so the service has to come after the two
    // fakes it is given.
    AssetPreprocessingService service{backend, analysis};
};

TEST_F(AssetPreprocessingServiceTest, ResultsFollowTheInputOrderWithVideosAnalysedOnThisMachine)
{
    const AssetModel image = asset(AssetModelType::image, QStringLiteral("image/a.png"));
    const AssetModel video = asset(AssetModelType::video, QStringLiteral("video/clip.mp4"));
    const AssetModel audio = asset(AssetModelType::audio, QStringLiteral("audio/b.wav"));
    // The key belongs to no asset in the batch, so this answer is dropped without an error.
    AssetPreprocessingResult stranger;
    stranger.assetKey = uuidText(QUuid::createUuid());
    AssetPreprocessingResult braced = answerFor(audio, QStringLiteral("braced"));
    braced.assetKey = audio.assetKey.toString(); // "{...}" is no key
    backend->answers = {stranger, braced, answerFor(image, QStringLiteral("a red square"))};

    // The backend's answers are in another order than the input, and the video does not come from
    // there at all. The results still follow the input, with the video first and then the image.
    const QList<AssetPreprocessingResult> results = runTask(service.preprocess({video, image, audio}, false));

    ASSERT_EQ(results.size(), 2); // the audio got no usable answer and is left out
    EXPECT_EQ(results[0].assetKey, uuidText(video.assetKey));
    EXPECT_EQ(results[1].summary, QStringLiteral("a red square"));
    // The request counts two assets, the image and the audio; the video is not sent.
    EXPECT_EQ(backend->calls.first(), QStringLiteral("preprocess 2 skip=0"));
    // The service was never told the workspace path, so the staging folder is derived from where
    // the asset lies. The folder is also created, although the fake analysis writes nothing to it.
    EXPECT_EQ(analysis->calls, QStringList{QStringLiteral("clip.mp4 ") + workspace.path() + QStringLiteral("/.asset-staging")});
    EXPECT_TRUE(QFileInfo(workspace.filePath(QStringLiteral(".asset-staging"))).isDir());

    const AssetPreprocessingResult &client = results[0];
    EXPECT_EQ(client.name, QStringLiteral("beach_sunset.mp4"));
    EXPECT_EQ(client.humanReadableFileName, QStringLiteral("beach_sunset.mp4"));
    // The path keeps the real file name clip.mp4: the suggestion changes the names in the result,
    // not the file.
    EXPECT_EQ(client.frontendFilePath, QStringLiteral("assets/video/clip.mp4"));
    EXPECT_EQ(client.type, QStringLiteral("video"));
    EXPECT_EQ(client.mimetype, QStringLiteral("video/mp4"));
    EXPECT_EQ(client.source, QStringLiteral("client_chunked_concat_v1"));
    EXPECT_EQ(client.summarySource, QStringLiteral("client_chunked_concat_v1"));
    EXPECT_EQ(client.ext, QStringLiteral("mp4"));
    EXPECT_EQ(client.sizeBytes, 2048);
    EXPECT_EQ(client.width, 1920);
    EXPECT_EQ(client.duration, 12.5);
    EXPECT_EQ(client.summary, QStringLiteral("waves at dusk"));
    EXPECT_EQ(client.summarySuccess, true);
    EXPECT_FALSE(client.gcsUri);
    ASSERT_TRUE(client.keyframes);
    ASSERT_EQ(client.keyframes->size(), 2);
    // The time, the text and the image bytes carry over from the analysis; its frame size of 64 by
    // 36 has no place in this type.
    EXPECT_EQ(client.keyframes->at(1), (AssetKeyframe{4.0, QString(), QByteArrayLiteral("jpeg-2")}));
    // The suggestion is made from the summary, so it can only be asked for once the analysis is
    // done.
    EXPECT_EQ(backend->calls.last(), QStringLiteral("suggest waves at dusk clip.mp4 video/mp4"));
}

TEST_F(AssetPreprocessingServiceTest, NoRequestIsMadeThatTheBatchDoesNotNeed)
{
    EXPECT_TRUE(runTask(service.preprocess({}, false)).isEmpty());
    EXPECT_TRUE(backend->calls.isEmpty());

    const AssetModel video = asset(AssetModelType::video, QStringLiteral("video/clip.mp4"));
    const QList<AssetPreprocessingResult> skipped = runTask(service.preprocess({video}, true));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(backend->calls.isEmpty()); // neither the batch request nor a suggestion
    // With suggestions skipped, the name falls back to the asset's own, and the separate readable
    // name stays empty to show that none was suggested.
    EXPECT_EQ(skipped[0].name, video.humanReadableFileName);
    EXPECT_FALSE(skipped[0].humanReadableFileName);

    // A service without a video analysis is usable as long as the batch holds no video.
    AssetPreprocessingService withoutAnalysis(backend, nullptr);
    const AssetModel image = asset(AssetModelType::image, QStringLiteral("image/a.png"));
    backend->answers = {answerFor(image, QStringLiteral("s"))};
    EXPECT_EQ(runTask(withoutAnalysis.preprocess({image}, true)).size(), 1);
    // The list was still empty before this run, so this one request is all the test ever sent,
    // with the skip flag handed through.
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("preprocess 1 skip=1")});
}

TEST_F(AssetPreprocessingServiceTest, AFailedSuggestionKeepsTheNameAndLogsOneWarning)
{
    backend->failSuggestion = true;
    const AssetModel video = asset(AssetModelType::video, QStringLiteral("video/clip.mp4"));
    const QList<AssetPreprocessingResult> results = runTask(service.preprocess({video}, false));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].name, QStringLiteral("clip.mp4"));
    EXPECT_FALSE(results[0].humanReadableFileName);
    // Filtered by its tag, so that other log lines do not count.
    const QStringList warnings = logLines().filter(QStringLiteral("[AssetPreprocessing]"));
    ASSERT_EQ(warnings.size(), 1);
    // Only the end of the line is compared, which leaves out whatever the logger puts in front of
    // the message.
    EXPECT_TRUE(warnings[0].endsWith(QStringLiteral("Filename suggestion failed for video ") + uuidText(video.assetKey)
                                     + QStringLiteral("; keeping original name. Error: no names today")))
        << warnings[0].toStdString();
}

// The service hands on whatever name the backend gave; the upload pipeline judges whether a file
// can take it.
TEST_F(AssetPreprocessingServiceTest, ASuggestionOfBlanksIsHandedOnAsGiven)
{
    backend->suggestion = QStringLiteral("  ");
    const AssetModel video = asset(AssetModelType::video, QStringLiteral("video/clip.mp4"));
    const QList<AssetPreprocessingResult> results = runTask(service.preprocess({video}, false));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].name, QStringLiteral("  "));
    EXPECT_EQ(results[0].humanReadableFileName, QStringLiteral("  "));
}

TEST_F(AssetPreprocessingServiceTest, AVideoThatCannotBeAnalysedFailsTheWholeBatch)
{
    const AssetModel image = asset(AssetModelType::image, QStringLiteral("image/a.png"));
    // The checksum is present but holds only white space, and that is treated like having none.
    const AssetModel blank = asset(AssetModelType::video, QStringLiteral("video/clip.mp4"), QStringLiteral(" \n"));
    backend->answers = {answerFor(image, QStringLiteral("s"))};

    // The image has an answer ready, yet the caller gets the error and no partial list.
    const auto missing = taskError<AssetPreprocessingError>(service.preprocess({image, blank}, false));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->description(), QStringLiteral("Cannot preprocess video ") + uuidText(blank.assetKey)
                                          + QStringLiteral(": the asset has no workspace content MD5 (never fingerprinted)."));

    // Without an orchestrator that check comes first, whatever the checksum.
    AssetPreprocessingService withoutAnalysis(backend, nullptr);
    // This asset would fail both checks, so the error case shows which of them runs first.
    const auto unavailable = taskError<AssetPreprocessingError>(withoutAnalysis.preprocess({blank}, false));
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->errorCase(), AssetPreprocessingError::Case::videoOrchestratorUnavailable);

    backend->failPreprocess = true;
    // This video has a usable checksum, so the batch gets as far as the backend request, whose
    // exception comes out with its own type.
    EXPECT_TRUE(taskError<std::runtime_error>(service.preprocess({image, asset(AssetModelType::video, QStringLiteral("video/v.mp4"))}, false)));
    // No video was analysed in the whole test: the checks and the backend request come before that
    // work.
    EXPECT_TRUE(analysis->calls.isEmpty());
}

} // namespace
} // namespace quorvel
