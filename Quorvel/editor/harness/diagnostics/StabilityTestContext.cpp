/*
 * Builds and takes down an editor session for stability cases, with view model, editor store and
 * chat store wired together. Uploads and preprocessing go through gated services that the case
 * controls, and chat goes to a mock server whose state the case shares. The constructor makes the
 * parts and then links them; the destructor first cancels held transfers, then cuts the links.
 * openProject() needs a running case, because it registers the project's removal with it.
 */
#include "Quorvel/editor/harness/diagnostics/StabilityTestContext.h"

#include "Quorvel/editor/harness/diagnostics/ProjectViewModelSuiteSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/StandardDefaults.h"

namespace quorvel {

namespace {

std::unique_ptr<StabilityPushMockOpenCodeManager> stabilityServer(std::shared_ptr<StabilityPushMockState> state)
{
    return std::make_unique<StabilityPushMockOpenCodeManager>(std::move(state));
}

ProjectViewModel::Services stabilityServices(std::shared_ptr<ProjectManagerService> manager,
                                             std::shared_ptr<GatedUploadService> upload,
                                             std::shared_ptr<GatedPreprocessingService> preprocessing)
{
    ProjectViewModel::Services services = ProjectViewModelSuiteSupport::offlineServices(std::move(manager));
    // The real pipeline over the model's own cache, limiter and watcher, with the gated
    // transfers in place of the network.
    services.testAssetUploadPipelineFactory = [upload, preprocessing](std::shared_ptr<AssetUploadPipeline> real) {
        // A second pipeline is built from the real one's cache, limiter, watcher and retry
        // settings, with only the two transfer services swapped. The lambda holds its own
        // references to the gated services, so they live at least as long as the factory.
        return std::make_shared<ForwardingAssetUploadPipeline>(std::make_shared<AssetUploadPipeline>(AssetUploadPipeline::Services{
            upload, real->assetCacheService, preprocessing, real->preprocessPermitLimiter, real->workspaceAssetWatcher,
            real->retryDelayOverride, real->rehydrateRetryLimit}));
    };
    return services;
}

std::unique_ptr<ChatStore> stabilityChatStore(std::unique_ptr<StabilityPushMockOpenCodeManager> server)
{
    // A backend choice stored by earlier use is removed before the chat store is built, so the
    // store starts without one.
    StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
    ChatStore::Configuration configuration;
    configuration.playSound = [](const QString &) {};
    configuration.openCodeManagerPrototype = std::move(server);
    return std::make_unique<ChatStore>(std::move(configuration));
}

} // namespace

QString StabilityTestContext::cloudURIFor(const QUuid &assetKey)
{
    return QStringLiteral("gs://quorvel-tests/stability/") + uuidText(assetKey) + QStringLiteral(".bin");
}

StabilityTestContext::StabilityTestContext()
    : projectManager(ProjectViewModelSuiteSupport::makeProjectManager()),
      gatedUpload(std::make_shared<GatedUploadService>(cloudURIFor)),
      gatedPreprocessing(std::make_shared<GatedPreprocessingService>()),
      mockState(std::make_shared<StabilityPushMockState>()),
      viewModel(std::make_shared<ProjectViewModel>(stabilityServices(projectManager, gatedUpload, gatedPreprocessing)))
{
    // The parts above are initialised in the order the class declares them, so the manager and
    // both gated services exist before the view model is built from them.
    std::unique_ptr<StabilityPushMockOpenCodeManager> server = stabilityServer(mockState);
    // The plain pointer is taken before the move, which leaves `server` null. It is valid only
    // while the chat store keeps the prototype.
    mockOpenCode = server.get();
    chatStore = stabilityChatStore(std::move(server));
    viewModel->attachEditorStore(&store);
    chatStore->configure(viewModel.get());
}

StabilityTestContext::~StabilityTestContext()
{
    // Held work ends first: a pipeline task still in a held call would keep the gated services,
    // and with them the task, alive for good. The store goes before its model.
    gatedUpload->cancelInFlight();
    gatedPreprocessing->cancelInFlight();
    // The links are cut while both ends still exist. Members are then destroyed in reverse order,
    // the chat store first and the editor store after the context's reference to the view model.
    // The model is shared, so another holder could keep it longer than the store; detaching leaves
    // it without a pointer to a destroyed store.
    chatStore->configure(nullptr);
    viewModel->attachEditorStore(nullptr);
}

QCoro::Task<QUuid> StabilityTestContext::openProject(QString name)
{
    QCoro::Task<std::optional<Project>> creating = viewModel->projectActions().createProject(std::move(name));
    const std::optional<Project> created = co_await std::move(creating);
    SelfTestExpect::that(created.has_value(), QStringLiteral("the project could not be created"));
    managedProjectIDs.insert(created->id);
    // Removal is registered before the next co_await, so the project is cleaned up even if binding
    // the session fails.
    ProjectViewModelSuiteSupport::removeProjectAfterTheCase(created->id);
    // This changes whichever project is current, so it relies on createProject() having just
    // opened the new one.
    QCoro::Task<> binding = viewModel->mutateCurrentProjectAndSave(
        [](Project &project) { project.chatThread.openCodeSessionId = QStringLiteral("ses_stability"); });
    co_await std::move(binding);
    co_return created->id;
}

} // namespace quorvel
