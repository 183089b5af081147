/*
 * Holds an asset import at its upload gates while the chat is used, then releases it, saves the
 * project and reads it back from disk. One StabilityTestContext carries the case: its gated
 * doubles stop the pipeline, its chat store and mock state serve the chat, and its project manager
 * reloads what the view model saved. The order of the phases matters, since the chat check means
 * something only while the gates are shut, and the reload only after the save.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/ProjectViewModelSuiteSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/diagnostics/StabilityTestContext.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/AppDataPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// All three checkpoints must be set, so an asset that is uploaded and preprocessed but not yet
// finalized keeps the release loop polling.
bool isFinished(const AssetModel &asset)
{
    const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
    return state.uploaded && state.preprocessed && state.finalized;
}

// Returns the list by value, and an empty one when no project is open, so polling conditions can
// call it without a check of their own.
QList<AssetModel> openAssets(const StabilityTestContext &context)
{
    return context.viewModel->project() ? context.viewModel->project()->draft.timeline.assets : QList<AssetModel>{};
}

} // namespace

// The editor, the chat and the upload pipeline at once: an import held at its gates leaves the
// chat answering, and once released every asset reaches the workspace and the project on disk.
std::vector<TestCase> StabilityPushTests()
{
    return {
        {QStringLiteral("testAHeldImportKeepsTheChatAnsweringAndLandsOnceReleased"),
         []() -> QCoro::Task<> {
             StabilityTestContext context;
             QCoro::Task<QUuid> opening = context.openProject(QStringLiteral("StabilityPush-Import"));
             const QUuid projectID = co_await std::move(opening);
             QTemporaryDir sources;
             const QList<QUrl> pictures{
                 ProjectViewModelSuiteSupport::writePicture(sources.filePath(QStringLiteral("dunes.png")), Qt::yellow),
                 ProjectViewModelSuiteSupport::writePicture(sources.filePath(QStringLiteral("lagoon.png")), Qt::cyan)};

             // The import is not awaited, so the case learns of its progress only by polling.
             context.viewModel->imports().startUserInitiatedAssetUpload(pictures, AssetModel::ImportMethod::filePicker);
             // Each asset of the batch goes through its own upload, and each waits at its gate.
             QCoro::Task<bool> holding = HostedAssetsViewHarness::waitUntil([&] { return context.gatedUpload->gates.size() == 2; });
             Expect::that(co_await std::move(holding), QStringLiteral("the uploads did not both wait at their gates (%1 held, %2 calls)")
                                                           .arg(context.gatedUpload->gates.size())
                                                           .arg(context.gatedUpload->callCount));
             // first() needs a non-empty list, so the count of two gates is checked before it.
             // Either key will do; it is kept to show later that this same upload is still held.
             const QUuid firstHeld = context.gatedUpload->gates.keys().first();
             Expect::that(context.gatedUpload->completedAssetKeys.isEmpty(), QStringLiteral("a held asset counts as uploaded"));

             // While the import is held the chat still gets its answer into the project.
             const bool chatReady = co_await HostedAssetsViewHarness::waitUntil(
                 [&] { return context.chatStore->threads().activeThreadId().has_value(); }, 5000);
             Expect::that(chatReady, QStringLiteral("the chat store never took up the project's thread"));
             QCoro::Task<> sending = context.chatStore->sendChatMessage(QStringLiteral("Make the dunes warmer"));
             co_await std::move(sending);
             // Read from the project and not from the chat store, so the check covers the reply
             // having reached the project. The prompt alone as last message would fail it.
             const QList<ChatMessageModel> messages = context.viewModel->project()->chatThread.messages;
             Expect::that(!messages.isEmpty() && Text::trimmingWhitespaceAndNewlines(messages.last().text) == QStringLiteral("Mock response"),
                          QStringLiteral("the chat did not answer while the import was held"));
             Expect::equal(context.mockState->sendMessageCalls.size(), 1, QStringLiteral("prompts sent"));
             // Checked after the chat round trip, because a gate that had opened meanwhile would
             // make the answer prove nothing about a held import.
             Expect::that(context.gatedUpload->isHeld(firstHeld), QStringLiteral("the held upload went on by itself"));

             // Release every gate as it comes, uploads and preprocessing alike.
             const bool landed = co_await HostedAssetsViewHarness::waitUntil(
                 [&] {
                     // Releasing happens inside the polled condition because new gates appear as
                     // earlier ones open, so a single pass would leave later ones shut. keys()
                     // gives a separate list, so the loop does not depend on the container staying
                     // unchanged.
                     for (const QUuid &key : context.gatedUpload->gates.keys())
                         context.gatedUpload->release(key);
                     for (const qint64 call : context.gatedPreprocessing->gates.keys())
                         context.gatedPreprocessing->release(call);
                     // One snapshot serves the whole condition, and its size is tested first so
                     // that neither index is out of range.
                     const QList<AssetModel> assets = openAssets(context);
                     return assets.size() == 2 && isFinished(assets[0]) && isFinished(assets[1])
                            && !context.viewModel->imports().isUserInitiatedAssetUploadInProgress();
                 },
                 30'000);
             Expect::that(landed, QStringLiteral("the released import did not finish (%1 assets, %2 upload calls, %3 preprocessing calls)")
                                      .arg(openAssets(context).size())
                                      .arg(context.gatedUpload->callCount)
                                      .arg(context.gatedPreprocessing->callCount));
             for (const AssetModel &asset : openAssets(context))
                 Expect::equal(asset.gcsUri.value_or(QString()), StabilityTestContext::cloudURIFor(asset.assetKey),
                               QStringLiteral("cloud copy of ") + asset.humanReadableFileName);
             // The save has to complete before the load below, or the reload could read the
             // project as it stood earlier.
             QCoro::Task<> saving = context.viewModel->saving().saveCurrentProject();
             co_await std::move(saving);

             // Reopened from disk, every released asset is there under its file in the workspace;
             // a load names the records after their files, so the keys are mapped by file.
             QCoro::Task<Project> reading = context.projectManager->loadProject(projectID, false, std::nullopt);
             const Project reopened = co_await std::move(reading);
             // Compares canonical paths, so two spellings of one file still pair up. Two live and
             // two stored assets give four comparisons and should leave two entries.
             for (const AssetModel &live : openAssets(context))
                 for (const AssetModel &stored : reopened.draft.timeline.assets)
                     if (QFileInfo(stored.filePath()).canonicalFilePath() == QFileInfo(live.filePath()).canonicalFilePath())
                         context.assetKeyMap.insert(live.assetKey, stored.assetKey);
             Expect::equal(reopened.draft.timeline.assets.size(), 2, QStringLiteral("assets in the project on disk"));
             Expect::equal(context.assetKeyMap.size(), 2, QStringLiteral("released assets found on disk"));
             // Starts from what the upload double recorded as completed, so an asset that was
             // uploaded but lost on its way into the project shows up here.
             for (const QUuid &held : std::as_const(context.gatedUpload->completedAssetKeys))
                 Expect::that(context.assetKeyMap.contains(held), QStringLiteral("a released asset is not in the project on disk"));
             // A record that still pointed at the picked file in the temporary folder would fail
             // on the directory, even though that file exists.
             for (const AssetModel &asset : reopened.draft.timeline.assets)
                 Expect::that(asset.filePath().startsWith(AppDataPaths::assetsDirectory(projectID)) && QFile::exists(asset.filePath())
                                  && asset.hasCompleteWorkspaceSummary(),
                              QStringLiteral("an asset is not finished in the workspace: ") + asset.filePath());
             // The import must copy and not move. The temporary folder is still alive here, so a
             // missing file could not come from its clean-up.
             Expect::that(QFile::exists(pictures[0].toLocalFile()), QStringLiteral("the user's own file is gone"));
             Expect::equal(context.managedProjectIDs.size(), 1, QStringLiteral("projects the suite made"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
