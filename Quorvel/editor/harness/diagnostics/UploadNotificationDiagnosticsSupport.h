#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace quorvel {

// Observes one upload that runs until it is cancelled: the upload marks its start and its
// cancellation, a suite waits for either. Main-thread only. A wait holds its own handle, so it
// never touches the probe after it wakes; a cancelled token ends it with CancelledError.
class UploadCancellationProbe {
public:
    void markStarted();
    void markCancelled();
    QCoro::Task<> waitUntilStarted(CancellationToken token = {});
    QCoro::Task<> waitUntilCancelled(CancellationToken token = {});

    bool started = false;
    bool cancelled = false;
    std::vector<OneShot<>> startWaiters;
    std::vector<OneShot<>> cancelWaiters;
};

// Counts the view model's saves and hands each on to the real saver, so what was saved is on disk.
class SaveInvocationCounter {
public:
    ProjectViewModel::ProjectSaver counting(ProjectViewModel::ProjectSaver saver);

    int count = 0;
};

// The real pipeline except for its upload stage, which marks the probe, then waits for the run's
// cancellation and ends with it: an upload that is in flight until the user cancels it.
class CancellationProbedUploadPipeline : public AssetUploadPipeline {
public:
    CancellationProbedUploadPipeline(const AssetUploadPipeline &real, std::shared_ptr<UploadCancellationProbe> probe);
    QCoro::Task<AssetModel> runUploadStage(AssetModel asset, UploadFlow flow, UploadProgress uploadProgress,
                                           ShouldRetry shouldRetry, CancellationToken cancellation) const override;

    const std::shared_ptr<UploadCancellationProbe> probe;
};

} // namespace quorvel
