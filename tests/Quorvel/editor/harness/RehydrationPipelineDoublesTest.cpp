/*
 * Runs batches of small image assets through three doubles of the upload pipeline and compares the
 * returned assets, the lifecycle notices and the files left in a project's workspace.
 * RehydrationWorkspace supplies real files on disk, batchOf packs assets into a run, and NoticeLog
 * records what the run's handler hears. A handler has to be set on the batch before the batch is
 * moved into runBatch, and the log is read afterwards. Each double wraps a real pipeline, and the
 * last test goes through the double to the real admission of files.
 */
#include "Quorvel/editor/harness/doubles/RehydrationPipelineDoubles.h"

#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::runTask;
using Event = AssetUploadPipeline::TransitionEvent;
using Flow = AssetUploadPipeline::UploadFlow;

// The services keep their default values; these tests supply none of their own.
std::shared_ptr<AssetUploadPipeline> realPipeline()
{
    return std::make_shared<AssetUploadPipeline>(AssetUploadPipeline::Services{});
}

// A project's workspace with image files in its "assets/image" folder, removed afterwards.
class RehydrationWorkspace {
public:
    // image() saves into this folder without checking the result, and saving does not create
    // folders, so it has to exist first.
    RehydrationWorkspace() { QDir().mkpath(folder() + QStringLiteral("/assets/image")); }
    ~RehydrationWorkspace() { QDir(folder()).removeRecursively(); }
    QString folder() const { return AppDataPaths::workspaceDirectory(projectID); }

    // Writes a 16 by 16 picture and returns an asset for it. Each call makes a new asset key, so
    // repeating a name overwrites the file but yields a different asset.
    AssetModel image(const QString &name, std::optional<QString> gcsUri = std::nullopt) const
    {
        const QString path = folder() + QStringLiteral("/assets/image/") + name;
        QImage picture(QSize(16, 16), QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The image format follows from the ending of the name, so names need a known one such as
        // ".png".
        picture.save(path);
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::image;
        fields.gcsUri = std::move(gcsUri);
        return AssetModel::make(fields);
    }
    // The text of every summary file below the workspace, in path order.
    QStringList summaries() const
    {
        QStringList paths;
        // The Hidden filter lets the search enter folders whose names begin with a dot.
        QDirIterator files(folder(), {QStringLiteral("summary.txt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            paths.append(files.next());
        // The iterator promises no order, so sorting makes the result repeatable.
        paths.sort();
        QStringList texts;
        for (const QString &path : std::as_const(paths)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            texts.append(QString::fromUtf8(file.readAll()).trimmed());
        }
        return texts;
    }

    // Set before the constructor's body runs, which already needs it through folder(). A new id
    // per object keeps workspaces from sharing a folder.
    const QUuid projectID = QUuid::createUuid();
};

// Collects what a batch's lifecycle handler is told.
struct NoticeLog {
    // The handler keeps a plain pointer to this log, so the log must outlive the batch that
    // carries it. With a failure given, the handler raises it on each notice.
    AssetUploadPipeline::OnTransition handler(std::exception_ptr failure = nullptr)
    {
        return [this, failure](AssetUploadPipeline::LifecycleTransitionNotice notice) -> QCoro::Task<> {
            // Recording comes before the throw, so a notice that makes the run fail is still
            // counted.
            notices.append(std::move(notice));
            if (failure)
                std::rethrow_exception(failure);
            co_return;
        };
    }
    QList<AssetUploadPipeline::LifecycleTransitionNotice> notices;
};

// Fields not set here keep their defaults, so a test that wants a handler or partial failures adds
// them to the returned batch.
AssetUploadPipeline::BatchRun batchOf(QList<AssetModel> assets, const QUuid &projectID, Flow flow = Flow::rehydrate)
{
    AssetUploadPipeline::BatchRun batch;
    batch.assets = std::move(assets);
    batch.flow = flow;
    batch.projectId = projectID;
    return batch;
}

// Runs the task and returns the text of its exception, or an empty string if it succeeds. The
// resulting assets are dropped.
QString batchFailureOf(QCoro::Task<QList<AssetModel>> &&task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TEST(RehydrationPipelineDoublesTest, RehydratedAssetsComeBackUploadedAndPreprocessedWithTheirSummaries)
{
    const testing::ScratchDir scratch;
    const RehydrationWorkspace workspace;
    struct Row {
        const char *name;
        std::optional<QString> gcsUri;
        bool keepsOwnURI;
    };
    // White space alone counts as no cloud copy and is replaced by a new address. A real address
    // keeps even its surrounding spaces.
    const Row rows[] = {
        {"no cloud copy", std::nullopt, false},
        {"white space only", QStringLiteral(" \t\n "), false},
        {"padded cloud copy kept as it is", QStringLiteral("  gs://bucket/kept.png "), true},
    };
    // One pipeline serves the three rows and the later run, which is why the count at the end is
    // 4.
    ScriptedRehydrationLifecyclePipeline pipeline(realPipeline());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row name becomes the file name, as "no cloud copy" gives "no-cloud-copy.png", so
        // each row has a file of its own.
        const AssetModel asset = workspace.image(QString::fromUtf8(row.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".png"),
                                                 row.gcsUri);
        const QList<AssetModel> results = runTask(pipeline.runBatch(batchOf({asset}, workspace.projectID), nullptr));
        ASSERT_EQ(results.size(), 1);
        const QString expected = row.keepsOwnURI ? *row.gcsUri
                                                 : QStringLiteral("gs://quorvel-tests/rehydrate/") + uuidText(asset.assetKey) + QStringLiteral(".png");
        EXPECT_EQ(results[0].gcsUri, expected);
        EXPECT_EQ(results[0].preprocessingCompleted, true);
        EXPECT_TRUE(results[0].runtimeCheckpointState.uploaded);
        EXPECT_TRUE(results[0].hasCompleteWorkspaceSummary()) << "the summary now lies in the workspace";
        EXPECT_EQ(results[0].filePath(), asset.filePath());
    }
    // Three equal texts mean three files: each asset has its own summary and none replaced
    // another.
    EXPECT_EQ(workspace.summaries(), QStringList(3, QStringLiteral("Persisted test summary")));

    // A complete summary is left as it is; the records grow by one run each.
    const AssetModel done = workspace.image(QStringLiteral("described.png"));
    // The summary is stored before the run, which the pipeline must recognise as complete work.
    persistTestWorkspaceSummary(workspace.projectID, done, QStringLiteral("Earlier summary"));
    ASSERT_TRUE(done.hasCompleteWorkspaceSummary());
    runTask(pipeline.runBatch(batchOf({done}, workspace.projectID), nullptr));
    EXPECT_TRUE(workspace.summaries().contains(QStringLiteral("Earlier summary")));
    // Still 3 after the fourth run, so nothing was added for the asset that already had a summary.
    EXPECT_EQ(workspace.summaries().count(QStringLiteral("Persisted test summary")), 3);
    EXPECT_EQ(pipeline.invocationCount, 4);
    EXPECT_EQ(pipeline.recordedFlows, QList<Flow>(4, Flow::rehydrate));
}

TEST(RehydrationPipelineDoublesTest, TheHandlerHearsOneTransitionPerRunAndItsFailuresEndTheRun)
{
    const testing::ScratchDir scratch;
    const RehydrationWorkspace workspace;
    ScriptedRehydrationLifecyclePipeline pipeline(realPipeline());
    const AssetModel a = workspace.image(QStringLiteral("a.png"));
    const AssetModel b = workspace.image(QStringLiteral("b.png"));
    // Names just one of the two assets. The notice must carry this map unchanged, even when the
    // batch is empty.
    const QHash<QUuid, QString> names{{a.assetKey, QStringLiteral("Beach.png")}};

    struct Row {
        const char *name;
        QList<AssetModel> assets;
        bool throws;
    };
    const Row rows[] = {
        {"two assets, one notice", {a, b}, false},
        {"an empty batch still notifies", {}, false},
        {"a failing handler fails the run", {a}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NoticeLog log;
        // The pipeline takes a pointer it could write through, so each row works on a copy and the
        // comparison below keeps its reference.
        QHash<QUuid, QString> preferred = names;
        AssetUploadPipeline::BatchRun batch = batchOf(row.assets, workspace.projectID, Flow::automatic);
        batch.onTransition =
            log.handler(row.throws ? std::make_exception_ptr(std::runtime_error("handler refused")) : nullptr);
        if (row.throws) {
            // The handler's own error text must come out of the run, neither swallowed nor
            // wrapped.
            EXPECT_EQ(batchFailureOf(pipeline.runBatch(std::move(batch), &preferred)), QStringLiteral("handler refused"));
        } else {
            EXPECT_EQ(runTask(pipeline.runBatch(std::move(batch), &preferred)).size(), row.assets.size());
        }
        // One notice per run, not per asset: the batches of two, none and one asset each give
        // exactly 1.
        ASSERT_EQ(log.notices.size(), 1);
        const auto &notice = log.notices[0];
        EXPECT_EQ(notice.event, Event::preprocessingCompleted);
        EXPECT_EQ(notice.flow, Flow::automatic);
        EXPECT_EQ(notice.assets.size(), row.assets.size());
        EXPECT_TRUE(notice.preprocessingResults.isEmpty());
        EXPECT_EQ(notice.fileNamesByAssetKey, names);
        // The evaluation is worked out again from the assets in the notice itself, so it must
        // describe the state they were reported in.
        EXPECT_EQ(notice.evaluation, AssetUploadPipeline::evaluateStateMachine(Flow::automatic, notice.assets));
    }
    EXPECT_EQ(pipeline.invocationCount, 3);
}

TEST(RehydrationPipelineDoublesTest, AWorkspaceThatCannotBeMadeFailsTheRunAtItsFirstAsset)
{
    const testing::ScratchDir scratch;
    const RehydrationWorkspace source;
    // The asset's file lies in another project's workspace, so the image is readable and only the
    // batch's own folder is blocked.
    const QUuid blocked = QUuid::createUuid();
    // A plain file where the batch's workspace folder would go.
    const QString plugPath = AppDataPaths::workspaceDirectory(blocked, AppDataPaths::applicationSupportDirectory());
    // Opening for writing creates an empty file, and no folder can be made at a path that a file
    // already takes.
    QFile plug(plugPath);
    ASSERT_TRUE(plug.open(QIODevice::WriteOnly));
    plug.close();

    ScriptedRehydrationLifecyclePipeline pipeline(realPipeline());
    NoticeLog log;
    AssetUploadPipeline::BatchRun batch = batchOf({source.image(QStringLiteral("a.png"))}, blocked);
    batch.onTransition = log.handler();
    // The wording of the error is left open; it just has to be there.
    EXPECT_FALSE(batchFailureOf(pipeline.runBatch(std::move(batch), nullptr)).isEmpty());
    // The failure comes before the handler's turn, so no transition is reported for work that was
    // not done.
    EXPECT_TRUE(log.notices.isEmpty());
    EXPECT_EQ(pipeline.invocationCount, 1) << "a failed run is counted";
    // The workspace object deletes its own folder only, so the plug has to be removed by hand.
    QFile::remove(plugPath);
}

TEST(RehydrationPipelineDoublesTest, PartialFailureRecordingHandsEveryBatchBackUntouched)
{
    const RehydrationWorkspace workspace;
    AllowPartialFailuresRecordingPipeline pipeline(realPipeline());
    const QList<AssetModel> assets{workspace.image(QStringLiteral("a.png")), workspace.image(QStringLiteral("b.png"))};
    // The flag is recorded in call order and has no effect on the result, which is the same in
    // both passes.
    for (const bool allow : {true, false}) {
        NoticeLog log;
        AssetUploadPipeline::BatchRun batch = batchOf(assets, workspace.projectID, Flow::user);
        batch.allowPartialFailures = allow;
        batch.onTransition = log.handler();
        const QList<AssetModel> results = runTask(pipeline.runBatch(std::move(batch), nullptr));
        ASSERT_EQ(results.size(), 2);
        EXPECT_TRUE(results[0].hasSameContent(assets[0]) && results[1].hasSameContent(assets[1]));
        EXPECT_EQ(results[0].gcsUri, std::nullopt);
        // A handler was set, yet this double does not call it.
        EXPECT_TRUE(log.notices.isEmpty());
    }
    EXPECT_EQ(pipeline.recordedAllowPartialFailures, (QList<bool>{true, false}));
    EXPECT_TRUE(workspace.summaries().isEmpty()) << "nothing was written";
}

// The mode picks the stage at which the returned assets stand and the event sent for them. A
// notice goes out for each asset, unlike the single one per batch in the rehydration double.
TEST(RehydrationPipelineDoublesTest, StaleLifecyclesReportOneTransitionPerAssetAsTheModeSays)
{
    using Mode = ScriptedStaleAutoLifecycleMode;
    const RehydrationWorkspace workspace;
    const QList<AssetModel> assets{workspace.image(QStringLiteral("a.png")), workspace.image(QStringLiteral("b.png"))};
    struct Row {
        const char *name;
        Mode mode;
        // Empty means that the assets come back finished without any notice, so a consumer learns
        // of it from the return value alone.
        std::optional<Event> event;
        bool preprocessed;
        bool renamed;
    };
    const Row rows[] = {
        {"upload completed", Mode::uploadCompleted, Event::uploadCompleted, false, false},
        {"preprocessing completed", Mode::preprocessingCompleted, Event::preprocessingCompleted, true, false},
        {"finalize completed", Mode::finalizeCompleted, Event::finalizeCompleted, true, true},
        {"persistence only", Mode::persistenceOnlyFinalReturn, std::nullopt, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedStaleAutoLifecyclePipeline pipeline(realPipeline(), row.mode);
        NoticeLog log;
        AssetUploadPipeline::BatchRun batch = batchOf(assets, workspace.projectID, Flow::automatic);
        batch.onTransition = log.handler();
        const QList<AssetModel> results = runTask(pipeline.runBatch(std::move(batch), nullptr));
        ASSERT_EQ(results.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString key = uuidText(assets[i].assetKey);
            EXPECT_EQ(results[i].assetKey, assets[i].assetKey);
            EXPECT_EQ(results[i].gcsUri, QStringLiteral("gs://quorvel-tests/stale/") + key + QStringLiteral(".mov"));
            EXPECT_EQ(results[i].mimeType, QStringLiteral("video/quicktime"));
            // An unset flag counts as not preprocessed, the same as false.
            EXPECT_EQ(results[i].preprocessingCompleted.value_or(false), row.preprocessed);
            // The name takes the first 8 characters of the key: a key starting with "1a2b3c4d"
            // gives "stale-final-1a2b3c4d.mov".
            const QString finalName = QStringLiteral("stale-final-") + key.left(8) + QStringLiteral(".mov");
            // Comparing the two booleans covers both cases: a renamed asset must have this name,
            // and any other must not.
            EXPECT_EQ(results[i].humanReadableFileName == finalName, row.renamed);
            EXPECT_EQ(QFileInfo(results[i].filePath()).fileName() == finalName, row.renamed);
            // Only the last part of the recorded path may change; the folder stays that of the
            // input.
            EXPECT_EQ(QFileInfo(results[i].filePath()).path(), QFileInfo(assets[i].filePath()).path());
        }
        EXPECT_TRUE(QFile::exists(assets[0].filePath())) << "no file moves";
        // Two assets give 2 notices, or 0 without an event. Because this check ends the test on a
        // mismatch, the loop below reads the optional event only when it has a value.
        ASSERT_EQ(log.notices.size(), row.event ? 2 : 0);
        for (int i = 0; i < log.notices.size(); ++i) {
            EXPECT_EQ(log.notices[i].event, *row.event);
            ASSERT_EQ(log.notices[i].assets.size(), 1);
            EXPECT_EQ(log.notices[i].assets[0].assetKey, assets[i].assetKey);
            // An upload has no preprocessing to report yet; the later events bring one result for
            // their single asset.
            EXPECT_EQ(log.notices[i].preprocessingResults.size(), *row.event == Event::uploadCompleted ? 0 : 1);
            if (!log.notices[i].preprocessingResults.isEmpty()) {
                EXPECT_EQ(log.notices[i].preprocessingResults[0].summary, QStringLiteral("Pipeline test summary"));
            }
        }
    }

    ScriptedStaleAutoLifecyclePipeline failing(realPipeline(), Mode::uploadCompleted);
    NoticeLog log;
    AssetUploadPipeline::BatchRun batch = batchOf(assets, workspace.projectID);
    batch.onTransition = log.handler(std::make_exception_ptr(std::runtime_error("observer failed")));
    EXPECT_EQ(batchFailureOf(failing.runBatch(std::move(batch), nullptr)), QStringLiteral("observer failed"));
    // Of two assets, the second is not reported after the first one's handler has thrown.
    EXPECT_EQ(log.notices.size(), 1) << "the run ends at the first failing notice";
    AssetUploadPipeline::BatchRun empty = batchOf({}, workspace.projectID);
    // The same log is used again, so its size staying at 1 shows that the empty batch sent
    // nothing. The rehydration double, in contrast, does notify for an empty batch.
    empty.onTransition = log.handler();
    EXPECT_TRUE(runTask(failing.runBatch(std::move(empty), nullptr)).isEmpty());
    EXPECT_EQ(log.notices.size(), 1) << "an empty batch tells nothing";
}

TEST(RehydrationPipelineDoublesTest, AdmissionIsTheRealPipelines)
{
    const testing::ScratchDir scratch;
    const RehydrationWorkspace workspace;
    // The file starts outside the workspace, as one picked by a user would.
    const QString source = scratch.filePath(QStringLiteral("holiday.png"));
    QImage picture(QSize(20, 10), QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(source));
    ScriptedRehydrationLifecyclePipeline pipeline(realPipeline());
    QHash<QUuid, QString> names;
    const QList<AssetModel> admitted =
        runTask(pipeline.copyToLocalStorage({QUrl::fromLocalFile(source)}, workspace.projectID, Flow::user, std::nullopt,
                                            AssetModel::ImportMethod::filePicker, &names, {}));
    ASSERT_EQ(admitted.size(), 1);
    // The admitted asset points to a copy in the staging folder, not to the picked file.
    EXPECT_TRUE(admitted[0].filePath().contains(QStringLiteral("/.asset-staging/"))) << admitted[0].filePath().toStdString();
    EXPECT_TRUE(QFile::exists(admitted[0].filePath()));
    EXPECT_TRUE(QFile::exists(source)) << "the user's file stays";
    // The counter covers batch runs only, so admitting files leaves it at 0.
    EXPECT_EQ(pipeline.invocationCount, 0);
}

} // namespace
} // namespace quorvel
