/*
 * Plays two sessions over one data folder to check that unfinished asset work is picked up again
 * after a load. The first session is imitated by writing a project with one image that was not
 * uploaded; the second is a real view model whose upload pipeline is replaced by a double. Each
 * case runs loadAndResume(), then inspects the double's records, the project as the session ended
 * with it, and the project read again through the manager. Assets are matched between these stages
 * by their file, not by their key.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/ProjectViewModelSuiteSupport.h"
#include "Quorvel/editor/harness/doubles/RehydrationPipelineDoubles.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Support = ProjectViewModelSuiteSupport;
using Flow = AssetUploadPipeline::UploadFlow;

// A project on disk as an earlier session left it: one image admitted into the workspace's
// assets folder but never uploaded.
struct HalfwayProject {
    // Names the workspace folder and the project to load in the later session.
    QUuid id;
    // The asset as first written; the cases use its file path to find the matching record later.
    AssetModel halfway;
};

// The parameters are taken by value because a coroutine keeps its own copies of them across a
// suspension, while a reference could outlive its argument.
QCoro::Task<HalfwayProject> makeHalfwayProject(std::shared_ptr<ProjectManagerService> manager, QString name)
{
    Project record = Project::newEmpty(name);
    // Registered before anything is put on disk, so that the project is also removed when a later
    // step fails.
    Support::removeProjectAfterTheCase(record.id);
    // The workspace is prepared before the image is written into it.
    manager->prepareWorkspace(record.id);
    const HalfwayProject project{record.id, Support::writeWorkspaceImage(record.id, QStringLiteral("halfway.png"), Qt::red)};
    record.draft.timeline.assets = {project.halfway};
    // The next session starts from what this save puts on disk, so the asset has to be in the
    // record's timeline first.
    QCoro::Task<Project> saving = manager->saveWorkspaceTruth(record);
    co_await std::move(saving);
    co_return project;
}

// The view model of a fresh session over the same data folder, running its lifecycles through
// whatever `factory` makes of the real pipeline.
std::shared_ptr<ProjectViewModel> reopeningModel(std::shared_ptr<ProjectManagerService> manager,
                                                 decltype(ProjectViewModel::Services::testAssetUploadPipelineFactory) factory)
{
    ProjectViewModel::Services services = Support::offlineServices(std::move(manager));
    services.testAssetUploadPipelineFactory = std::move(factory);
    return std::make_shared<ProjectViewModel>(std::move(services));
}

// One double for every lifecycle the session runs, made over the first real pipeline it gets.
template <typename Double, typename... Args>
auto keepingOne(std::shared_ptr<Double> &held, Args... args)
{
    // Captures the caller's pointer by reference and the extra arguments by value. The caller's
    // variable must therefore outlive the model that uses this factory. It stays null until a
    // first lifecycle is built; from then on later real pipelines are ignored and the same double
    // is returned, so its counters cover the whole session.
    return [&held, args...](std::shared_ptr<AssetUploadPipeline> real) -> std::shared_ptr<AssetUploadPipelining> {
        if (!held)
            held = std::make_shared<Double>(std::move(real), args...);
        return held;
    };
}

// One session: the project loaded, its resume awaited and the result saved; the view model then
// goes, as at the end of a session. Answers the project as the session ended with it.
QCoro::Task<Project> loadAndResume(std::shared_ptr<ProjectViewModel> model, QUuid projectID)
{
    // The order matters: the load starts the resume, the wait lets it end, and the save puts its
    // result on disk. A save before the wait could store the asset still unfinished.
    QCoro::Task<> loading = model->loading().loadProject(projectID);
    co_await std::move(loading);
    QCoro::Task<bool> resuming = Support::waitForRehydration(*model);
    Expect::that(co_await std::move(resuming), QStringLiteral("the resume did not end"));
    QCoro::Task<> saving = model->saving().saveCurrentProject();
    co_await std::move(saving);
    // Checked before the optional is dereferenced in the return below.
    Expect::that(model->project().has_value(), QStringLiteral("the session ended with no project open"));
    co_return *model->project();
}

// The record of the file at `path`: a load names workspace records after their files, so the
// file is what identifies an asset across sessions.
std::optional<AssetModel> assetAt(const Project &project, const QString &path)
{
    // Canonical paths resolve symbolic links and dot segments, so two spellings of one file match.
    // They are empty for a file that does not exist, so the path asked for has to exist. The first
    // match is returned.
    for (const AssetModel &asset : project.draft.timeline.assets)
        if (QFileInfo(asset.filePath()).canonicalFilePath() == QFileInfo(path).canonicalFilePath())
            return asset;
    return std::nullopt;
}

// Loads through the manager and not through the session's view model, so the answer reflects what
// was saved rather than what the model held in memory.
QCoro::Task<Project> projectOnDisk(std::shared_ptr<ProjectManagerService> manager, QUuid id)
{
    QCoro::Task<Project> loading = manager->loadProject(id, false, std::nullopt);
    co_return co_await std::move(loading);
}

// Gathers the text of each summary.txt at any depth, hidden ones included, reading at most 64 KiB
// of each. Files that cannot be opened are left out. The texts are sorted because the directory
// iterator promises no order.
QStringList summaryTextsBelow(const QString &folder)
{
    QStringList texts;
    QDirIterator files(folder, {QStringLiteral("summary.txt")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.read(64 * 1024)).trimmed());
    }
    texts.sort();
    return texts;
}

} // namespace

// Resuming, after a load, the lifecycles of assets a project left half-way: only unfinished ones
// go through the pipeline, in the rehydrate flow, and what comes back is in the project on disk.
std::vector<TestCase> AssetRehydrationTests()
{
    return {
        {QStringLiteral("testALoadResumesTheHalfwayAssetOnceAndTheResultIsSaved"),
         []() -> QCoro::Task<> {
             const auto manager = Support::makeProjectManager();
             QCoro::Task<HalfwayProject> making = makeHalfwayProject(manager, QStringLiteral("IngestionSim-Rehydrate"));
             const HalfwayProject saved = co_await std::move(making);

             // Still null after the session if no lifecycle was built, so it is tested before its
             // records are read.
             std::shared_ptr<ScriptedRehydrationLifecyclePipeline> pipeline;
             QCoro::Task<Project> resuming = loadAndResume(reopeningModel(manager, keepingOne(pipeline)), saved.id);
             const Project session = co_await std::move(resuming);
             Expect::that(pipeline != nullptr, QStringLiteral("no lifecycle ran"));
             // One run for one unfinished asset: a second would mean that the session resumed the
             // same work twice.
             Expect::equal(pipeline->invocationCount, 1, QStringLiteral("batches run"));
             Expect::that(pipeline->recordedFlows == QList<Flow>{Flow::rehydrate}, QStringLiteral("the batch was not in the rehydrate flow"));
             const std::optional<AssetModel> resumed = assetAt(session, saved.halfway.filePath());
             Expect::that(resumed.has_value(), QStringLiteral("the resumed asset is gone from the project"));
             // The expected URI is built from the resumed record's key, not from the key written
             // by the first session, because a load may give the record another one.
             Expect::equal(resumed->gcsUri.value_or(QString()),
                           ScriptedRehydrationLifecyclePipeline::cloudURIPrefix + uuidText(resumed->assetKey) + QStringLiteral(".png"),
                           QStringLiteral("cloud copy of the resumed asset"));
             Expect::that(resumed->runtimeCheckpointState.uploaded && resumed->runtimeCheckpointState.preprocessed,
                          QStringLiteral("the resumed asset is not shown as uploaded and preprocessed"));

             // On disk: the project still holds the file, and its summary lies in the workspace.
             QCoro::Task<Project> reading = projectOnDisk(manager, saved.id);
             const Project reopened = co_await std::move(reading);
             const std::optional<AssetModel> stored = assetAt(reopened, saved.halfway.filePath());
             Expect::that(stored.has_value(), QStringLiteral("the resumed asset is gone from the project on disk"));
             Expect::that(stored->hasCompleteWorkspaceSummary(), QStringLiteral("the reopened asset has no complete summary"));
             // Comparing with a list of one text checks the content and also that there is exactly
             // one summary in the workspace.
             Expect::equal(summaryTextsBelow(AppDataPaths::workspaceDirectory(saved.id)),
                           QStringList{ScriptedRehydrationLifecyclePipeline::persistedSummary},
                           QStringLiteral("summaries in the workspace"));
         }},
        {QStringLiteral("testAResumeAllowsPartialFailuresAndABatchHandedBackUnchangedStaysUnfinished"),
         []() -> QCoro::Task<> {
             const auto manager = Support::makeProjectManager();
             QCoro::Task<HalfwayProject> making = makeHalfwayProject(manager, QStringLiteral("IngestionSim-Partial"));
             const HalfwayProject saved = co_await std::move(making);

             std::shared_ptr<AllowPartialFailuresRecordingPipeline> pipeline;
             QCoro::Task<Project> resuming = loadAndResume(reopeningModel(manager, keepingOne(pipeline)), saved.id);
             const Project session = co_await std::move(resuming);

             // A list holding a single true says two things: one batch was run, and it allowed
             // partial failures. The pointer is tested first, as it is null when no batch was
             // built.
             Expect::that(pipeline && pipeline->recordedAllowPartialFailures == QList<bool>{true},
                          QStringLiteral("the resume did not run one batch that allows partial failures"));
             const std::optional<AssetModel> kept = assetAt(session, saved.halfway.filePath());
             Expect::that(kept.has_value(), QStringLiteral("the asset is gone from the project"));
             // This double hands the batch back unchanged, so neither flag may be set merely
             // because a resume took place.
             Expect::that(!kept->runtimeCheckpointState.uploaded && !kept->runtimeCheckpointState.preprocessed,
                          QStringLiteral("an asset nothing uploaded or preprocessed is shown as such"));
             QCoro::Task<Project> reading = projectOnDisk(manager, saved.id);
             const Project reopened = co_await std::move(reading);
             // Unfinished work must not cost the project its asset: the record has to survive the
             // save and the second load.
             Expect::that(assetAt(reopened, saved.halfway.filePath()).has_value(),
                          QStringLiteral("the asset is gone from the project on disk"));
             Expect::that(summaryTextsBelow(AppDataPaths::workspaceDirectory(saved.id)).isEmpty(),
                          QStringLiteral("a summary was written for an asset nothing preprocessed"));
         }},
        {QStringLiteral("testAStaleUploadTransitionReachesTheProject"),
         []() -> QCoro::Task<> {
             const auto manager = Support::makeProjectManager();
             QCoro::Task<HalfwayProject> making = makeHalfwayProject(manager, QStringLiteral("IngestionSim-Stale"));
             const HalfwayProject saved = co_await std::move(making);

             std::shared_ptr<ScriptedStaleAutoLifecyclePipeline> pipeline;
             // The mode is an extra argument of keepingOne, which passes it to the double's
             // constructor after the real pipeline.
             QCoro::Task<Project> resuming = loadAndResume(
                 reopeningModel(manager, keepingOne(pipeline, ScriptedStaleAutoLifecycleMode::uploadCompleted)), saved.id);
             const Project session = co_await std::move(resuming);

             const std::optional<AssetModel> resumed = assetAt(session, saved.halfway.filePath());
             Expect::that(resumed.has_value(), QStringLiteral("the asset is gone from the project"));
             // The .mov ending belongs to the scripted URI; the asset's own file is halfway.png.
             // Finding it in the project shows that the double's transition was taken over as
             // given.
             Expect::equal(resumed->gcsUri.value_or(QString()),
                           QStringLiteral("gs://quorvel-tests/stale/") + uuidText(resumed->assetKey) + QStringLiteral(".mov"),
                           QStringLiteral("cloud copy"));
             // The two flags are independent: an upload that completed sets the first and must
             // leave the second unset.
             Expect::that(resumed->runtimeCheckpointState.uploaded && !resumed->runtimeCheckpointState.preprocessed,
                          QStringLiteral("an upload-only transition is not shown as uploaded and waiting for preprocessing"));
             QCoro::Task<Project> reading = projectOnDisk(manager, saved.id);
             const Project reopened = co_await std::move(reading);
             Expect::that(assetAt(reopened, saved.halfway.filePath()).has_value(),
                          QStringLiteral("the asset is gone from the project on disk"));
             Expect::that(QFile::exists(saved.halfway.filePath()), QStringLiteral("the asset's file moved"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
