#pragma once

#include "Quorvel/editor/harness/doubles/OpenCodeManagerDoubles.h"
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <QHash>
#include <QSet>
#include <QUndoStack>
#include <QUuid>

#include <memory>

namespace quorvel {

// The editor, its chat and the upload pipeline run together, as in a working session: the view
// model over the real project manager and the real pipeline, whose uploads and preprocessing wait
// at the gated services' gates, the editor store attached to it, and a chat store whose threads
// talk to the stability OpenCode double. Main-thread only. The projects it makes go again when
// the running case ends.
class StabilityTestContext {
public:
    // Every asset's cloud copy: "gs://quorvel-tests/stability/<KEY>.bin".
    static QString cloudURIFor(const QUuid &assetKey);

    StabilityTestContext();
    ~StabilityTestContext();
    StabilityTestContext(const StabilityTestContext &) = delete;
    StabilityTestContext &operator=(const StabilityTestContext &) = delete;

    // A project of its own, open in the editor with a chat thread bound to a session.
    QCoro::Task<QUuid> openProject(QString name);

    const std::shared_ptr<ProjectManagerService> projectManager;
    const std::shared_ptr<GatedUploadService> gatedUpload;
    const std::shared_ptr<GatedPreprocessingService> gatedPreprocessing;
    const std::shared_ptr<StabilityPushMockState> mockState;
    EditorStore store;
    const std::shared_ptr<ProjectViewModel> viewModel;
    // Owned by the chat store, which makes each thread's server from it.
    StabilityPushMockOpenCodeManager *mockOpenCode = nullptr;
    std::unique_ptr<ChatStore> chatStore;
    // The undo manager an editor window has; the store keeps its own undo history.
    const std::shared_ptr<QUndoStack> undoManager = std::make_shared<QUndoStack>();
    // The key each imported asset was held at, to the key of its record in the project.
    QHash<QUuid, QUuid> assetKeyMap;
    QSet<QUuid> managedProjectIDs;
};

} // namespace quorvel
